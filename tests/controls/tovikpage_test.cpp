// The page engine: the pool of page objects and what a released page gives back, the focus walk,
// keys, navigation to cached pages, and cached pages drawn on the cell grid.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/controlbutton.h"
#include "controls/controlcomment.h"
#include "controls/controlframe.h"
#include "controls/controlimg.h"
#include "controls/controlinput.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controltestsupport.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"
#include "reader/cachedpage.h"
#include "reader/tovikparser.h"
#include "support/pagestreams.h"

namespace {

using controltest::ControlEnvironment;
using controltest::FakePerix;
using controltest::Pixel;
using namespace platform;

// The device object, also counting what the page engine tells it.
class CountingPerix : public FakePerix {
  public:
    std::uint32_t Ime_ChangeFocus(_FocusData* focus) override {
        imeFocus.push_back(focus != nullptr);
        return 0;
    }
    std::uint32_t Barcode_Forbidden() override {
        ++scanForbidden;
        return 0;
    }
    std::vector<bool> imeFocus;
    int scanForbidden = 0;
};

// Hooks that record what the engine asks of the rest of the program.
class RecordingHooks : public PageHooks {
  public:
    bool RunAction(CTovikPage*, CControl* control, const std::string&, int event) override {
        if (control) actions.push_back(control->name + ":" + std::to_string(event));
        if (control && event == CTovikPage::kEventFocus && !moveFocusTo.empty() &&
            control->name == moveFocusOn) {
            // An onfocus action that moves the focus elsewhere.
            for (CControl* c :
                 control->page ? static_cast<CTovikPage*>(control->page)->tabOrder : std::vector<CControl*>{})
                if (c->name == moveFocusTo) static_cast<CTovikPage*>(control->page)->SetFocusTo(c);
        }
        return false;
    }
    void RequestPage(const std::string& address) override { requests.push_back(address); }
    void OpenCachedPage(const std::string& path) override { opened.push_back(path); }
    std::string EvaluateTarget(CTovikPage*, const std::string& expression) override {
        return expression == "{next}" ? "file://next" : "";
    }
    void ClickButton(CControl* control) override { clicks.push_back(control->name); }
    void ScrollView(QWidget*, int delta, bool toTop) override { scrolls.push_back(toTop ? 0 : delta); }

