// The page switch in the started main window: which view a page of each kind goes to, which pages
// it releases, the page kept frozen under a centred dialog, and the messages it drops.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/dlgerrmessage.h"
#include "controls/controlbutton.h"
#include "controls/controlsubxml.h"
#include "page/controlfactory.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikshellparts.h"
#include "support/browserrun.h"
#include "support/pagestreams.h"

namespace {

// Pages go to the window's views; load actions are recorded, and the action "go" navigates away.
class SwitchHooks : public PageHooks {
  public:
    // Hands the canvas to the browser view's SetPage when the target is a CTovikBrowserView, so
    // each view's Page() reports the canvas it holds; any other widget is left to the base hook.
    void ShowInView(QWidget* view, QWidget* canvas, int usedBottom) override {
        if (auto* browserView = qobject_cast<CTovikBrowserView*>(view))
            browserView->SetPage(canvas, usedBottom);
        else
            PageHooks::ShowInView(view, canvas, usedBottom);
    }
    // Records only load actions, meaning calls with no control and a non-empty text, as
    // name:text:event; for example, page "next" with load "hello" and event 0 gives
    // "next:hello:0". It returns false, so the window goes on, for every text but "go", which sets
    // the block state to 2 and returns true, as an action that leaves the page would.
    bool RunAction(CTovikPage* page, CControl* control, const std::string& text, int event) override {
        if (control || text.empty()) return false;
        loads.push_back(page->name + ":" + text + ":" + std::to_string(event));
        if (text != "go") return false;
        SetUiBlockState(2);
        return true;
    }
    // Cleared in SetUp and at the start of each case that compares it, so it holds only the loads
    // of the pages posted since.
    std::vector<std::string> loads;
};

// The main window, started once with the fake device library on a cached start page.
struct Window {
    browserrun::BrowserHome home;
    CTovikShellParts parts;
    std::unique_ptr<CTovikBrowserDlg> dialog;
    // Installed only once the start page is current, so start-up runs with the base hooks and
    // nothing of it is recorded here.
    SwitchHooks hooks;

    // Returns false if any step fails; the suite keeps the result in `started`, and every SetUp
    // stops on it.
    bool Start() {
        if (!home.Valid() || !home.WriteSettings()) return false;
        // A start page without records.
        if (!home.WriteCachedPage("start", pagestreams::header().bytes)) return false;
        // The -page argument points at the cached page "start" written just above.
        dialog =
            browserrun::StartWindow(browserrun::WindowOptions(home, parts, {"-page", "file://start"}), parts);
        browserrun::WaitForStartPage(*dialog);
        // No current page means the start page never came up.
        if (!CTovikPage::Current()) return false;
        PageHooks::Install(&hooks);
        return true;
    }
    // Closes a window that is still visible before destroying it.
    ~Window() {
        if (dialog && dialog->isVisible()) dialog->close();
        dialog.reset();
    }

    // View 0 holds normal pages, and view 1 is the popup that dialog pages open in.
    CTovikBrowserView* Main() const { return dialog->View(0); }
    CTovikBrowserView* Popup() const { return dialog->View(1); }

