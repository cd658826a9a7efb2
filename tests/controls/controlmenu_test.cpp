// Menus, messages and hints on a page of the page engine: the buttons a menu makes (keys, captions,
// places, widths), their refresh and their keys; the codes and texts a message hands to the main
// window; the sound paths of hints and their signals, played on the hint player's thread.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/buttonhooks.h"
#include "controls/controlbutton.h"
#include "controls/controlhint.h"
#include "controls/controlinput.h"
#include "controls/controlmenu.h"
#include "controls/controlmessage.h"
#include "controls/hintplayer.h"
#include "controltestsupport.h"
#include "page/pagehooks.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace {

using controltest::ControlEnvironment;
using controltest::FakePerix;
using namespace platform;

// The device object, recording each hint it plays and the thread it plays on; while `hold` is set
// a hint waits for it to be cleared, as a long signal would.
class HintPerix : public FakePerix {
  public:
    using CPerix::Hard_HintAction;
    // One recorded hint: the fields as ints and a string so they can be compared after the call,
    // and the id of the thread that made the call.
    struct Call {
        int flags, on, off, repeat;
        std::string path;
        std::thread::id thread;
    };
    // Records the call, wakes any waiter, then blocks while `hold` is set; the wait gives up the
    // mutex, so Release can take it and clear `hold`. A null path is stored as an empty string,
    // and every call reports 0 in `result` and as its return value.
    std::uint32_t Hard_HintAction(std::uint8_t flags, std::uint8_t on, std::uint8_t off, std::uint8_t repeat,
                                  const char* path, std::uint32_t* result) override {
        std::unique_lock<std::mutex> lock(mutex);
        // The thread id shows whether the hint ran on the window thread or on the player's thread.
        calls.push_back({flags, on, off, repeat, path ? path : "", std::this_thread::get_id()});
        // Wakes WaitForCalls before this call may block on `hold`, so a test can see a held signal
        // as already started.
        changed.notify_all();
        changed.wait(lock, [this] { return !hold; });
        *result = 0;
        return 0;
    }
    // Clears `hold` under the lock and wakes the held call; with `hold` already false this only
    // wakes waiters.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    // Returns false if fewer than `count` calls arrive within ten seconds, so a stuck player fails
    // the test instead of hanging it.
    bool WaitForCalls(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    }
    // Returns a copy taken under the lock, so the caller can read it while the player thread still
    // appends.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    bool hold = false;
};

// Page hooks that record clicked controls and page requests instead of acting on them; RunAction
// reports that it ran nothing.
class RecordingHooks : public PageHooks {
  public:
    void ClickButton(CControl* control) override { clicks.push_back(control); }
    bool RunAction(CTovikPage*, CControl*, const std::string&, int) override { return false; }
    void RequestPage(const std::string& address) override { requests.push_back(address); }
    std::vector<CControl*> clicks;
    std::vector<std::string> requests;
};

// Records each click offered to a menu; `listening` is the answer given back, so the menu can be
// told it took the click or not.
class MenuClickHooks : public ButtonHooks {
  public:
    bool OfferMenuClick(CControl* menu, int index) override {
        offers.emplace_back(menu, index);
        return listening;
    }
    bool listening = true;
    std::vector<std::pair<CControl*, int>> offers;
};

class MenuPageTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        // The page engine is run in GUI mode for every test here.
        config.values["GUIMode"] = "1";
        ASSERT_NO_FATAL_FAILURE(RecreateSharedData(&device));
        // The main dialog refills pools and keeps the error reports it is sent.
        platform::AttachMessageHandler(&mainDialog, [this](std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
            // Error reports carry their code in the LPARAM; it is kept even when the message is
            // not a pool refill.
            if (msg == UM_COMM_ERROR) reports.push_back(static_cast<std::uint32_t>(l));
            // Any message other than a pool refill is answered with 0.
            if (msg != UM_FILL_POOL) return 0;
            return static_cast<LRESULT>(
                ControlFactory::Fill(nullptr, static_cast<int>(w), static_cast<int>(l)));
        });
        PageHooks::Install(&hooks);
        // The engine must start before any page is made; 0 is the success result expected here.
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        // Taken after the engine has started, so TearDown can check that every button a menu took
        // went back to the pool.
        buttonsInPool = ControlFactory::PoolSize(kKindButton);
    }
    void TearDown() override {
        // Released first, so a hint still held inside the device call can return before the player
        // is stopped.
        device.Release();
        hintplayer::Stop();
        CTovikPage::ReleaseEngine();
        PageHooks::Install(nullptr);
        ButtonHooks::Install(nullptr);
        // Clears the entry-text source one test may have set, so the next test starts without it.
        CControlMessage::SetEntryTexts(nullptr);
        // The menus' buttons went back with their pages.
        EXPECT_EQ(ControlFactory::PoolSize(kKindButton), buttonsInPool);
        ControlEnvironment::TearDown();
    }
    // A menu whose entries have the given texts, not yet on a page.
    CControlMenu* menu(int numbering, const std::vector<QString>& texts) {
        auto* m = static_cast<CControlMenu*>(ControlFactory::Acquire(kKindMenu, 0));
        // The numbering mode chooses the keys and caption prefixes of the buttons; see the cases
        // in the first test.
        m->numbering = static_cast<std::uint8_t>(numbering);
        m->menuRow = 4;
        m->fontSize = 2;
        m->foreColor = 0x112233;
        m->backColor = 0x445566;
        // Only the first `texts.size()` entries are filled; entries must not outnumber the menu's
        // entry slots.
        m->entryCount = static_cast<int>(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            m->entries[i].text = texts[i];
            // Entry i gets the url "go" followed by i + 1, so the first entry's url is "go1".
            m->entries[i].url = "go" + std::to_string(i + 1);
        }
        return m;
    }
    // Picks out, in page order, the buttons a given menu made, telling them apart from the page's
    // other buttons by their owning menu.
    static std::vector<CControlButton*> buttonsOf(CTovikPage* page, CControl* owner) {
        std::vector<CControlButton*> out;
        for (CControl* control : page->buttons) {
            auto* button = dynamic_cast<CControlButton*>(control);
            if (button && button->ownerMenu == owner) out.push_back(button);
        }
        return out;
    }
    CControl* add(CTovikPage* page, int kind, const std::string& name) {
        // Takes the control from the factory's pool; releasing the page is what gives it back.
        CControl* control = ControlFactory::Acquire(kind, 0);
        control->SetName(name);
        page->AddControl(control);
        return control;
    }
    // Runs the event loop for up to 50 ms, so messages posted to the main dialog reach its handler
    // before the checks.
    void deliverPosted() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

    HintPerix device;
    RecordingHooks hooks;
    std::vector<std::uint32_t> reports;
    int buttonsInPool = 0;
};

// ---- Menus ----