    std::vector<std::string> actions, requests, opened, clicks;
    std::vector<int> scrolls;
    std::string moveFocusOn, moveFocusTo;
};

// A page stream written by hand.
struct Stream {
    std::string bytes;
    Stream& raw(std::initializer_list<int> values) {
        for (int v : values) bytes += static_cast<char>(v);
        return *this;
    }
    Stream& f(const std::string& text, std::initializer_list<int> tail = {}) {
        bytes += text + "\r\n";
        return raw(tail);
    }
    static Stream Header(int fontMode, const std::string& fore, const std::string& back) {
        Stream s;
        s.f("grid", {1, fontMode}).f("").f(fore).f(back, {1, 0, 0}).f("").f("", {1}).f("");
        return s;
    }
    // A text: font 1, at (col, row), its width in cells, colours as RRGGBB.
    Stream& Text(int col, int row, int width, const std::string& fore, const std::string& back,
                 const std::string& shown, const std::string& name = "t") {
        raw({1, 1, 1, col, row}).f(fore).f(back).f(shown).f("v", {width, 0, 0, 0, 0}).f(name, {0, 1, 1, 1});
        return f("", {1, 1, 1});
    }
    Stream& Comment(int col, int row) {
        return raw({27, 1, 1, col, row}).f("keys").f("texts").f("in", {1}).f("");
    }
    // A frame of `style` (1 solid, 2 bordered) at (col, row), width x height cells.
    Stream& Frame(int col, int row, int width, int height, int style, const std::string& back,
                  const std::string& fore) {
        return raw({40, col, row, 1, 1, style, 1, 1, width, height, 0, 0}).f(back).f(fore, {1}).f("").f("");
    }
};

class PageTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        // The same shared data, on a device object that counts.
        config.values["HalfRowMode"] = "0";
        config.values["GUIMode"] = "1";
        ASSERT_NO_FATAL_FAILURE(RecreateSharedData(&device));
        PageHooks::Install(&hooks);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        for (int kind : kinds) pools.push_back(ControlFactory::PoolSize(kind));
    }
    void TearDown() override {
        CTovikPage::ReleaseEngine();
        PageHooks::Install(nullptr);
        // Every pooled control is back in its pool, with its window where the factory keeps it.
        for (std::size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(ControlFactory::PoolSize(kinds[i]), pools[i]) << "kind " << kinds[i];
        ControlEnvironment::TearDown();
    }
    CControl* add(CTovikPage* page, int kind, const std::string& name, int disabled = 0, int hidden = 0) {
        CControl* control = ControlFactory::Acquire(kind, 0);
        EXPECT_NE(control, nullptr);
        control->SetName(name);
        control->props->disabled = static_cast<std::uint8_t>(disabled);
        control->props->hidden = static_cast<std::uint8_t>(hidden);
        page->AddControl(control);
        return control;
    }
    CTovikPage* pageNamed(const std::string& name) {
        CTovikPage* page = CTovikPage::NewPage();
        page->name = name;
        return page;
    }
    void writeCached(const std::string& name, const Stream& s) {
        std::ofstream out(cacheFolder() + name + ".hap", std::ios::binary);
        out << s.bytes;
    }

    const std::vector<int> kinds = {1, 2, 5, 12, 27, 241, 242, 243, 245};
    std::vector<int> pools;
    CountingPerix device;
    RecordingHooks hooks;
};

