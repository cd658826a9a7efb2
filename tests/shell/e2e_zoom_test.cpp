// The window's zoom and scroll bars through the real main window against the page server: a page
// wider than the window scrolls across, Ctrl+plus / Ctrl+minus / Ctrl+0 scale the page on show
// without losing what was typed, and "fit" fills the window with the demo's stock count.

#include "shell/e2efixture.h"
#include "shell/pagezoom.h"

namespace {

class ZoomEndToEnd : public EndToEnd {
  protected:
    CTovikBrowserView* MainView() const { return window ? window->View(0) : nullptr; }
    static CControlInput* Input(const std::string& name) { return dynamic_cast<CControlInput*>(Named(name)); }
    void CtrlKey(Qt::Key key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, Qt::ControlModifier);
    }
};

}  // namespace

TEST(ZoomSetting, ReadsFitOrAPercentage) {
    const struct {
        const char* text;
        bool fit;
        int percent;
    } cases[] = {
        {"fit", true, 100}, {" Fit ", true, 100}, {"150", false, 150}, {"150%", false, 150},
        {"", false, 100},   {"49", false, 100},   {"401", false, 100}, {"big", false, 100},
    };
    for (const auto& c : cases) {
        const shell::ZoomSetting setting = shell::ParseZoomSetting(c.text);
        EXPECT_EQ(setting.fit, c.fit) << c.text;
        EXPECT_EQ(setting.percent, c.percent) << c.text;
    }
    EXPECT_EQ(shell::FitZoom(QSize(600, 400), QSize(1024, 700)), 170);
    EXPECT_EQ(shell::FitZoom(QSize(600, 400), QSize(300, 200)), 50);
    EXPECT_EQ(shell::FitZoom(QSize(600, 400), QSize(100, 100)), shell::kMinZoom);
    EXPECT_EQ(shell::FitZoom(QSize(60, 40), QSize(1024, 700)), shell::kMaxZoom);
    EXPECT_EQ(shell::ZoomStep(100, true), 110);
    EXPECT_EQ(shell::ZoomStep(100, false), 90);
    EXPECT_EQ(shell::ZoomStep(400, true), 400);
}

TEST_F(ZoomEndToEnd, AWidePageScrollsAcrossAndZoomKeysScaleIt) {
    server.Write("index", "wide\n");
    server.Write("wide.xml",
                 "<page name=\"wide\" background=\"#FFFFFF\">\n"
                 "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Wide\"/>\n"
                 "  <input name=\"qty\" col=\"2\" row=\"3\" width=\"6\"/>\n"
                 "  <text name=\"far\" col=\"70\" row=\"3\" text=\"Far right\"/>\n"
                 "  <button name=\"low\" col=\"2\" row=\"40\" width=\"8\" caption=\"Low\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("wide"));
    window->showNormal();
    window->resize(400, 300);
    CTovikBrowserView* view = MainView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->HorizontalBarShown() && view->ScrollBarShown(); }));

    // The far right of the page can be reached.
    QWidget* far = Named("far")->GetHwnd();
    view->ScrollAcrossTo(100000);
    const QPoint farInView = far->mapTo(view, QPoint(far->width(), 0));
    EXPECT_LE(farInView.x(), view->Viewport().width());
    EXPECT_GT(farInView.x(), 0);
    view->ScrollAcrossTo(0);

    CControlInput* qty = Input("qty");
    ASSERT_NE(qty, nullptr);
    qty->GetHwnd()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "12");
    ASSERT_EQ(qty->EditText(), "12");
    const int width = qty->GetHwnd()->width();
    const int fontSize = qty->GetHwnd()->font().pixelSize();

    CtrlKey(Qt::Key_Plus);
    EXPECT_EQ(window->ZoomPercent(), 110);
    EXPECT_GT(qty->GetHwnd()->width(), width);
    EXPECT_GT(qty->GetHwnd()->font().pixelSize(), fontSize);
    EXPECT_EQ(qty->EditText(), "12") << "what was typed stays";
    CtrlKey(Qt::Key_Minus);
    CtrlKey(Qt::Key_Minus);
    EXPECT_EQ(window->ZoomPercent(), 90);
    EXPECT_LT(qty->GetHwnd()->width(), width);
    CtrlKey(Qt::Key_0);
    EXPECT_EQ(window->ZoomPercent(), 100);
    EXPECT_EQ(qty->GetHwnd()->width(), width);
    EXPECT_EQ(qty->EditText(), "12");
    EXPECT_EQ(CTovikPage::Current()->name, "wide");
}