TEST_F(MenuPageTest, EntriesBecomeNumberedCommitButtonsWhenThePageTakesTheMenu) {
    // Twelve empty texts: the captions are then the number prefixes alone, such as "10." in three
    // cells.
    std::vector<QString> twelve(12);
    const struct Case {
        const char* label;
        int numbering;
        std::vector<QString> texts;
        bool halfRows;
        int menuWidth, extraWidth;
        std::vector<std::string> keys, captions;
        int width;
    } cases[] = {
        {"twelve entries keyed for scans",
         3,
         twelve,
         true,
         0,
         0,
         {"@01", "@02", "@03", "@04", "@05", "@06", "@07", "@08", "@09", "@10", "@11", "@12"},
         {"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "10.", "11.", "12."},
         3},
        {"digit keys, an own key, whole rows",
         2,
         {"A", "B", "C"},
         false,
         0,
         1,
         {"1", "x", "3"},
         {"1.A", "2.B", "3.C"},
         3},
        {"the text alone", 1, {"Stock", "Out"}, true, 8, 0, {"", ""}, {"Stock", "Out"}, 8},
        {"no keys; wide characters need two cells",
         0,
         {QStringLiteral("在庫"), "B"},
         true,
         2,
         0,
         {"", ""},
         {"1.在庫", "2.B"},
         6},
        {"a caption longer than the menu's width",
         2,
         {"Counted items"},
         true,
         5,
         0,
         {"1"},
         {"1.Counted items"},
         15},
    };
    // Each case makes a fresh page with a text before the menu and a button after it, to check
    // where the menu's buttons go among the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With half rows each entry takes two rows, so entry i is placed at row 4 + 2·i (entry 3
        // at row 10); with whole rows at row 4 + i.
        config.values["HalfRowMode"] = c.halfRows ? "1" : "0";
        CTovikPage* page = CTovikPage::NewPage();
        add(page, kKindText, "before");
        CControlMenu* m = menu(c.numbering, c.texts);
        m->menuWidth = static_cast<std::uint8_t>(c.menuWidth);
        m->extraWidth = static_cast<std::uint8_t>(c.extraWidth);
        // Gives the second entry its own key; with digit keys this makes its key "x" while its
        // caption stays "2.B".
        if (c.numbering == 2 && c.texts.size() > 1) m->entries[1].hotKey = "x";
        page->AddControl(m);
        add(page, kKindButton, "after");
        const std::vector<CControlButton*> made = buttonsOf(page, m);
        ASSERT_EQ(made.size(), c.texts.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            const CControlButton* b = made[i];
            EXPECT_EQ(b->targetName, c.keys[i]);
            EXPECT_EQ(b->caption, QString::fromUtf8(c.captions[i].c_str()));
            // The cases expect the menu's width when the caption fits ("Stock" in 8 gives 8) and
            // the caption's width when it does not ("1.Counted items" in 5 gives 15); each wide
            // character counts two cells, so "1.在庫" is 6.
            EXPECT_EQ(b->record.widthCells, c.width);
            EXPECT_EQ(b->record.heightRows, 1);
            EXPECT_EQ(b->record.col, 1);
            EXPECT_EQ(b->record.row, 4 + static_cast<int>(i) * (c.halfRows ? 2 : 1));
            EXPECT_EQ(b->record.fontSize, 2);
            EXPECT_EQ(b->record.foreColor, 0x112233u);
            EXPECT_EQ(b->record.backColor, 0x445566u);
            // Every entry button is expected to be of type 2, with its page style equal to its
            // entry number.
            EXPECT_EQ(b->buttonType, 2);
            EXPECT_EQ(b->pageStyle, static_cast<int>(i) + 1);
            EXPECT_EQ(b->url, "go" + std::to_string(i + 1));
            // Each entry keeps a pointer to its button; RefreshEntry relies on this to reach the
            // button later.
            EXPECT_EQ(m->entries[i].button, b);
        }
        // In the menu's place among the page's buttons and in the focus order.
        ASSERT_EQ(page->buttons.size(), made.size() + 1);
        // The menu's buttons are inserted where the menu stands, ahead of the button added later.
        EXPECT_EQ(page->buttons.back()->name, "after");
        // The first entry leads the focus order, since nothing before the menu takes focus.
        EXPECT_EQ(page->tabOrder.front(), made.front());
        CTovikPage::Release(page);
    }
}

TEST_F(MenuPageTest, EntriesKeepTheirOwnRowAndColumn) {
    config.values["HalfRowMode"] = "1";
    CTovikPage* page = CTovikPage::NewPage();
    CControlMenu* m = menu(1, {"a", "b", "c"});
    // An entry's own row counts from the menu's row and is not doubled in half-row mode: 4 + 7
    // gives 11.
    m->entries[1].row = 7;  // from the menu's row
    m->entries[1].col = 5;
    m->entries[2].disabled = 1;
    m->entries[2].hidden = 1;
    page->AddControl(m);
    const std::vector<CControlButton*> made = buttonsOf(page, m);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->record.row, 4);
    EXPECT_EQ(made[1]->record.row, 11);
    EXPECT_EQ(made[1]->record.col, 5);
    // The third entry keeps the default placement, 4 + 2·2 = 8, and its disabled and hidden flags
    // pass to the button.
    EXPECT_EQ(made[2]->record.row, 8);
    EXPECT_EQ(made[2]->record.disabled, 1);
    EXPECT_EQ(made[2]->record.hidden, 1);
    CTovikPage::Release(page);
}