TEST_F(PageTest, NinthPageReusesTheOldestPageThatIsNotCurrent) {
    std::vector<CTovikPage*> pages;
    for (int i = 0; i < CTovikPage::kPoolSize; ++i) {
        pages.push_back(pageNamed("p" + std::to_string(i)));
        add(pages.back(), kKindText, "text" + std::to_string(i));
        pages.back()->Show();  // each was on show once: none is still with its builder
    }
    EXPECT_EQ(CTovikPage::FreePages(), 0);
    pages[0]->Show();
    ASSERT_EQ(CTovikPage::Current(), pages[0]);
    const int textsBefore = ControlFactory::PoolSize(kKindText);

    // The oldest, p0, is on show: p1 goes, and its text returns to the pool.
    CTovikPage* ninth = CTovikPage::NewPage();
    EXPECT_EQ(ninth, pages[1]);
    EXPECT_TRUE(ninth->name.empty());
    EXPECT_TRUE(ninth->Added().empty());
    EXPECT_EQ(ControlFactory::PoolSize(kKindText), textsBefore + 1);
    EXPECT_EQ(CTovikPage::Current(), pages[0]);
    EXPECT_EQ(CTovikPage::PagesInUse(), CTovikPage::kPoolSize);

    // The reader asks from its own thread: the window thread releases the page for it.
    std::atomic<CTovikPage*> tenth{nullptr};
    std::thread reader([&] { tenth = CTovikPage::NewPage(); });
    while (!tenth.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    reader.join();
    EXPECT_EQ(tenth.load(), pages[2]);
    EXPECT_EQ(CTovikPage::Current(), pages[0]);
}

TEST_F(PageTest, ReleasingAShownPageGivesEveryControlBack) {
    CTovikPage* page = pageNamed("all");
    for (int kind : kinds) add(page, kind, "k" + std::to_string(kind));
    add(page, kKindInput, "made per use");
    page->Show();
    ASSERT_NE(page->Canvas(), nullptr);
    EXPECT_EQ(page->Canvas()->parentWidget(), &view);
    for (CControl* control : page->allVisible)
        EXPECT_EQ(control->GetHwnd()->parentWidget(), page->Canvas()) << control->name;
    std::vector<QPointer<QWidget>> pooled;
    for (CControl* control : page->Added())
        if (control->kind != kKindInput) pooled.emplace_back(control->GetHwnd());

    CTovikPage::Release(page);
    EXPECT_EQ(CTovikPage::Current(), nullptr);
    EXPECT_EQ(CTovikPage::FreePages(), CTovikPage::kPoolSize);
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(ControlFactory::PoolSize(kinds[i]), pools[i]) << "kind " << kinds[i];
    // Windows are back with the factory's parent, hidden, and outlive the page's canvas.
    for (const QPointer<QWidget>& window : pooled) {
        if (!window) continue;  // windowless kinds
        EXPECT_EQ(window->parentWidget(), &view);
        EXPECT_TRUE(window->isHidden());
    }
}

// A page stream with more sub-pages and dialogs than the pool holds pages: holders bring pages of
// their own, the page being read is never taken for anything else, and when the pool cannot give
// the page itself the stream fails and everything goes back.
TEST_F(PageTest, PagesBeingBuiltAreNeverRecycled) {
    struct Case {
        const char* label;
        int kind;            // page kind of the header (2: a dialog page)
        int subPages;        // sub-page records, each with one text
        bool anotherOnShow;  // a page is on show while the stream is read
        std::uint32_t code;
        int pagesTaken = 0;  // pages handed out (and never shown) before the stream is read
    };
    const int tooMany = CTovikPage::kPoolSize + CTovikPage::kMaxExtraPages;
    const Case cases[] = {
        {"eight sub-pages", 1, 8, false, 0},
        {"seven sub-pages over a page on show", 1, 7, true, 0},
        {"a dialog page with seven sub-pages", 2, 7, true, 0},
        {"twelve sub-pages", 1, 12, true, 0},
        {"twenty sub-pages", 1, 20, true, 0},
        {"more sub-pages than the pool could give pages", 1, tooMany, false, 0},
        {"no page left for the page", 1, 3, false, CTovikParser::kNoControl, tooMany},
        {"no page left for a dialog page", 2, 3, false, CTovikParser::kNoControl, tooMany},
    };
    CTovikParser parser;
    ASSERT_EQ(parser.Init(pagecodec::DefaultKey()), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CTovikPage* onShow = nullptr;
        if (c.anotherOnShow) {
            onShow = pageNamed("before");
            onShow->Show();
        }
        std::vector<CTovikPage*> taken;
        for (int i = 0; i < c.pagesTaken; ++i)
            if (CTovikPage* held = CTovikPage::NewPage()) taken.push_back(held);
        const int inUse = CTovikPage::PagesInUse();
        const int free = CTovikPage::FreePages();
        const int holders = ControlFactory::PoolSize(kKindSubPage);
        const int texts = ControlFactory::PoolSize(kKindText);
        pagestreams::Stream s = pagestreams::header(c.kind, 20, 6);
        pagestreams::text(s, "top");
        for (int i = 0; i < c.subPages; ++i) {
            pagestreams::subPage(s, "sub" + std::to_string(i));
            pagestreams::text(s, "in" + std::to_string(i));
        }
        CTovikParser::Result result;
        const std::uint32_t code = parser.ParseReply(reinterpret_cast<const std::uint8_t*>(s.bytes.data()),
                                                     s.bytes.size(), nullptr, 0, &result, true);
        ASSERT_EQ(code, c.code) << std::hex << code;
        if (code) {
            EXPECT_EQ(result.page, nullptr);
            EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "a page was kept";
            EXPECT_EQ(CTovikPage::FreePages(), free);
            EXPECT_EQ(ControlFactory::PoolSize(kKindSubPage), holders) << "a holder was kept";
            EXPECT_EQ(ControlFactory::PoolSize(kKindText), texts) << "a text was kept";
        } else {
            CTovikPage* page = result.page;
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->name, "page");
            // The records went where they belong: each inner page is a page of its own.
            CTovikPage* content = page;
            std::vector<CTovikPage*> pages = {page};
            if (c.kind == CTovikPage::kDialog) {
                ASSERT_FALSE(page->subPages.empty());
                content =
                    dynamic_cast<CTovikPage*>(static_cast<CControlSubxml*>(page->subPages[0])->innerPage);
                ASSERT_NE(content, nullptr);
                EXPECT_EQ(content->name, "page");
                pages.push_back(content);
            }
            ASSERT_EQ(content->texts.size(), 1u);
            EXPECT_EQ(content->texts[0]->name, "top");
            ASSERT_EQ(static_cast<int>(content->subPages.size()), c.subPages);
            for (int i = 0; i < c.subPages; ++i) {
                auto* holder = static_cast<CControlSubxml*>(content->subPages[i]);
                EXPECT_EQ(holder->subName, "sub" + std::to_string(i));
                auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
                ASSERT_NE(inner, nullptr);
                EXPECT_EQ(inner->holder, holder);
                ASSERT_EQ(inner->texts.size(), 1u) << i;
                EXPECT_EQ(inner->texts[0]->name, "in" + std::to_string(i));
                pages.push_back(inner);
            }
            std::sort(pages.begin(), pages.end());
            EXPECT_EQ(std::adjacent_find(pages.begin(), pages.end()), pages.end()) << "one page serves twice";
            // None of them is handed out for the next page either.
            CTovikPage* next = CTovikPage::NewPage();
            ASSERT_NE(next, nullptr);
            EXPECT_FALSE(std::binary_search(pages.begin(), pages.end(), next));
            CTovikPage::Release(next);
            page->Show();
            CTovikPage::Release(page);
        }
        CTovikPage::Release(onShow);
        for (CTovikPage* held : taken) CTovikPage::Release(held);
        EXPECT_EQ(CTovikPage::FreePages(), CTovikPage::kPoolSize);
        EXPECT_EQ(CTovikPage::PagesInUse(), 0);
    }
}

