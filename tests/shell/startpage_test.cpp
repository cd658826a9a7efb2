// A cached page named on the command line is opened at start and shown in the main view: its
// texts on the cell grid, the view scrolling over a tall page, and Tab and the arrows moving the
// focus through the main window's key route.

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page/tovikpage.h"
#include "perix/fakeperix_control.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"
#include "shell/tovikshellparts.h"
#include "support/browserrun.h"
#include "support/pagestreams.h"

namespace {

TEST(StartPage, CommandLineValue) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{"-page", "file://menu"}, "file://menu"},
        {{"-ip", "10.0.0.1", "-page", "file://a/b?x=1", "-port", "9"}, "file://a/b?x=1"},
        {{"-page"}, ""},
        {{"-ip", "10.0.0.1"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CTovikBrowserDlg::StartPageFromArguments(c.arguments), c.expected);
}

TEST(StartPage, CachedStartPageIsShownAndTakesKeys) {
    browserrun::BrowserHome home;
    ASSERT_TRUE(home.Valid());
    ASSERT_TRUE(home.WriteSettings());
    {
        using namespace pagestreams;
        Stream s = startPage();
        placedText(s, 1, 1, "top", "top");
        placedButton(s, 1, 3, "one");
        placedButton(s, 1, 5, "two");
        placedText(s, 1, 120, "bottom", "bottom");  // far below any screen
        ASSERT_TRUE(home.WriteCachedPage("start", s.bytes));
    }

    CTovikShellParts parts;
    {
        const auto started =
            browserrun::StartWindow(browserrun::WindowOptions(home, parts, {"-page", "file://start"}), parts);
        CTovikBrowserDlg& window = *started;
        browserrun::WaitForStartPage(window);
        CTovikPage* page = CTovikPage::Current();
        ASSERT_NE(page, nullptr) << "the start page was not shown";
        EXPECT_EQ(page->name, "start");
        CTovikBrowserView* view = window.View(0);
        EXPECT_EQ(view->Page(), page->Canvas());
        ASSERT_EQ(page->texts.size(), 2u);
        EXPECT_EQ(page->texts[0]->GetHwnd()->parentWidget(), page->Canvas());
        EXPECT_TRUE(page->texts[0]->GetHwnd()->isVisible());
        // The far text makes the page taller than the view: the view scrolls.
        EXPECT_GT(view->ScrollRange(), 0);
        EXPECT_GE(page->usedBottom, page->texts[1]->GetHwnd()->geometry().bottom());

        ASSERT_NE(page->FocusedControl(), nullptr);
        EXPECT_EQ(page->FocusedControl()->name, "one");
        window.activateWindow();
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(page->FocusedControl()->name, "two");
        QTest::keyClick(&window, Qt::Key_Down);
        EXPECT_EQ(page->FocusedControl()->name, "one") << "wraps to the first";
        QTest::keyClick(&window, Qt::Key_Up);
        EXPECT_EQ(page->FocusedControl()->name, "two") << "wraps to the last";
        // Ctrl+Down scrolls the view instead.
        QTest::keyClick(&window, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(view->ScrollPosition(), CTovikPage::kScrollStep);
        EXPECT_EQ(page->FocusedControl()->name, "two");

        window.close();
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_FALSE(CTovikPage::EngineRunning());
}

}  // namespace