    // Posts the page as the reader does and waits until the window has handled the post.
    void Post(CTovikPage* page) {
        // A failed ASSERT here returns only from Post, skipping Handled, and gtest still records
        // the failure for the test.
        ASSERT_TRUE(CTovikPage::PostShowPage(dialog.get(), page));
        Handled();
    }
    // Waits until everything posted to the window so far has been handled.
    void Handled() {
        // Shared, so the lambda can still write the flag safely if the marker is destroyed after
        // Handled has timed out and returned.
        auto done = std::make_shared<bool>(false);
        // The marker's deletion is posted behind everything posted before it, so its destroyed
        // signal shows that the window has reached those earlier posts.
        auto* marker = new QObject();
        QObject::connect(marker, &QObject::destroyed, [done] { *done = true; });
        ASSERT_TRUE(platform::PostMessage(dialog.get(), platform::UM_DELETE_OBJECT, 0,
                                          reinterpret_cast<platform::LPARAM>(marker)));
        QElapsedTimer clock;
        clock.start();
        while (!*done && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(*done);
    }
};

// A page built by hand, and the generation it had when it was made.
struct Made {
    // A pointer alone cannot tell whether the page still lives, because a released page object may
    // come back from NewPage as another page.
    CTovikPage* page;
    std::uint32_t generation;
    // Live yields a page only while the object still carries the generation recorded when it was
    // made.
    bool Alive() const { return CTovikPage::Live(page, generation) != nullptr; }
};

// Takes a control of `kind` from the factory and places it in column 1 at `row`, which is narrowed
// to 8 bits, with both colours unset. The EXPECT does not stop the test, so on failure this
// returns nullptr and callers skip the control.
CControl* acquire(int kind, const std::string& name, int row) {
    CControl* control = ControlFactory::Acquire(kind, 0);
    EXPECT_NE(control, nullptr) << "kind " << kind;
    if (!control) return nullptr;
    control->SetName(name);
    if (control->props) {
        control->props->col = 1;
        control->props->row = static_cast<std::uint8_t>(row);
        control->props->foreColor = control->props->backColor = kColourUnset;
    }
    return control;
}

// A page of `kind` with a button, an input and a list box.
Made makePage(int kind, const std::string& name, const std::string& load = "") {
    // A fresh or reused page object; its generation is read only after all controls are added.
    CTovikPage* page = CTovikPage::NewPage();
    page->kind = static_cast<std::uint8_t>(kind);
    page->name = name;
    page->actionText = load;
    // 10 cells wide and 4 rows high.
    page->widthCells = 10;
    page->heightRows = 4;
    auto* button = static_cast<CControlButton*>(acquire(kKindButton, name + ".button", 1));
    if (button) {
        // These three values are what Freeze clears and Thaw must bring back.
        button->actionText = "clicked";
        button->url = "next";
        button->buttonType = 1;
        page->AddControl(button);
    }
    if (CControl* input = acquire(kKindInput, name + ".input", 3)) page->AddControl(input);
    if (CControl* select = acquire(kKindSelect, name + ".list", 5)) page->AddControl(select);
    // Controls sit at rows 1, 3 and 5, so base.page's buttons, inputs and allVisible each get one
    // entry.
    return {page, page->Generation()};
}

// A dialog page as the reader makes it: a dialog holder whose inner page takes the controls.
Made makeHeldDialog(const std::string& name) {
    // The generation stays 0 until the page is complete, and is then read as makePage does.
    Made outer{CTovikPage::NewPage(), 0};
    outer.page->kind = CTovikPage::kDialog;
    outer.page->name = name;
    auto* holder = static_cast<CControlSubxml*>(ControlFactory::Acquire(kKindSubPage, 0));
    EXPECT_NE(holder, nullptr);
    if (holder) {
        // The holder name and dialog kind make this a dialog holder, and the inner page and holder
        // point at each other.
        holder->subName = CControlSubxml::kDialogHolderName;
        holder->dialogKind = CTovikPage::kDialog;
        const Made inner = makePage(CTovikPage::kDialog, name + ".inner");
        inner.page->holder = holder;
        holder->innerPage = inner.page;
        outer.page->AddControl(holder);
    }
    outer.generation = outer.page->Generation();
    return outer;
}

CTovikPage* innerOf(CTovikPage* outer) {
    // Takes the first sub-page as the holder, so it expects an outer page built by makeHeldDialog.
    return static_cast<CTovikPage*>(static_cast<CControlSubxml*>(outer->subPages.front())->innerPage);
}

class PageSwitchTest : public ::testing::Test {
  protected:
    // One window for the whole suite: starting it once spares each case a start-up, and the cases
    // share its state.
    static void SetUpTestSuite() {
        window = new Window();
        started = window->Start();
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }
    // The close test sets closeRequested, so it is cleared here before any post.
    void SetUp() override {
        ASSERT_TRUE(started) << "the window did not start";
        // Every case starts from one normal page in the main view, whatever the last one left.
        window->dialog->closeRequested = false;
        // A fresh normal page replaces whatever the last case left on show, dialogs and frozen
        // pages included.
        base = makePage(CTovikPage::kNormal, "base");
        window->Post(base.page);
        ASSERT_EQ(CTovikPage::Current(), base.page);
        // Clears loads left by earlier cases; base has no load text, so the hook records nothing
        // for it.
        window->hooks.loads.clear();
    }