// Pages that the reader gives up on its own thread (a stream that fails, a reply nobody takes) are
// released on the window thread: releasing touches the page on show, the focus, the value map and
// the controls' windows and script objects.
TEST_F(PageTest, AReaderReleasesItsPagesOnTheWindowThread) {
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> released;  // control name, on the window thread
    QThread* windowThread = QThread::currentThread();
    ControlFactory::SetScriptUnbinder([&](CControl* control) {
        std::lock_guard<std::mutex> lock(mutex);
        released.emplace_back(control->name, QThread::currentThread() == windowThread);
    });
    struct UnbinderReset {
        ~UnbinderReset() { ControlFactory::SetScriptUnbinder(nullptr); }
    } unbinderReset;
    CTovikPage* onShow = pageNamed("on show");
    add(onShow, kKindText, "shown");
    onShow->Show();
    CTovikPage::ValueMapEntry("kept", true)->push_back("v");

    struct Case {
        const char* label;
        bool fails;  // the stream fails; else the page read is released by the reader itself
    };
    for (const Case c : {Case{"a stream that fails", true}, Case{"a page nobody took", false}}) {
        SCOPED_TRACE(c.label);
        released.clear();
        pagestreams::Stream s = pagestreams::header();
        pagestreams::text(s, "t1");
        pagestreams::subPage(s, "sub");
        pagestreams::text(s, "t2");
        if (c.fails) s.type(13);
        std::atomic<bool> done{false};
        std::uint32_t code = 0;
        std::thread reader([&] {
            CTovikParser parser;
            parser.Init(pagecodec::DefaultKey());
            CTovikParser::Result result;
            code = parser.ParseReply(reinterpret_cast<const std::uint8_t*>(s.bytes.data()), s.bytes.size(),
                                     nullptr, 0, &result, true);
            CTovikPage::Release(result.page);
            done = true;
        });
        while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reader.join();
        EXPECT_EQ(code, c.fails ? CTovikParser::kUnknownRecord : 0u);
        for (int i = 0; i < 100 && CTovikPage::PagesInUse() > 1; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(CTovikPage::PagesInUse(), 1) << "the page read was not released";
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::pair<std::string, bool>> expected = {{"t1", true}, {"sub", true}, {"t2", true}};
        std::sort(released.begin(), released.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(released, expected);
        EXPECT_EQ(CTovikPage::Current(), onShow);
    }
    CTovikPage::Release(onShow);
}

TEST_F(PageTest, FocusWalksTheTabOrder) {
    // Tab stops a..d; `off` lists the disabled (d) and hidden (h) ones.
    struct Case {
        const char* what;
        std::string off;  // per control: '-' usable, 'd' disabled, 'h' hidden
        std::uint32_t key;
        std::string from;      // focused before the key
        std::string expected;  // focused after it ("" none)
    };
    const Case cases[] = {
        {"tab forward", "----", VK_TAB, "a", "b"},
        {"tab wraps to the first", "----", VK_TAB, "d", "a"},
        {"left wraps to the last", "----", VK_LEFT, "a", "d"},
        {"up goes back", "----", VK_UP, "c", "b"},
        {"down skips disabled and hidden", "-dh-", VK_DOWN, "a", "d"},
        {"left skips them backwards", "-dh-", VK_LEFT, "d", "a"},
        {"alone: nothing else to take", "-ddd", VK_TAB, "a", "a"},
        {"no focus yet: the first usable", "h---", VK_TAB, "", "b"},
        {"nothing usable", "dhdh", VK_TAB, "", ""},
    };
    for (const Case& c : cases) {
        CTovikPage* page = pageNamed(c.what);
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i)
            add(page, kKindButton, names[i], c.off[static_cast<std::size_t>(i)] == 'd',
                c.off[static_cast<std::size_t>(i)] == 'h');
        page->Show();
        for (CControl* control : page->tabOrder)
            if (control->name == c.from) page->SetFocusTo(control);
        if (c.from.empty()) {
            // Showing chose a focus; take it away for the case.
            page->SetFocusTo(nullptr);
        }
        hooks.actions.clear();
        EXPECT_EQ(page->HandleKey(WM_KEYDOWN, c.key), 0) << c.what;
        page->HandleKey(WM_KEYUP, c.key);
        CControl* focus = page->FocusedControl();
        EXPECT_EQ(focus ? focus->name : std::string(), c.expected) << c.what;
        if (!c.expected.empty() && c.expected != c.from) {
            // The old control hears onblur before the new one hears onfocus.
            std::vector<std::string> events = {c.expected + ":1"};
            if (!c.from.empty()) events.insert(events.begin(), c.from + ":2");
            EXPECT_EQ(hooks.actions, events) << c.what;
        }
        CTovikPage::Release(page);
    }
}

TEST_F(PageTest, ShowingChoosesTheFocusTarget) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> controls;  // kind, name; "!" disabled, "*" asks for focus
        std::string expected;
    };
    const Case cases[] = {
        {"first usable", {{kKindButton, "!a"}, {kKindButton, "b"}, {kKindButton, "c"}}, "b"},
        {"an input of type 10 is passed over", {{kKindInput, "ten"}, {kKindButton, "b"}}, "b"},
        {"the last control asking for focus wins",
         {{kKindButton, "a"}, {kKindButton, "*b"}, {kKindButton, "*c"}, {kKindButton, "d"}},
         "c"},
        {"only tab stop disabled", {{kKindButton, "!a"}, {kKindText, "t"}}, ""},
        {"no tab stops", {{kKindText, "t"}, {kKindFrame, "f"}}, ""},
    };
    for (const Case& c : cases) {
        CTovikPage* page = pageNamed(c.what);
        for (const auto& [kind, spec] : c.controls) {
            const bool disabled = spec[0] == '!';
            const bool wants = spec[0] == '*';
            CControl* control = add(page, kind, disabled || wants ? spec.substr(1) : spec, disabled);
            if (kind == kKindInput) static_cast<CControlInput*>(control)->inputType = 10;
            if (wants) static_cast<CControlButton*>(control)->typeParam = 2;
        }
        device.imeFocus.clear();
        page->Show();
        CControl* focus = page->FocusedControl();
        EXPECT_EQ(focus ? focus->name : std::string(), c.expected) << c.what;
        // Without tab stops the device hears that nothing has the focus.
        EXPECT_EQ(device.imeFocus, page->tabOrder.empty() ? std::vector<bool>{false} : std::vector<bool>{})
            << c.what;
        if (c.expected.empty()) {
            page->HandleKey(WM_KEYDOWN, VK_TAB);
            EXPECT_EQ(page->FocusedControl(), nullptr) << c.what << ": Tab does nothing";
        }
        CTovikPage::Release(page);
    }
}