TEST_F(MenuPageTest, OnlyTheFirstMenuMakesButtonsAndOnlyOnce) {
    CTovikPage* page = CTovikPage::NewPage();
    CControlMenu* first = menu(2, {"a", "b"});
    CControlMenu* second = menu(2, {"c"});
    page->AddControl(first);
    page->AddControl(second);
    // Attaching a menu a second time makes no more buttons.
    first->Attach(page);  // attached again: nothing more is made
    EXPECT_EQ(page->menu, first);
    EXPECT_EQ(buttonsOf(page, first).size(), 2u);
    EXPECT_TRUE(buttonsOf(page, second).empty());
    // Only the first menu's two buttons left the pool; the second menu took none.
    EXPECT_EQ(ControlFactory::PoolSize(kKindButton), buttonsInPool - 2);
    CTovikPage::Release(page);  // the pool count is checked when the test ends
}

TEST_F(MenuPageTest, RefreshEntryCopiesTheEntryIntoItsButtonOnScreen) {
    CTovikPage* page = CTovikPage::NewPage();
    CControlMenu* m = menu(2, {"Count", "Results"});
    page->AddControl(m);
    page->Show();
    CControlButton* b = buttonsOf(page, m)[1];
    ASSERT_FALSE(b->isHidden());
    // Changing the entry alone does not change the button; RefreshEntry is what copies it over.
    m->entries[1].text = "Totals";
    m->entries[1].url = "totals";
    m->entries[1].disabled = 1;
    m->RefreshEntry(1);
    // The caption is rebuilt with the numbering's prefix, so "Totals" in entry 2 shows as
    // "2.Totals".
    EXPECT_EQ(b->caption, "2.Totals");
    EXPECT_EQ(b->url, "totals");
    EXPECT_FALSE(b->isEnabled());
    m->entries[1].hidden = 1;
    m->RefreshEntry(1);
    EXPECT_TRUE(b->isHidden());
    // Indexes outside the entries change nothing.
    m->RefreshEntry(-1);
    m->RefreshEntry(2);
    // Besides -1, both the entry count (2 here) and the menu's slot count are past the last entry.
    m->RefreshEntry(CControlMenu::kMaxEntries);
    EXPECT_EQ(buttonsOf(page, m)[0]->caption, "1.Count");
    CTovikPage::Release(page);
}