// "fit": the stock count fills the window without scroll bars, smaller than its own size in
// 1024 x 768 (it is some 1270 pixels wide here), larger on a large screen, and follows the window;
// the focused input wears its focus frame.
TEST_F(ZoomEndToEnd, FitFillsTheWindowWithTheStockCount) {
    configure = [](Config& config) { config.SetText(cfg::Page_zoom, "fit"); };
    OpenDemoPage("stockcount");
    CTovikBrowserView* shown = MainView();
    ASSERT_NE(shown, nullptr);
    // Fitted as soon as the page is on show, without a change of the window.
    EXPECT_TRUE(WaitUntil([&] { return window->ZoomPercent() != 100; }, 10000))
        << shown->ContentWidth() << "x" << shown->ContentHeight() << " in " << shown->width() << "x"
        << shown->height();
    window->showNormal();
    window->setGeometry(0, 0, 1024, 768);
    CTovikBrowserView* view = MainView();
    ASSERT_NE(view, nullptr);
    auto fitted = [&] {
        return view->ContentWidth() <= view->width() && view->ContentHeight() <= view->height() &&
               (view->ContentWidth() * 10 >= view->width() * 8 ||
                view->ContentHeight() * 10 >= view->height() * 8);
    };
    ASSERT_TRUE(WaitUntil([&] { return window->ZoomPercent() < 100 && fitted(); }))
        << window->ZoomPercent() << "% " << view->ContentWidth() << "x" << view->ContentHeight() << " in "
        << view->width() << "x" << view->height();
    EXPECT_TRUE(window->ZoomFits());
    EXPECT_FALSE(view->ScrollBarShown());
    EXPECT_FALSE(view->HorizontalBarShown());
    const int small = window->ZoomPercent();

    // The focused field shows a frame in the page's text colour; the other field does not.
    CControlInput* item = Input("item");
    CControlInput* quantity = Input("quantity");
    ASSERT_TRUE(item && quantity);
    item->GetHwnd()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return CTovikPage::Current()->FocusedControl() == item; }));
    QApplication::processEvents();
    auto top = [](CControlInput* input) {
        const QImage image = input->GetHwnd()->grab().toImage();
        return QColor(image.pixel(image.width() / 2, 1));
    };
    EXPECT_EQ(top(item), QColor(0x1A, 0x1A, 0x1A));
    EXPECT_NE(top(quantity), QColor(0x1A, 0x1A, 0x1A));

    window->setGeometry(0, 0, 2048, 1536);
    ASSERT_TRUE(WaitUntil([&] { return window->ZoomPercent() > 100 && fitted(); }))
        << window->ZoomPercent() << "% after " << small << "%";
    EXPECT_EQ(Input("item")->EditText(), item->EditText());
}

// A served page that does not compile: the error dialog shows the compiler's whole detail (file,
// line, column, what is wrong), not its first 100 bytes.
TEST_F(ZoomEndToEnd, APageThatDoesNotCompileShowsTheWholeDetail) {
    const std::string name = "inputfieldwithaverylongmistypedname" + std::string(80, 'x');
    server.Write("broken.xml", "<page name=\"broken\">\n  <text col=\"2\" row=\"1\" text=\"a\"/>\n  <" +
                                   name + " col=\"2\"/>\n</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    answers.push_back(comm::CDlgErrMessage::kClose);
    Navigate("broken");
    server.NextRequest();
    ASSERT_TRUE(WaitForDialogs(1));
    const AskedDialog& dialog = asked.back();
    EXPECT_EQ(dialog.code, 0x10701u);
    const std::string shown = dialog.shown.toStdString();
    EXPECT_NE(shown.find("broken.xml:3:3: unknown element <" + name + ">"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<group>, <sql>"), std::string::npos) << shown;
}