TEST_F(PageTest, AnOnfocusActionMayMoveTheFocusOnAgain) {
    CTovikPage* page = pageNamed("moves");
    for (const char* name : {"a", "b", "c"}) add(page, kKindButton, name);
    page->Show();
    hooks.moveFocusOn = "b";
    hooks.moveFocusTo = "c";
    hooks.actions.clear();
    page->HandleKey(WM_KEYDOWN, VK_TAB);
    // The move lands on b, b's action goes to c, and the move sets b again as its last word.
    EXPECT_EQ(hooks.actions, (std::vector<std::string>{"a:2", "b:1", "b:2", "c:1"}));
    EXPECT_EQ(page->FocusedControl()->name, "b");
    CTovikPage::Release(page);
}

TEST_F(PageTest, HeldKeyStartsOneTimerAndReleaseClearsTheFlag) {
    CTovikPage* page = pageNamed("keys");
    add(page, kKindButton, "a");
    page->Show();
    page->HandleKey(WM_KEYDOWN, 'A');
    EXPECT_EQ(page->keyTimerId, unsigned{'A'});
    // Repeats of the held key, and a second key, keep the first timer.
    page->HandleKey(WM_KEYDOWN, 'A');
    page->HandleKey(WM_KEYDOWN, 'B');
    EXPECT_EQ(page->keyTimerId, unsigned{'A'});
    page->OnTimer('A');
    EXPECT_EQ(page->timerFlag, 1);
    page->HandleKey(WM_KEYUP, 'A');
    EXPECT_EQ(page->timerFlag, 0);
    EXPECT_EQ(page->keyTimerId, 0u);
    // Ctrl+Up and Ctrl+Down scroll the view by one step instead of moving the focus.
    page->HandleKey(WM_KEYDOWN, VK_DOWN, true);
    page->HandleKey(WM_KEYUP, VK_DOWN, true);
    page->HandleKey(WM_KEYDOWN, VK_UP, true);
    EXPECT_EQ(hooks.scrolls, (std::vector<int>{0, CTovikPage::kScrollStep, -CTovikPage::kScrollStep}));
    CTovikPage::Release(page);
}