TEST_F(MenuPageTest, AnEntrysKeyChoosesItUnlessTheFocusTakesTypedKeys) {
    config.values["HalfRowMode"] = "1";
    const struct Case {
        const char* label;
        int focusKind;  // what has the focus
        std::uint32_t key;
        int chosen;  // entry number clicked, 0 none
    } cases[] = {
        {"a button has the focus", kKindButton, '2', 2},  {"the first entry has the focus", 0, '3', 3},
        {"no entry has the key", kKindButton, '7', 0},    {"a disabled entry", kKindButton, '4', 0},
        {"an input types the digit", kKindInput, '2', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CTovikPage* page = CTovikPage::NewPage();
        CControl* focus = nullptr;
        if (c.focusKind) {
            focus = add(page, c.focusKind, "field");
            // Places the focused field at column 30, apart from the menu's buttons.
            focus->props->col = 30;
            focus->props->widthCells = 6;
        }
        CControlMenu* m = menu(2, {"a", "b", "c", "d"});
        m->entries[3].disabled = 1;
        page->AddControl(m);
        page->Show();
        // With no field, focus goes to the first entry's button, the front of the focus order.
        page->SetFocusTo(focus ? focus : page->tabOrder.front());
        hooks.clicks.clear();
        // Nothing is chosen on key down; the click comes only with the key up.
        page->HandleKey(WM_KEYDOWN, c.key);
        EXPECT_TRUE(hooks.clicks.empty()) << "clicked on key down";
        page->HandleKey(WM_KEYUP, c.key);
        // An entry number is 1-based; its button is at index chosen − 1, so key '3' picks button
        // 2.
        if (c.chosen) {
            ASSERT_EQ(hooks.clicks.size(), 1u);
            EXPECT_EQ(hooks.clicks[0], buttonsOf(page, m)[static_cast<std::size_t>(c.chosen - 1)]);
        } else {
            EXPECT_TRUE(hooks.clicks.empty());
        }
        CTovikPage::Release(page);
    }
}

TEST_F(MenuPageTest, AClickIsOfferedToTheMenuWithTheEntrysIndex) {
    MenuClickHooks clicks;
    ButtonHooks::Install(&clicks);
    CTovikPage* page = CTovikPage::NewPage();
    CControlMenu* m = menu(2, {"a", "b", "c"});
    page->AddControl(m);
    page->Show();
    // Clicks the third button; the offer carries the entry's 0-based index, 2.
    buttonsOf(page, m)[2]->Click();
    ASSERT_EQ(clicks.offers.size(), 1u);
    EXPECT_EQ(clicks.offers[0].first, m);
    EXPECT_EQ(clicks.offers[0].second, 2);
    CTovikPage::Release(page);
}

// ---- Messages ----

std::string japaneseEntries(std::uint32_t code) {
    // Stands in for the message centre's entry texts: matching entry texts yield that entry's
    // code.
    if (code == 0x1F0000) return "XML-文法ｴﾗｰ";
    if (code == 0x270000) return "ﾌｧｲﾙは存在しません";
    // With no text, this entry can match no message, not even an empty one.
    if (code == 0x280000) return "";  // an entry without text matches nothing
    // Every other code has the text "entry" and its upper 16 bits, so 0x290000 gives "entry 41".
    return "entry " + std::to_string(code >> 16);
}

TEST_F(MenuPageTest, AMessageReportsItsCodeAndKeepsTheServersWords) {
    CControlMessage::SetEntryTexts(&japaneseEntries);
    const struct Case {
        const char* text;  // UTF-8, given in the program's code page
        std::uint32_t code;
        const char* shown;  // what the report adds
    } cases[] = {
        {"XML-文法ｴﾗｰ", 0x1F0000, ""},
        {"ﾌｧｲﾙは存在しません", 0x270000, ""},
        {"entry 41", 0x290000, ""},
        {"entry 42", 0x10701, "entry 42"},  // past the server texts
        {"Page not found: stock", 0x10701, "Page not found: stock"},
        {"", 0x10701, ""},
        {"update=1.2_3.4;port=2100;", 0x400000,
         "Updating is not available in this version of the browser; nothing was downloaded or run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CTovikPage* page = CTovikPage::NewPage();
        auto* message = static_cast<CControlMessage*>(ControlFactory::Acquire(kKindMessage, 0));
        // The text is converted to the program's multibyte code page, limited to one byte more
        // than a message's text can hold.
        message->text = tovik::ToMultibyte(QString::fromUtf8(c.text), CControlMessage::kTextBytes + 1);
        page->AddControl(message);
        reports.clear();
        // Showing posts the report to the main dialog rather than sending it, hence deliverPosted
        // before the checks.
        page->Show();  // a message page shows only its message
        deliverPosted();
        // No page is expected to be current once the message has been shown.
        EXPECT_EQ(CTovikPage::Current(), nullptr);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], c.code);
        // A text matching an entry is reported by that entry's code and adds nothing; other texts
        // are reported under 0x10701 with the server's words kept, and an "update=" text adds the
        // fixed notice instead.
        EXPECT_EQ(CControlMessage::TakePostedText(c.code), c.shown);
        // Taking a code's text clears it, so a second take finds nothing.
        EXPECT_EQ(CControlMessage::TakePostedText(c.code), "");  // taken once
        CTovikPage::Release(page);
    }
    // Without the message centre's texts nothing matches.
    CControlMessage::SetEntryTexts(nullptr);
    CControlMessage message;
    message.text = tovik::ToMultibyte(QStringLiteral("XML-文法ｴﾗｰ"), 101);
    // With no entry-text source the known text no longer matches and is reported as an unknown
    // text.
    EXPECT_EQ(message.Code(), CControlMessage::kUnknownText);
}

TEST_F(MenuPageTest, AReportPassedOverDropsItsText) {
    CControlMessage first, second;
    first.text = "first";
    second.text = "update=1_2";
    // Attached with no page, so each message only posts its report.
    first.Attach(nullptr);
    second.Attach(nullptr);
    deliverPosted();
    // The first report was never taken (an error page took its place): the second still finds its own.
    EXPECT_NE(CControlMessage::TakePostedText(CControlMessage::kUpdateFailed).find("not available"),
              std::string::npos);
    // The first message's text was dropped when the second report was posted, so its code finds
    // nothing.
    EXPECT_EQ(CControlMessage::TakePostedText(CControlMessage::kUnknownText), "");
}