    static Window* window;
    static bool started;
    Made base{};
};

Window* PageSwitchTest::window = nullptr;
bool PageSwitchTest::started = false;

// Checks that a normal page releases the page it replaces, runs its own load once, and resets
// reconnectPending, alternateIndex and the block state that are set just before it.
TEST_F(PageSwitchTest, NormalPageReplacesTheOneOnShow) {
    const Made next = makePage(CTovikPage::kNormal, "next", "hello");
    window->dialog->reconnectPending = true;
    window->dialog->alternateIndex = 3;
    SetUiBlockState(2);
    window->Post(next.page);

    EXPECT_EQ(CTovikPage::Current(), next.page);
    EXPECT_EQ(window->Main()->Page(), next.page->Canvas());
    EXPECT_FALSE(base.Alive()) << "the page it replaced is released";
    EXPECT_EQ(window->hooks.loads, std::vector<std::string>{"next:hello:0"});
    EXPECT_FALSE(window->dialog->reconnectPending);
    EXPECT_EQ(window->dialog->alternateIndex, 0);
    EXPECT_EQ(UiBlockState(), 0);
}

// For each kind, the hook's true answer to "go" must leave the block state at 2, and a following
// normal page without a load sets it back to 0.
TEST_F(PageSwitchTest, LoadActionThatNavigatesKeepsInputBlocked) {
    const struct {
        int kind;
        const char* name;
    } cases[] = {{CTovikPage::kNormal, "normal"},
                 {CTovikPage::kCentredDialog, "centred"},
                 {CTovikPage::kDialog, "dialog"},
                 {CTovikPage::kExecuted, "executed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->Post(makePage(c.kind, c.name, "go").page);
        EXPECT_EQ(UiBlockState(), 2);
        window->Post(makePage(CTovikPage::kNormal, "plain").page);
        EXPECT_EQ(UiBlockState(), 0);
    }
}

TEST_F(PageSwitchTest, CentredDialogKeepsThePageUnderItFrozenUntilANormalPageComes) {
    // Set on base so the dialog's backColor can be checked against it afterwards.
    base.page->backColor = 0x123456;
    // The controls are taken before the dialog comes; the list is the last visible control, which
    // the assert confirms is a select.
    auto* button = static_cast<CControlButton*>(base.page->buttons.at(0));
    CControl* input = base.page->inputs.at(0);
    CControl* list = base.page->allVisible.back();
    ASSERT_EQ(list->kind, kKindSelect);

    const Made first = makePage(CTovikPage::kCentredDialog, "first");
    window->Post(first.page);
    EXPECT_EQ(CTovikPage::Current(), first.page);
    EXPECT_EQ(window->Main()->Page(), first.page->Canvas());
    ASSERT_TRUE(base.Alive());
    EXPECT_EQ(CTovikPage::PageUnderDialog(), base.page);
    EXPECT_TRUE(base.page->Frozen());
    EXPECT_EQ(button->actionText, "");
    EXPECT_EQ(button->url, "");
    // isEnabledTo with the parent checks that the control itself is disabled, whatever state the
    // view above it is in.
    EXPECT_FALSE(input->GetHwnd()->isEnabledTo(input->GetHwnd()->parentWidget()));
    EXPECT_FALSE(list->GetHwnd()->isEnabledTo(list->GetHwnd()->parentWidget()));
    EXPECT_EQ(first.page->backColor, 0x123456u) << "the dialog takes the colour of the page under it";
    EXPECT_FALSE(first.page->Frozen());

    // A second centred dialog replaces the first; the page under both stays.
    const Made second = makePage(CTovikPage::kCentredDialog, "second");
    window->Post(second.page);
    EXPECT_FALSE(first.Alive());
    EXPECT_TRUE(base.Alive());
    EXPECT_EQ(CTovikPage::PageUnderDialog(), base.page);
    EXPECT_EQ(second.page->backColor, 0x123456u);

    // A normal page releases the dialog and the page under it.
    const Made next = makePage(CTovikPage::kNormal, "next");
    window->Post(next.page);
    EXPECT_FALSE(second.Alive());
    EXPECT_FALSE(base.Alive());
    EXPECT_EQ(CTovikPage::PageUnderDialog(), nullptr);
    EXPECT_EQ(CTovikPage::Current(), next.page);
}

// A double Freeze followed by one Thaw must restore the values stored by the first freeze, not the
// empty ones left after it.
TEST_F(PageSwitchTest, ThawGivesAFrozenPageItsControlsBack) {
    auto* button = static_cast<CControlButton*>(base.page->buttons.at(0));
    CControl* input = base.page->inputs.at(0);
    base.page->Freeze();
    base.page->Freeze();  // a second freeze must not lose what the first kept
    base.page->Thaw();
    EXPECT_FALSE(base.page->Frozen());
    EXPECT_EQ(button->actionText, "clicked");
    EXPECT_EQ(button->url, "next");
    EXPECT_EQ(button->buttonType, 1);
    EXPECT_TRUE(input->GetHwnd()->isEnabledTo(input->GetHwnd()->parentWidget()));
}

// The popup must show the page that takes the controls: the dialog page itself, or the inner page
// of its holder.
TEST_F(PageSwitchTest, DialogPageOpensInThePopupViewOverTheMainView) {
    const struct {
        const char* name;
        bool held;
    } cases[] = {{"page itself", false}, {"through its dialog holder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Made under = makePage(CTovikPage::kNormal, "under");
        window->Post(under.page);
        const Made dialog = c.held ? makeHeldDialog("dialog") : makePage(CTovikPage::kDialog, "dialog");
        // In the held case the inner page becomes current, while the outer page is what was posted
        // and what Alive follows.
        CTovikPage* shown = c.held ? innerOf(dialog.page) : dialog.page;
        window->Post(dialog.page);

        EXPECT_TRUE(window->Popup()->isVisible());
        EXPECT_EQ(window->Popup()->Page(), shown->Canvas());
        EXPECT_EQ(CTovikPage::Current(), shown);
        EXPECT_FALSE(window->Main()->isEnabled()) << "the main view waits while the dialog is open";
        EXPECT_TRUE(under.Alive());
        EXPECT_EQ(window->Main()->Page(), under.page->Canvas());
        // The ready flag is checked on the posted page, which in the held case is the outer holder
        // page.
        EXPECT_TRUE(dialog.page->readyEvent.IsSet());

        // A second dialog leaves the first; the page under both stays.
        const Made again = makePage(CTovikPage::kDialog, "again");
        window->Post(again.page);
        EXPECT_FALSE(dialog.Alive());
        EXPECT_TRUE(under.Alive());
        EXPECT_EQ(window->Popup()->Page(), again.page->Canvas());

        // The next normal page ends the dialog and replaces the page under it.
        const Made next = makePage(CTovikPage::kNormal, "next");
        window->Post(next.page);
        EXPECT_FALSE(again.Alive());
        EXPECT_FALSE(under.Alive());
        EXPECT_FALSE(window->Popup()->isVisible());
        EXPECT_TRUE(window->Main()->isEnabled());
        EXPECT_EQ(CTovikPage::Current(), next.page);
    }
}

// The notice page is a dialog page with a holder, as a page stream would make it: one text, in a
// box of its size centred over the page on show, which the next page ends.
TEST_F(PageSwitchTest, NoticePageOpensThroughADialogHolder) {
    // Posting the notice through the shell parts, then waiting, lets the switch open it before
    // anything is checked.
    window->parts.OnShowNoticePage(0, 0);
    window->Handled();
    CControlSubxml* holder = CControlSubxml::OpenHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->IsDialogHolder());
    CTovikPage* notice = holder->Inner();
    EXPECT_EQ(CTovikPage::Current(), notice);
    ASSERT_EQ(notice->texts.size(), 1u);
    EXPECT_FALSE(notice->texts[0]->WindowText().empty());
    EXPECT_EQ(notice->fontMode, 2);
    EXPECT_TRUE(window->Popup()->isVisible());
    EXPECT_EQ(window->Popup()->Page(), notice->Canvas());
    EXPECT_FALSE(window->Main()->isEnabled());
    EXPECT_EQ(window->Main()->Page(), base.page->Canvas());
    perix::Size cell{};
    std::uint8_t gap = 0;
    // Reads the cell size of font mode 2, the notice's mode. The popup must then be widthCells
    // cells wide and three rows high; for example, 20 cells of 8 by 16 would give 160 by 48.
    window->dialog->Device()->Font_GetRowSize(2, &cell, &gap);
    EXPECT_EQ(window->Popup()->size(),
              QSize(holder->widthCells * static_cast<int>(cell.cx), 3 * static_cast<int>(cell.cy)));
    // Only the horizontal centre is compared.
    EXPECT_EQ(window->Popup()->geometry().center().x(), window->Main()->geometry().center().x());

    const Made next = makePage(CTovikPage::kNormal, "next");
    window->Post(next.page);
    EXPECT_EQ(CControlSubxml::OpenHolder(), nullptr);
    EXPECT_FALSE(window->Popup()->isVisible());
    EXPECT_TRUE(window->Main()->isEnabled());
    EXPECT_EQ(CTovikPage::Current(), next.page);
}

// Each case posts a page that must not replace base: its message is reported, or, as an executed
// page, only its load action runs. In every case the page is released at once.
TEST_F(PageSwitchTest, PagesThatAreNotShownLeaveThePageOnShow) {
    const struct {
        const char* name;
        int kind;
        bool message;
        std::vector<std::string> loads;
    } cases[] = {
        {"message page", CTovikPage::kNormal, true, {}},
        {"executed page", CTovikPage::kExecuted, false, {"executed page:run:0"}},
        {"dialog page with a message", CTovikPage::kDialog, true, {}},
    };
    // The message goes to the error report, whose dialog is answered here.
    std::vector<std::uint32_t> reported;
    // Answers each dialog with kClose without showing it, keeping the code of each error report.
    window->parts.runDialog = [&](QDialog& dialog) {
        if (auto* error = qobject_cast<comm::CDlgErrMessage*>(&dialog)) reported.push_back(error->code);
        return static_cast<int>(comm::CDlgErrMessage::kClose);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->hooks.loads.clear();
        reported.clear();
        // The dialog case goes through a holder, so its message is added to the inner page that
        // takes the controls.
        const bool held = c.kind == CTovikPage::kDialog;
        const Made page = held ? makeHeldDialog(c.name) : makePage(c.kind, c.name, "run");
        if (c.message)
            (held ? innerOf(page.page) : page.page)->AddControl(acquire(kKindMessage, "message", 0));
        window->Post(page.page);
        // A second wait covers whatever the handling of the post queued in turn, such as the
        // report.
        window->Handled();
        EXPECT_EQ(reported, c.message ? std::vector<std::uint32_t>{0x10701} : std::vector<std::uint32_t>{});
        EXPECT_FALSE(page.Alive()) << "released at once";
        EXPECT_EQ(CTovikPage::Current(), base.page);
        EXPECT_EQ(window->Main()->Page(), base.page->Canvas());
        EXPECT_TRUE(base.page->Canvas()->isVisible());
        EXPECT_FALSE(window->Popup()->isVisible());
        EXPECT_EQ(window->hooks.loads, c.loads);
    }
    // Cleared so later cases get the default dialog handling.
    window->parts.runDialog = nullptr;
}

// The show message is posted but not waited for, and the page is released at once. A page made
// right after may reuse the same object, so the switch must drop the message rather than show the
// reused page.
TEST_F(PageSwitchTest, PageReleasedAndReusedAfterItWasPostedIsDropped) {
    const Made posted = makePage(CTovikPage::kNormal, "posted");
    ASSERT_TRUE(CTovikPage::PostShowPage(window->dialog.get(), posted.page));
    CTovikPage::Release(posted.page);
    // The same object may come back as another page before the message arrives.
    const Made reused = makePage(CTovikPage::kNormal, "reused");
    window->Handled();
    EXPECT_EQ(CTovikPage::Current(), base.page);
    EXPECT_FALSE(reused.page->Shown());
    EXPECT_EQ(window->Main()->Page(), base.page->Canvas());
    // Released here because it was never shown and so nothing else releases it.
    CTovikPage::Release(reused.page);
}

// Refuses every close of the widget it watches, counting them.
class CloseCounter : public QObject {
  public:
    int closes = 0;

  protected:
    // Ignoring the event and consuming it keeps the shared window open for the cases after this
    // one.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        ++closes;
        event->ignore();
        return true;
    }
};

// With closeRequested set, a posted page must start one close instead of a switch, leave the block
// state at 2, and release the page that is not shown.
TEST_F(PageSwitchTest, CloseRequestedClosesInsteadOfSwitching) {
    CloseCounter counter;
    window->dialog->installEventFilter(&counter);
    window->dialog->closeRequested = true;
    const Made next = makePage(CTovikPage::kNormal, "next");
    window->Post(next.page);
    window->Handled();  // the close posted meanwhile
    window->dialog->removeEventFilter(&counter);

    EXPECT_EQ(counter.closes, 1);
    EXPECT_EQ(UiBlockState(), 2);
    EXPECT_EQ(CTovikPage::Current(), base.page) << "nothing switched";
    EXPECT_EQ(window->Main()->Page(), base.page->Canvas());
    EXPECT_FALSE(next.Alive()) << "the page that is never shown goes back";
}

}  // namespace