TEST_F(PageTest, BoundaryButtonsTakeUpAndDownPastTheEnds) {
    CTovikPage* page = pageNamed("bounds");
    add(page, kKindButton, "first");
    add(page, kKindButton, "last");
    for (const char* key : {"^", "v"}) {
        auto* button = static_cast<CControlButton*>(add(page, kKindButton, std::string("to") + key));
        button->buttonType = 41;
        button->targetName = key;
    }
    page->Show();
    ASSERT_EQ(page->FocusedControl()->name, "first");
    EXPECT_EQ(page->HandleKey(WM_KEYDOWN, VK_UP), 0);
    page->HandleKey(WM_KEYUP, VK_UP);
    EXPECT_EQ(hooks.clicks, std::vector<std::string>{"to^"});
    CTovikPage::Release(page);
}

TEST_F(PageTest, NavigationTargets) {
    struct Case {
        std::string target;
        std::string opened;   // cached file opened, relative to the cache folder
        std::string request;  // address sent to the server
        std::string logName;
        std::string fallback;
    };
    const Case cases[] = {
        {"file://menu?x=1", "menu.hap", "", "menu.hap", ""},
        {"file://sub/entry", "sub/entry.hap", "", "entry.hap", ""},
        {"http://host/app/list.asp?id=7;file://offline", "", "http://host/app/list.asp?id=7", "list.asp",
         "file://offline"},
        {"{next}", "next.hap", "", "next.hap", ""},
        {"file://" + std::string(40, 'n'), std::string(40, 'n') + ".hap", "", std::string(32, 'n'), ""},
        // Names that would leave the cache folder open nothing.
        {"file://../outside", "", "", "outside.hap", ""},
        {"file:///etc/passwd", "", "", "passwd.hap", ""},
        {"file://C:/boot", "", "", "boot.hap", ""},
    };
    for (const Case& c : cases) {
        CTovikPage* page = pageNamed("nav");
        page->Show();
        hooks.opened.clear();
        hooks.requests.clear();
        page->Goto(c.target);
        const std::string folder =
            QDir(QString::fromStdString(cacheFolder())).canonicalPath().toStdString() + "/";
        EXPECT_EQ(hooks.opened,
                  c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{folder + c.opened})
            << c.target;
        EXPECT_EQ(hooks.requests,
                  c.request.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.request})
            << c.target;
        EXPECT_EQ(CTovikPage::LastPageName(), c.logName) << c.target;
        EXPECT_EQ(page->fallbackPage, c.fallback) << c.target;
        CTovikPage::Release(page);
    }
    EXPECT_GT(device.scanForbidden, 0);
}