// ---- Hints ----

TEST_F(MenuPageTest, HintSoundsComeFromTheDataFolderOrTheCacheFolderInside) {
    const std::string cache = cacheFolder();
    const std::string data = dir.path().toStdString() + "/";
    // A file in both folders and one only in the cache folder, to check which folder is preferred.
    for (const char* file : {"Cache/cached.wav", "Cache/both.wav", "both.wav"})
        std::ofstream(data + file) << "RIFF";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"", ""},
        {"ok.wav", data + "ok.wav"},
        {"sounds/ok.wav", data + "sounds/ok.wav"},
        {"sounds\\ok.wav", data + "sounds/ok.wav"},
        {"both.wav", data + "both.wav"},
        {"cached.wav", cache + "cached.wav"},
        {"Cache/cached.wav", cache + "cached.wav"},
        {"/usr/share/sounds/ok.wav", ""},
        {"../ok.wav", ""},
        {"sounds/../../ok.wav", ""},
    };
    for (const auto& c : cases) {
        CControlHint hint;
        hint.soundFile = c.name;
        EXPECT_EQ(hint.SoundPath(), c.path) << c.name;
    }
}

TEST_F(MenuPageTest, AHintPlaysOnItsOwnThreadWhileTheWindowGoesOn) {
    CControlHint hint;
    hint.signalFlags = 0x11;
    hint.onTime = 3;
    hint.offTime = 2;
    hint.repeatCount = 4;
    hint.soundFile = "ok.wav";
    // Holding the device keeps the first signal playing until the test releases it.
    device.hold = true;  // the signal lasts until the test ends it
    hint.Attach(nullptr);
    // A second hint is attached while the first is still held.
    hint.Attach(nullptr);
    ASSERT_TRUE(device.WaitForCalls(1));
    // The window thread is here while the first signal still plays; the second waits for it.
    EXPECT_EQ(device.Calls().size(), 1u);
    device.Release();
    ASSERT_TRUE(device.WaitForCalls(2));
    // Waits until the player has nothing left to play; it returns false on timeout.
    ASSERT_TRUE(hintplayer::WaitIdle(10000));
    for (const HintPerix::Call& call : device.Calls()) {
        // Every signal ran on a thread other than the test's.
        EXPECT_NE(call.thread, std::this_thread::get_id());
        EXPECT_EQ(call.flags, 0x11);
        EXPECT_EQ(call.on, 3);
        EXPECT_EQ(call.off, 2);
        EXPECT_EQ(call.repeat, 4);
        // The bare sound name resolves into the data folder, as in the path test above.
        EXPECT_EQ(call.path, dir.path().toStdString() + "/ok.wav");
    }
}

TEST_F(MenuPageTest, PageStartPlaysTheHintsNoInputWaitsFor) {
    CTovikPage* page = CTovikPage::NewPage();
    auto* input = dynamic_cast<CControlInput*>(add(page, kKindInput, "qty"));
    ASSERT_NE(input, nullptr);
    // Names the hints the input itself waits for, so starting the page must not play them.
    input->completionHint = "done";
    input->secondHint = "again";
    for (const char* name : {"done", "again", "beep", ""}) {
        auto* hint = static_cast<CControlHint*>(add(page, kKindHint, name));
        hint->signalFlags = 1;
        // The on-time is set from the name's length, so the record shows which hint played: "beep"
        // gives 4 and the unnamed one 0.
        hint->onTime = static_cast<std::uint8_t>(std::string(name).size());
        hint->repeatCount = 1;
    }
    CControlHint::StartPageHints(page);
    ASSERT_TRUE(hintplayer::WaitIdle(10000));
    const std::vector<HintPerix::Call> calls = device.Calls();
    // Only "beep" and the unnamed hint play, in page order; "done" and "again" are left for the
    // input.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].on, 4);  // "beep"
    EXPECT_EQ(calls[1].on, 0);  // the hint without a name beeps, without a file
    EXPECT_EQ(calls[1].path, "");
    CTovikPage::Release(page);
}

}  // namespace
