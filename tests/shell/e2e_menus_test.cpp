// Menus and messages in the running browser against the reference page server: the demo's main
// menu chosen by its keys and by the mouse, and the server's own error pages (a page it cannot
// find, a page source that does not compile, an update it asks for) shown with their text.

#include "e2efixture.h"

namespace {

class MenusEndToEnd : public EndToEnd {
  protected:
    // Types a key into whatever has the focus, as the operator would.
    void Type(Qt::Key key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key);
    }
    // Runs until the error dialog was asked (answered with Close, queued before the request went:
    // the dialog may come while the test still reads the server's log).
    const AskedDialog* ErrorDialog(std::size_t before) {
        if (!WaitForDialogs(before + 1)) {
            ADD_FAILURE() << "no error dialog";
            return nullptr;
        }
        EXPECT_EQ(asked.back().type, "comm::CDlgErrMessage");
        return &asked.back();
    }
};

TEST_F(MenusEndToEnd, TheDemoMenuIsChosenByItsKeysAndByTheMouse) {
    ServeDemo();
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("signin"));
    window->activateWindow();
    const struct {
        Qt::Key key;  // Qt::Key_unknown: a click on the entry instead
        int entry;
        const char* link;
    } cases[] = {
        {Qt::Key_1, 1, "stockcount"}, {Qt::Key_2, 2, "results"},          {Qt::Key_3, 3, "shift"},
        {Qt::Key_4, 4, "signin"},     {Qt::Key_unknown, 1, "stockcount"}, {Qt::Key_unknown, 2, "results"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.key == Qt::Key_unknown ? " by the mouse" : " by its key"));
        Navigate("menu");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("menu"));
        CTovikPage* menu = CTovikPage::Current();
        ASSERT_NE(menu->menu, nullptr);
        ASSERT_NE(MenuEntry(c.entry), nullptr);
        EXPECT_TRUE(MenuEntry(c.entry)->WindowText().rfind(std::to_string(c.entry) + ".", 0) == 0)
            << MenuEntry(c.entry)->WindowText();
        if (c.key == Qt::Key_unknown)
            PressEntry(c.entry);
        else
            Type(c.key);
        EXPECT_EQ(server.NextRequest()["link"].toString().section('?', 0, 0), c.link)
            << server.lastLine.toStdString();
        ASSERT_TRUE(WaitUntil([&] {
            CTovikPage* page = CTovikPage::Current();
            return page && page != menu && page->name == c.link;
        }));
    }
    EXPECT_TRUE(asked.empty());
}

// Each error page arrives while a page is on show: that page stays, and the error dialog says
// what the server said.
TEST_F(MenusEndToEnd, TheServersErrorPagesShowTheirText) {
    server.Write("broken.xml", "<page name=\"broken\">\n  <txt/>\n</page>\n");
    server.Write("update.xml",
                 "<page name=\"update\">\n  <message text=\"update=9.9_9.9;port=2100;\"/>\n</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const struct {
        const char* link;
        std::uint32_t code;
        const char* text;  // a part of what the dialog shows
    } cases[] = {
        {"nosuch", 0x10701, "Page not found: nosuch"},
        {"broken", 0x10701, "broken.xml:2:"},
        {"update", 0x400000, "Updating is not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        CTovikPage* start = CTovikPage::Current();
        const std::size_t before = asked.size();
        answers.push_back(comm::CDlgErrMessage::kClose);
        Navigate(c.link);
        server.NextRequest();
        const AskedDialog* dialog = ErrorDialog(before);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->code, c.code);
        EXPECT_TRUE(dialog->shown.contains(QString::fromUtf8(c.text))) << dialog->shown.toStdString();
        EXPECT_EQ(CTovikPage::Current(), start);
        EXPECT_TRUE(start->Shown());
    }
}

// Even the first page: a start page the server does not have is reported, not left as an empty
// window.
TEST_F(MenusEndToEnd, AMissingStartPageIsReportedWithItsName) {
    server.Write("index", "nowhere\n");
    server.Start();
    answers.push_back(comm::CDlgErrMessage::kClose);
    StartBrowser();
    server.NextRequest();
    const AskedDialog* dialog = ErrorDialog(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->code, 0x10701u);
    EXPECT_TRUE(dialog->shown.contains("Page not found: nowhere")) << dialog->shown.toStdString();
    EXPECT_EQ(CTovikPage::Current(), nullptr);
}

// Hints through the device library: the one no input waits for sounds when the page is shown, with
// its file from the cache folder; the input's own sounds when an entry completes.
TEST_F(MenusEndToEnd, HintsSoundAtPageStartAndWhenTheirInputCompletes) {
    server.Write("hints.xml",
                 "<page name=\"hints\">\n"
                 "  <input name=\"qty\" col=\"2\" row=\"3\" width=\"6\" hint=\"done\"/>\n"
                 "  <hint name=\"done\" signal=\"1\" on=\"1\" repeat=\"1\"/>\n"
                 "  <hint name=\"start\" signal=\"16\" on=\"1\" repeat=\"1\" sound=\"start.wav\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->activateWindow();
    fakeperix::Control device(window->DeviceModule());
    ASSERT_TRUE(device.valid());
    auto played = [&] {
        std::vector<std::string> out;
        for (const std::string& call : device.Calls())
            if (call.rfind("Hard_HintAction/signal", 0) == 0) out.push_back(call);
        return out;
    };
    device.Reset();
    Navigate("hints");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("hints"));
    // Sounds are found in the data folder, the cache folder's parent.
    std::string dataFolder = SharedData::Instance()->CacheFolder();
    dataFolder.erase(dataFolder.rfind('/', dataFolder.size() - 2) + 1);
    const std::string startSound = "Hard_HintAction/signal 16 " + dataFolder + "start.wav";
    ASSERT_TRUE(WaitUntil([&] { return !played().empty(); }));
    EXPECT_EQ(played(), std::vector<std::string>{startSound});

    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClicks(target, "5");
    QTest::keyClick(target, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return played().size() == 2; }));
    EXPECT_EQ(played()[1], "Hard_HintAction/signal 1 ");
    EXPECT_TRUE(asked.empty());
}

}  // namespace
