// Batch mode's pages and files: the batch menu of cached pages, the local name of a download and
// a download from the reference page server stored in the cache folder and opened.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <fstream>

#include "../controls/controltestsupport.h"
#include "comm/batchhandler.h"
#include "comm/servercommunication.h"
#include "controls/controlbutton.h"
#include "controls/controlselect.h"
#include "controls/controlsubxml.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "reader/pagesource.h"

namespace {

// Records the cached pages that would be opened.
class RecordingHooks : public PageHooks {
  public:
    // Each call appends the path in order, so a test can tell which cached page the handler chose
    // to open in place of building a menu.
    void OpenCachedPage(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

// Each test gets a Cache folder under the temporary directory, a handler of the main dialog's
// messages that copies every shown page, recording hooks, and a started server link. The handler's
// shell only records the files it opens and the warnings it raises.
class BatchHandlerTest : public controltest::ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        // The trailing slash lets tests append a bare file name. The handler gets the same string
        // as its cache folder, so paths it reports can be compared with cache + name.
        cache = dir.path().toStdString() + "/Cache/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cache)));
        // Pages shown are kept by name and button captions, then released.
        platform::AttachMessageHandler(
            &mainDialog,
            [this](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
                // A pool refill is answered by ControlFactory::Fill with w and l cast to int. Any
                // other message except UM_SHOW_PAGE returns 0 unhandled.
                if (msg == platform::UM_FILL_POOL)
                    return static_cast<platform::LRESULT>(
                        ControlFactory::Fill(nullptr, static_cast<int>(w), static_cast<int>(l)));
                if (msg != platform::UM_SHOW_PAGE) return 0;
                // For a shown page, l carries the page pointer. Its name, kind, button captions
                // and option captions are copied into a Shown, and the page is then released here,
                // so tests only ever read the copies.
                auto* page = reinterpret_cast<CTovikPage*>(l);
                Shown shown{page->name, {}, page->kind, {}};
                std::vector<CControl*> controls = page->Added();
                // The loop uses an index rather than an iterator because the controls of a
                // holder's inner page are appended while looping. push_back may reallocate, and
                // the growing size also lets appended controls be visited, which flattens nested
                // holders.
                for (std::size_t i = 0; i < controls.size(); ++i) {
                    // A dialog page's controls are on its holder's inner page.
                    if (auto* holder = dynamic_cast<CControlSubxml*>(controls[i]))
                        if (CTovikPage* inner = holder->Inner())
                            for (CControl* control : inner->Added()) controls.push_back(control);
                    if (auto* button = dynamic_cast<CControlButton*>(controls[i]))
                        shown.buttons.push_back(button->caption.toStdString() + "|" + button->url);
                    if (auto* list = dynamic_cast<CControlSelect*>(controls[i]))
                        for (const CControlSelect::Option& option : list->options)
                            shown.entries.push_back(option.caption.toStdString() + "|" + option.value);
                }
                this->shown.push_back(shown);
                CTovikPage::Release(page);
                // Returning 1 tells the sender the page was taken.
                return 1;
            });
        PageHooks::Install(&hooks);
        config.values["Connect_Timeout"] = "2";
        config.values["Connect_Retry"] = "1";
        config.values["ReceiveTimeout"] = "5";
        link = std::make_unique<ServerCommunication>(&config);
        // Start must return 0; any other value fails setup before a handler is built.
        ASSERT_EQ(link->Start(), 0u);
        CBatchHandler::Shell shell;
        shell.window = &mainDialog;
        shell.link = link.get();
        shell.cacheFolder = cache;
        // The opener records the path and reports success, so a finished download counts as opened
        // without launching anything.
        shell.openFile = [this](const std::string& path) {
            openedFiles.push_back(path);
            return true;
        };
        shell.warn = [this](const QString&, const QString& text) { warnings.push_back(text.toStdString()); };
        handler = std::make_unique<CBatchHandler>(shell);
    }
    // The handler is destroyed first because its shell was given link.get() and the main dialog.
    // The link is stopped only after that, and the hooks are uninstalled before the environment
    // goes.
    void TearDown() override {
        handler.reset();
        link->Stop();
        PageHooks::Install(nullptr);
        ControlEnvironment::TearDown();
    }
    void WriteFile(const std::string& path, const std::string& bytes) {
        // Binary mode writes "\r\n" in page text exactly as given.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // Settle pumps events in short slices until done() holds or 30 seconds pass. It never fails by
    // itself; the assertions that follow catch a timeout.
    void Settle(const std::function<bool()>& done) {
        QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }

    struct Shown {
        std::string name;
        std::vector<std::string> buttons;
        std::uint8_t kind = 0;
        std::vector<std::string> entries;  // of a list selection: "caption|link"
    };
    std::string cache;
    RecordingHooks hooks;
    std::vector<Shown> shown;
    std::vector<std::string> openedFiles, warnings;
    std::unique_ptr<ServerCommunication> link;
    std::unique_ptr<CBatchHandler> handler;
};

TEST_F(BatchHandlerTest, TheMenuListsAtMostTenCachedPagesByTitle) {
    for (int i = 0; i < 11; ++i)
        WriteFile(cache + "p" + std::to_string(i) + ".hap", "Page " + std::to_string(i) + "\r\nrest");
    // This page and the folder named like a page both stay out of the menu, so only the eleven
    // "Page n" files compete for the ten places.
    WriteFile(cache + "notitle.hap", std::string(40, 'x'));  // no line end in its first 29 bytes
    QDir().mkpath(QString::fromStdString(cache + "folder.hap"));
    handler->OpenBatchMenu(false, nullptr);
    // The menu arrives as a posted UM_SHOW_PAGE, so the events must be pumped before anything is
    // shown.
    Settle([&] { return !shown.empty(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, CBatchHandler::kMenuPage);
    ASSERT_EQ(shown[0].entries.size(), 10u);
    for (const std::string& b : shown[0].entries) {
        const std::string title = b.substr(0, b.find('|'));
        const std::string link = b.substr(b.find('|') + 1);
        EXPECT_EQ(title.rfind("Page ", 0), 0u) << b;
        EXPECT_EQ(link, "file://p" + title.substr(5)) << "each item opens its own page";
    }
    EXPECT_TRUE(handler->Active());
}

// With true and a current page, the only cached page is opened through the hooks. With true and no
// current page, the menu is shown. A cached batchmenu.hap is opened even with false.
TEST_F(BatchHandlerTest, AMenuPageOrASingleCachedPageOpensAtOnce) {
    WriteFile(cache + "count.hap", "count\r\n");
    CTovikPage* current = CTovikPage::NewPage();
    current->name = "start";
    handler->OpenBatchMenu(true, current);
    ASSERT_EQ(hooks.opened, std::vector<std::string>{cache + "count.hap"});
    handler->OpenBatchMenu(true, nullptr);  // no page to stand in for: the menu
    Settle([&] { return !shown.empty(); });
    ASSERT_EQ(shown.size(), 1u);

    // A cached page named batchmenu.hap is opened in place of building the menu.
    WriteFile(cache + "batchmenu.hap", "menu\r\n");
    handler->OpenBatchMenu(false, current);
    EXPECT_EQ(hooks.opened.back(), cache + "batchmenu.hap");
    // The test made current with NewPage, so it releases it.
    CTovikPage::Release(current);
}

// Each source is compiled to a page stream and written as p.hap, then read back by PageTitle.
TEST_F(BatchHandlerTest, TheMenuTitleIsThePagesNoteElseItsTitleTextElseItsName) {
    struct Case {
        const char* source;
        std::string title;
    };
    const Case cases[] = {
        {"<page name=\"a\" note=\"Receiving\"><text name=\"title\" col=\"1\" row=\"1\" "
         "text=\"Other\"/></page>",
         "Receiving"},
        {"<page name=\"b\"><text col=\"1\" row=\"1\" text=\"x\"/>"
         "<text name=\"title\" col=\"1\" row=\"2\" text=\"Stock count\"/></page>",
         "Stock count"},
        {"<page name=\"c\"><text col=\"1\" row=\"1\" text=\"x\"/></page>", "c"},
    };
    for (const Case& c : cases) {
        std::string stream;
        PageSourceError error;
        ASSERT_TRUE(CompilePageSource(c.source, "p.xml", 65001, &stream, &error)) << error.message;
        WriteFile(cache + "p.hap", stream);
        // In the second case the first text has no name, so the one named "title" wins and gives
        // "Stock count". In the third no text is named "title", so the page name "c" is used.
        EXPECT_EQ(CBatchHandler::PageTitle(cache + "p.hap"), c.title) << c.source;
    }
}

// Two records are appended to the handler's own batch file, then the pending notice is shown.
TEST_F(BatchHandlerTest, ThePendingNoticeIsASmallDialogAndTheStatusBarCountsWhatWaits) {
    ASSERT_TRUE(
        batch::BatchFile::Append(handler->FilePath(), "count", "results?item=A1&_bk=k1&_si=T&_bi=101112"));
    ASSERT_TRUE(
        batch::BatchFile::Append(handler->FilePath(), "count", "results?item=A2&_bk=k2&_si=T&_bi=101112"));
    handler->ShowPendingBatch();
    Settle([&] { return !shown.empty(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, CTovikPage::kDialog);
    // Both buttons carry an empty URL after the bar.
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Upload data|", "Batch mode|"}));
    EXPECT_EQ(CBatchHandler::WaitingText(2, 0), QStringLiteral("2 batch records waiting"));
    EXPECT_EQ(CBatchHandler::WaitingText(1, 3), QStringLiteral("1 batch record waiting, 3 set aside"));
    // Nothing waiting and nothing set aside gives no text at all.
    EXPECT_TRUE(CBatchHandler::WaitingText(0, 0).isEmpty());
    // The summary keeps the page name and the values "item" and "q", drops "_form" and the
    // underscore system values, and shows the _bi value "101112" as "(10:11)".
    EXPECT_EQ(CBatchHandler::RecordSummary("results?_form=counts&item=A1&q=3&_bk=k1&_si=T&_ui=u&_bi=101112"),
              "results item=A1 q=3 (10:11)");
}

// Only the last segment after "url=", with a slash or backslash as separator, is kept, and it is
// cut at '?' or '&'. An empty name, "..", a percent escape, a space or a 260-character name yields
// "".
TEST(BatchDownloadName, OnlyABareFileNameIsKept) {
    struct Case {
        std::string request, name;
    };
    const Case cases[] = {
        {"get?url=files/a/b/report.pdf?v=2", "report.pdf"},
        {"get?url=files\\a\\list_1-2.csv&x=1", "list_1-2.csv"},
        {"docs/manual.txt", "manual.txt"},
        {"get?url=files/a/", ""},
        {"get?url=files/..", ""},
        {"get?url=files/re%2Fport.pdf", ""},
        {"get?url=files/r e.pdf", ""},
        {"get?url=files/" + std::string(260, 'a'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CBatchHandler::DownloadName(c.request), c.name) << c.request;
}

// PAGESERVER_PATH is started on port 0 with a temporary root holding data/files/a/b/report.txt.
// The port it printed is read from the first line of its output.
TEST_F(BatchHandlerTest, ADownloadLandsInTheCacheUnderItsBareNameAndOpens) {
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/data/files/a/b");
    const std::string content = "line 1\nline 2\n";
    WriteFile(root.path().toStdString() + "/data/files/a/b/report.txt", content);
    QProcess server;
    server.setProgram(PAGESERVER_PATH);
    server.setArguments({"--root", root.path(), "--port", "0", "--log", root.path() + "/log.jsonl"});
    server.start();
    ASSERT_TRUE(server.waitForStarted(10000));
    // The loop waits until a whole line is readable or a read times out.
    while (!server.canReadLine() && server.waitForReadyRead(10000)) {
    }
    // The trimmed text after the last ':' of that first line is taken as the port. A line with no
    // number there gives 0, which fails the next assertion.
    const int port = QString::fromUtf8(server.readLine()).trimmed().section(':', -1).toInt();
    ASSERT_GT(port, 0);
    link->SetServer("127.0.0.1", static_cast<std::uint16_t>(port));

    // "?v=2" is cut from the name, so the file lands as report.txt.
    handler->Download("files/a/b/report.txt?v=2");
    Settle([&] { return !openedFiles.empty() || !warnings.empty(); });
    // The message after << is evaluated only when the expectation fails, that is when warnings is
    // not empty, so front() is never called on an empty vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(openedFiles, std::vector<std::string>{cache + "report.txt"});
    std::ifstream in(cache + "report.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    // Only report.txt may be listed, so the download must leave no partial or temporary file in
    // the cache.
    EXPECT_EQ(QDir(QString::fromStdString(cache)).entryList(QDir::Files), QStringList{"report.txt"})
        << "no temporary file is left";

    // The warning is checked without Settle: a name with a space is refused before anything is
    // sent.
    handler->Download("files/a/b/r e.txt");
    ASSERT_EQ(warnings.size(), 1u) << "a name that is not bare is refused with a message";
    // The server runs until killed.
    server.kill();
    server.waitForFinished(5000);
}

}  // namespace