// The cell (col, row) of `mode` in pixels on the fake device.
QPoint cellAt(int mode, int col, int row) {
    const perix::Size cell = FakePerix::CellOf(static_cast<std::uint8_t>(mode));
    return QPoint(col * cell.cx, row * cell.cy);
}

TEST_F(PageTest, CachedPageIsDrawnOnTheCellGridOfItsMode) {
    view.resize(320, 400);
    view.show();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Stream s = Stream::Header(mode, "000000", "FFFFFF");
        s.Text(2, 1, 6, "000000", "FF0000", "A");     // red block of 6 cells
        s.Frame(10, 4, 4, 2, 1, "FFFFFF", "0000FF");  // solid blue 4 x 2 cells
        s.Frame(2, 8, 6, 3, 2, "00FF00", "000000");   // green box with a black border
        s.Comment(2, 12);
        s.Text(2, 30, 3, "000000", "FF00FF", "below", "far");  // beyond the view: the page scrolls
        writeCached("grid" + std::to_string(mode), s);

        CTovikPage* page = nullptr;
        ASSERT_EQ(cachedpage::Load(cacheFolder() + "grid" + std::to_string(mode) + ".hap", &page), 0u);
        EXPECT_EQ(page->fontMode, mode);
        ASSERT_EQ(page->texts.size(), 2u);
        ASSERT_EQ(page->frames.size(), 2u);
        ASSERT_EQ(page->comments.size(), 1u);
        page->Show();
        QCoreApplication::processEvents();
        const QImage shot = view.grab().toImage();
        const perix::Size cell = FakePerix::CellOf(static_cast<std::uint8_t>(mode));

        const QPoint text = cellAt(mode, 2, 1);
        EXPECT_EQ(Pixel(shot, text.x() + 6 * cell.cx - 2, text.y() + 2), QColor(Qt::red)) << "text back";
        EXPECT_EQ(Pixel(shot, text.x() + 6 * cell.cx + 1, text.y() + 2), QColor(Qt::white))
            << "right of text";
        const QPoint solid = cellAt(mode, 10, 4);
        EXPECT_EQ(Pixel(shot, solid.x() + 1, solid.y() + 1), QColor(Qt::blue)) << "solid frame";
        EXPECT_EQ(Pixel(shot, solid.x() + 4 * cell.cx - 1, solid.y() + 2 * cell.cy - 1), QColor(Qt::blue));
        EXPECT_EQ(Pixel(shot, solid.x() + 4 * cell.cx + 1, solid.y() + 1), QColor(Qt::white));
        EXPECT_EQ(Pixel(shot, solid.x() + 1, solid.y() - 1), QColor(Qt::white));
        const QPoint box = cellAt(mode, 2, 8);
        EXPECT_EQ(Pixel(shot, box.x(), box.y() + 5), QColor(Qt::black)) << "border";
        EXPECT_EQ(Pixel(shot, box.x() + 5, box.y() + 5), QColor(Qt::green)) << "inside the border";
        // A comment that no input has bound yet has no text, so it takes no room.
        EXPECT_EQ(page->comments[0]->page, page);
        EXPECT_FALSE(page->comments[0]->GetHwnd()->isVisible());

        // The used area reaches the far text, below the view's bottom.
        const QPoint far = cellAt(mode, 2, 30);
        EXPECT_GE(page->usedBottom, far.y() + cell.cy);
        EXPECT_GE(page->Canvas()->height(), page->usedBottom);
        CTovikPage::Release(page);
    }
}

// The page engine does not know the reader: the default hooks open a cached page through the opener
// that the reader installs, and without one the navigation ends as an unreadable page.
TEST_F(PageTest, DefaultHooksOpenCachedPagesThroughTheInstalledOpener) {
    struct OpenerReset {
        ~OpenerReset() { PageHooks::SetCachedPageOpener(nullptr); }
    } openerReset;
    std::vector<std::uint32_t> arrived;
    std::vector<LPARAM> codes;
    CTovikPage* shown = nullptr;
    AttachMessageHandler(&mainDialog, [&](std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == UM_FILL_POOL)
            return static_cast<LRESULT>(
                ControlFactory::Fill(nullptr, static_cast<int>(w), static_cast<int>(l)));
        if (msg == UM_COMM_ERROR) codes.push_back(l);
        if (msg == UM_SHOW_PAGE) shown = CTovikPage::ShownPage(w, l);
        if (msg == UM_COMM_ERROR || msg == UM_SHOW_PAGE) arrived.push_back(msg);
        return 0;
    });
    PageHooks::Install(nullptr);
    Stream s = Stream::Header(1, "000000", "FFFFFF");
    s.Text(2, 1, 6, "000000", "FFFFFF", "next", "t");
    writeCached("next", s);
    auto navigate = [&] {
        arrived.clear();
        CTovikPage* page = pageNamed("from");
        page->Show();
        page->Goto("file://next");
        for (int i = 0; i < 1000 && arrived.empty(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        CTovikPage::Release(page);
    };

    navigate();
    EXPECT_EQ(arrived, std::vector<std::uint32_t>{UM_COMM_ERROR});
    EXPECT_EQ(codes, std::vector<LPARAM>{static_cast<LPARAM>(CTovikParser::kFileRead)});

    cachedpage::InstallLoader();
    navigate();
    EXPECT_EQ(arrived, std::vector<std::uint32_t>{UM_SHOW_PAGE});
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->texts.size(), 1u);
    EXPECT_EQ(shown->texts[0]->name, "t");
    CTovikPage::Release(shown);
}

TEST_F(PageTest, CachedPageFailures) {
    CTovikPage* page = nullptr;
    EXPECT_EQ(cachedpage::Load(cacheFolder() + "missing.hap", &page), CTovikParser::kFileRead);
    EXPECT_EQ(page, nullptr);
    writeCached("broken", Stream{"name-without-line-end"});
    EXPECT_NE(cachedpage::Load(cacheFolder() + "broken.hap", &page), 0u);
    EXPECT_EQ(page, nullptr);
}

}  // namespace
