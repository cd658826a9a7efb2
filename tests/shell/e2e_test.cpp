// The browser in-process against the reference page server run as a program: the start request
// with its system variables, page switches, and replies that cannot be read.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "comm/dlgerrmessage.h"
#include "comm/dlgsettings.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "page/controlfactory.h"
#include "page/tovikpage.h"
#include "reader/tovikparser.h"
#include "shell/commpolicy.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"
#include "shell/tovikshellparts.h"
#include "support/browserrun.h"
#include "support/pagestreams.h"

namespace {

using browserrun::kWaitMs;

// A modal dialog the browser asked, as the user would have seen it.
struct AskedDialog {
    std::string type;  // class name, e.g. "comm::CDlgErrMessage"
    QString title;
    // The error dialog's settings; zero and false for other dialogs.
    std::uint32_t code = 0;
    QString text;   // the text given instead of a code
    QString shown;  // what the message box holds
    bool retry = false, close = false, setServer = false, batchMode = false;
    int answer = -1;  // what the test answered
};

// The reference page server run as a program over a folder of pages. Its log is read while the
// browser keeps running, so a test can wait for a request without stopping the window thread.
class PageServer {
  public:
    PageServer() { EXPECT_TRUE(root_.isValid()); }
    ~PageServer() { Stop(); }

    QString Root() const { return root_.path(); }
    int Port() const { return port_; }
    bool Running() const { return static_cast<bool>(process_); }

    // Writes a file into the root (a page source, a page stream, "index").
    void Write(const QString& name, const std::string& bytes) {
        const QString path = root_.path() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // Starts on `port`; 0: the port it had before, or a free one the first time.
    void Start(int port = 0) {
        ASSERT_FALSE(process_) << "the server is already running";
        if (port == 0) port = port_;
        process_ = std::make_unique<QProcess>();
        process_->setProgram(PAGESERVER_PATH);
        process_->setArguments({"--root", root_.path(), "--port", QString::number(port)});
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start();
        ASSERT_TRUE(process_->waitForStarted(10000));
        QDeadlineTimer deadline(kWaitMs);
        while (!process_->canReadLine() && !deadline.hasExpired() && process_->state() == QProcess::Running)
            process_->waitForReadyRead(100);
        const QString first = QString::fromUtf8(process_->readLine()).trimmed();
        ASSERT_TRUE(first.startsWith("listening on 127.0.0.1:")) << "server said: " << first.toStdString();
        port_ = first.section(':', -1).toInt();
        ASSERT_GT(port_, 0);
        if (port) {
            ASSERT_EQ(port_, port);
        }
    }

    // Ends the server as a crash would: no goodbye to the browser; log lines not read are lost.
    // The port stays known, and nothing listens on it until Start.
    void Stop() {
        if (!process_) return;
        process_->kill();
        process_->waitForFinished(10000);
        process_.reset();
    }

    void Restart() {
        Stop();
        Start(port_);
    }

    // The log line of the next request, read while the event loop runs; empty when none came in
    // time. `lastLine` keeps the line as the server wrote it.
    QJsonObject NextRequest(int timeoutMs = kWaitMs) {
        if (!process_) {
            ADD_FAILURE() << "no server is running";
            return {};
        }
        QDeadlineTimer deadline(timeoutMs);
        while (!process_->canReadLine() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process_->waitForReadyRead(10);
        }
        if (!process_->canReadLine()) {
            ADD_FAILURE() << "the server logged no request";
            return {};
        }
        lastLine = process_->readLine();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lastLine, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << lastLine.toStdString();
        return doc.object();
    }

    // A request's parameters as text pairs.
    static std::map<std::string, std::string> Params(const QJsonObject& log) {
        std::map<std::string, std::string> out;
        const QJsonObject params = log["params"].toObject();
        for (auto it = params.begin(); it != params.end(); ++it)
            out[it.key().toStdString()] = it.value().toString().toStdString();
        return out;
    }

    QByteArray lastLine;

  private:
    QTemporaryDir root_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

// The browser, its settings and its page server. Each test is one run of the program.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.Valid());
        server.Write("index", "start\n");
        server.Write(
            "start.xml",
            "<page name=\"start\" background=\"#FFFFFF\">\n"
            "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Start\"/>\n"
            "  <button name=\"next\" col=\"2\" row=\"3\" width=\"8\" caption=\"Next\" link=\"page2\"/>\n"
            "</page>\n");
        server.Write(
            "page2.xml",
            "<page name=\"page2\" background=\"#FFFFFF\">\n"
            "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Second\"/>\n"
            "  <button name=\"back\" col=\"2\" row=\"3\" width=\"8\" caption=\"Back\" link=\"start\"/>\n"
            "</page>\n");
        parts.runDialog = [this](QDialog& dialog) { return Answer(dialog); };
    }

    void TearDown() override {
        CloseBrowser();
        server.Stop();
    }

    // ---- The browser ----

    // The settings every run starts from: this server, failures that come fast, a fixed identity.
    // `configure` may change them further (alternate servers, error page, ...).
    void WriteSettings() {
        ASSERT_TRUE(home.WriteSettings([this](Config& config) {
            config.SetText(cfg::ServerAddress, "127.0.0.1");
            config.SetNumber(cfg::ServerPort, server.Port());
            config.SetNumber(cfg::Connect_Timeout, 1);
            config.SetNumber(cfg::Connect_Retry, 1);
            config.SetNumber(cfg::ReceiveTimeout, 3);
            config.SetText(cfg::_si, "E2E#7");
            config.SetText(cfg::_ui, "10.9.8.7");
            config.SetText(cfg::_cp, "65001");
            if (configure) configure(config);
        }));
    }

    // Starts the program: settings, then the main window with the fake device library. The start
    // parameters travel as on a real command line ("-arg"), since they are not kept in the settings.
    void StartBrowser() {
        ASSERT_FALSE(window) << "the browser is already running";
        WriteSettings();
        window = browserrun::StartWindow(browserrun::WindowOptions(home, parts, arguments), parts);
    }

    void CloseBrowser() {
        if (!window) return;
        window->close();
        EXPECT_FALSE(window->isVisible()) << "the browser did not close";
        window.reset();
        parts.SetWindow(nullptr);
        EXPECT_FALSE(CTovikPage::EngineRunning());
    }

    // Runs the browser until `done` holds; false when the time ran out or the window closed.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
        browserrun::WaitUntil([&] { return done() || !window || !window->isVisible(); }, timeoutMs);
        return done();
    }

    // Runs the browser until the page on show has this name.
    bool WaitForPage(const std::string& name, int timeoutMs = kWaitMs) {
        return WaitUntil(
            [&] {
                CTovikPage* page = CTovikPage::Current();
                return page && page->name == name && window->StartupDone();
            },
            timeoutMs);
    }

    // Runs the browser until `count` dialogs were asked in all.
    bool WaitForDialogs(std::size_t count, int timeoutMs = kWaitMs) {
        return WaitUntil([&] { return asked.size() >= count; }, timeoutMs);
    }

    // Navigates from the page on show, as a link of that page would (window thread).
    void Navigate(const std::string& target) {
        CTovikPage* page = CTovikPage::Current();
        ASSERT_NE(page, nullptr) << "no page to navigate from";
        page->Goto(target);
    }

    // Each modal dialog takes the next scripted answer; without one it fails the test and closes.
    int Answer(QDialog& dialog) {
        AskedDialog record;
        record.type = dialog.metaObject()->className();
        record.title = dialog.windowTitle();
        if (auto* error = qobject_cast<comm::CDlgErrMessage*>(&dialog)) {
            record.code = error->code;
            record.text = error->text;
            record.shown = error->message ? error->message->toPlainText() : QString();
            record.retry = error->showRetry;
            record.close = error->showClose;
            record.setServer = error->showSetServer;
            record.batchMode = error->showBatchMode;
        }
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected dialog " << record.type << " " << std::hex << record.code << " "
                          << record.shown.toStdString();
            record.answer = comm::CDlgErrMessage::kClose;
        } else {
            record.answer = answers.front();
            answers.pop_front();
        }
        asked.push_back(record);
        if (whileAsked) whileAsked(asked.back());
        return record.answer;
    }

    PageServer server;
    browserrun::BrowserHome home;
    std::vector<std::string> arguments{"-arg", "tag=e2e"};
    std::function<void(Config&)> configure;

    CTovikShellParts parts;
    std::unique_ptr<CTovikBrowserDlg> window;
    std::deque<int> answers;
    std::vector<AskedDialog> asked;
    // Runs while a dialog is open, before its answer goes back (e.g. bring the server up, then
    // answer Retry).
    std::function<void(const AskedDialog&)> whileAsked;
};

TEST_F(EndToEnd, StartRequestCarriesTheSystemVariablesAndTheStartParameters) {
    server.Start();
    StartBrowser();
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["type"].toInt(), 1);
    EXPECT_EQ(log["link"].toString(), "") << "the start request names no page: the server's index does";
    EXPECT_EQ(log["served"].toString(), "start.xml");
    const std::map<std::string, std::string> expected = {
        {"_si", "E2E#7"}, {"_cv", "0.5.76_fake"}, {"_cp", "65001"}, {"_ui", "10.9.8.7"},
        {"_gi", ""},      {"_ri", "1"},           {"_cl", "r"},     {"tag", "e2e"},
    };
    EXPECT_EQ(PageServer::Params(log), expected) << server.lastLine.toStdString();
    // In the order the server reads them: the system variables, then the start parameters.
    const QByteArray line = server.lastLine;
    int at = -1;
    for (const char* key :
         {"\"_si\"", "\"_cv\"", "\"_cp\"", "\"_ui\"", "\"_gi\"", "\"_ri\"", "\"_cl\"", "\"tag\""}) {
        const int next = line.indexOf(key);
        EXPECT_GT(next, at) << key << " out of order in " << line.toStdString();
        at = next;
    }

    ASSERT_TRUE(WaitForPage("start"));
    CTovikPage* page = CTovikPage::Current();
    EXPECT_EQ(window->View(0)->Page(), page->Canvas());
    ASSERT_EQ(page->texts.size(), 1u);
    EXPECT_TRUE(page->texts[0]->GetHwnd()->isVisible());
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, PageSwitchesAdvanceTheRequestIndexAndReleaseTheOldPage) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const int inUse = CTovikPage::PagesInUse();

    const std::string route[] = {"page2", "start", "page2", "start", "page2"};
    unsigned index = 2;
    for (const std::string& target : route) {
        SCOPED_TRACE("to " + target + ", request " + std::to_string(index));
        CTovikPage* before = CTovikPage::Current();
        Navigate(target);
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["link"].toString().toStdString(), target);
        // Later requests carry the identity and the index only: no version, no start parameters.
        const std::map<std::string, std::string> expected = {
            {"_si", "E2E#7"}, {"_ui", "10.9.8.7"}, {"_gi", ""}, {"_ri", std::to_string(index)}};
        EXPECT_EQ(PageServer::Params(log), expected) << server.lastLine.toStdString();
        ASSERT_TRUE(WaitForPage(target));
        CTovikPage* page = CTovikPage::Current();
        EXPECT_NE(page, before);
        EXPECT_EQ(window->View(0)->Page(), page->Canvas());
        EXPECT_TRUE(page->texts.at(0)->GetHwnd()->isVisible());
        EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "the page before was not released";
        ++index;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, ServerRestartedOnTheSamePortServesTheNextRequest) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const int port = server.Port();
    server.Restart();
    ASSERT_EQ(server.Port(), port);
    // The link closes its connection after each reply, so the next request simply connects again.
    Navigate("page2");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, UnreadablePageReplyIsReportedAndThePageBeforeStays) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t code;
    };
    pagestreams::Stream afterText = pagestreams::header();
    pagestreams::text(afterText, "read");
    pagestreams::subPage(afterText, "sub");
    pagestreams::text(afterText, "inner");
    const Case cases[] = {
        {"unknown-record", pagestreams::header().type(52).bytes, 0x160312},
        {"no-line-end", "start", 0x160310},
        {"after-controls", afterText.type(13).bytes, 0x160312},
    };
    // The controls of a page the reader gives up go back on the window thread, never the link's.
    std::atomic<int> releasedElsewhere{0};
    QThread* windowThread = QThread::currentThread();
    ControlFactory::SetScriptUnbinder([&](CControl*) {
        if (QThread::currentThread() != windowThread) ++releasedElsewhere;
    });
    struct UnbinderReset {
        ~UnbinderReset() { ControlFactory::SetScriptUnbinder(nullptr); }
    } unbinderReset;
    for (const Case& c : cases) server.Write(QString(c.name) + ".hap", c.bytes);
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    CTovikPage* start = CTovikPage::Current();
    const int inUse = CTovikPage::PagesInUse();

    // A request that failed is not numbered again.
    int lastIndex = 1;
    auto requestIndexOf = [&](const QJsonObject& log) {
        const int index = log["params"].toObject()["_ri"].toString().toInt();
        EXPECT_GT(index, lastIndex) << server.lastLine.toStdString();
        lastIndex = index;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = asked.size();
        answers.push_back(comm::CDlgErrMessage::kClose);
        Navigate(c.name);
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["served"].toString().toStdString(), std::string(c.name) + ".hap");
        requestIndexOf(log);
        ASSERT_TRUE(WaitForDialogs(before + 1)) << "no error dialog was asked";
        const AskedDialog& dialog = asked.back();
        EXPECT_EQ(dialog.type, "comm::CDlgErrMessage");
        EXPECT_EQ(dialog.code, c.code) << std::hex << dialog.code << " " << dialog.shown.toStdString();
        EXPECT_TRUE(dialog.shown.contains(parts.MessageText(c.code))) << dialog.shown.toStdString();
        // The user may try again; without cached pages there is nothing to work on offline.
        EXPECT_TRUE(dialog.retry);
        EXPECT_TRUE(dialog.close);
        EXPECT_FALSE(dialog.batchMode);
        // Closing the dialog leaves the browser as it was.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(CTovikPage::Current(), start);
        EXPECT_EQ(window->View(0)->Page(), start->Canvas());
        EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "the page that failed was not released";
    }
    // And it still goes where it is told.
    Navigate("page2");
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString(), "page2");
    requestIndexOf(log);
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(asked.size(), std::size(cases));
    EXPECT_EQ(releasedElsewhere.load(), 0) << "controls released on the link's thread";
}

// A page with more sub-pages than the pool holds page objects: every sub-page gets a page of its
// own, the page keeps its name and records, and none of its pages is handed out again while it
// is on show.
TEST_F(EndToEnd, PageWithManySubPagesShowsWhole) {
    constexpr int kSubPages = CTovikPage::kPoolSize + 2;
    pagestreams::Stream s = pagestreams::startPage();
    pagestreams::placedText(s, 2, 1, "Many", "title");
    for (int i = 0; i < kSubPages; ++i) {
        pagestreams::subPage(s, "sub" + std::to_string(i));
        pagestreams::text(s, "in" + std::to_string(i));
    }
    s.bytes.replace(0, 5, "many_");  // the page's name
    server.Write("many.hap", s.bytes);
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const int inUse = CTovikPage::PagesInUse();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Navigate("many");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("many_")) << "shown: " << CTovikPage::Current()->name;
        CTovikPage* page = CTovikPage::Current();
        EXPECT_EQ(window->View(0)->Page(), page->Canvas());
        ASSERT_EQ(page->texts.size(), 1u);
        EXPECT_TRUE(page->texts[0]->GetHwnd()->isVisible());
        ASSERT_EQ(static_cast<int>(page->subPages.size()), kSubPages);
        std::set<CTovikPage*> pages = {page};
        for (int i = 0; i < kSubPages; ++i) {
            auto* holder = static_cast<CControlSubxml*>(page->subPages[i]);
            EXPECT_EQ(holder->subName, "sub" + std::to_string(i));
            auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
            ASSERT_NE(inner, nullptr);
            ASSERT_EQ(inner->texts.size(), 1u);
            EXPECT_EQ(inner->texts[0]->name, "in" + std::to_string(i));
            pages.insert(inner);
        }
        EXPECT_EQ(static_cast<int>(pages.size()), kSubPages + 1) << "one page object serves twice";

        Navigate("start");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("start"));
        EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "pages of the page before were kept";
    }
    EXPECT_TRUE(asked.empty());
}

// A page of as many texts as a page may hold shows and is painted on screen, windows and all; one
// more text makes the page too large, reported as such while the page before stays.
TEST_F(EndToEnd, PagesOfManyControls) {
    auto texts = [](const std::string& name, std::size_t count) {
        pagestreams::Stream s = pagestreams::startPage();
        for (std::size_t i = 0; i < count; ++i)
            pagestreams::placedText(s, static_cast<int>(1 + (i % 10) * 9),
                                    static_cast<int>(1 + (i / 10) % 250), "T", "t" + std::to_string(i));
        s.bytes.replace(0, 5, name);
        return s.bytes;
    };
    server.Write("full.hap", texts("full_", CTovikParser::kMaxControls));
    server.Write("over.hap", texts("over_", CTovikParser::kMaxControls + 1));
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->resize(400, 300);

    Navigate("full");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("full_"));
    CTovikPage* page = CTovikPage::Current();
    ASSERT_EQ(page->texts.size(), CTovikParser::kMaxControls);
    // What the window shows, from its backing store: the first text's yellow back.
    QWidget* first = page->texts[0]->GetHwnd();
    ASSERT_TRUE(first->isVisible());
    const QPoint at = first->mapTo(window.get(), QPoint(first->width() - 2, first->height() / 2));
    QImage shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
        return !shot.isNull() && shot.rect().contains(at) && QColor(shot.pixel(at)) == QColor(Qt::yellow);
    })) << "the first text was not painted";

    answers = {comm::CDlgErrMessage::kClose};
    Navigate("over");
    server.NextRequest();
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_EQ(asked[0].code, CTovikParser::kPageTooLarge) << std::hex << asked[0].code;
    EXPECT_EQ(CTovikPage::Current(), page) << "the page before stays";
    EXPECT_EQ(window->View(0)->Page(), page->Canvas());
}

// Requests that name a form are kept by the server, and the pages it serves show them: values
// with "&", "=", "#", blanks and double-byte characters arrive intact and cannot add markup.
TEST_F(EndToEnd, PagesShowWhatEarlierRequestsSent) {
    server.Write("list.xml",
                 "<page name=\"list\" background=\"#FFFFFF\">\n"
                 "  <text name=\"who\" col=\"2\" row=\"1\" text=\"Terminal ${_si}\"/>\n"
                 "  <text name=\"items\" col=\"2\" row=\"2\" width=\"28\"\n"
                 "        text=\"${#each counts mine}[${item}]${#else}none${#end}\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    auto shown = [](const char* name) {
        for (CControl* control : CTovikPage::Current()->texts) {
            auto* text = dynamic_cast<CControlText*>(control);
            if (text && text->name == name) return text->displayText;
        }
        ADD_FAILURE() << "no text " << name;
        return QString();
    };
    const struct {
        std::string target;
        QString item;   // the value the server logged
        QString items;  // what the list shows afterwards
    } steps[] = {
        {"list", "", "none"},
        {"list?_form=counts&item=a%26b%3D%22c%22%20%23d", "a&b=\"c\" #d", "[a&b=\"c\" #d]"},
        {"list?_form=counts&item=%E8%A1%A8%3C%2Ftext%3E", QString::fromUtf8("\xE8\xA1\xA8</text>"),
         QString::fromUtf8("[\xE8\xA1\xA8</text>][a&b=\"c\" #d]")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.target);
        Navigate(step.target);
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["params"].toObject()["item"].toString(), step.item);
        EXPECT_FALSE(log.contains("error")) << server.lastLine.toStdString();
        ASSERT_TRUE(WaitForPage("list"));
        ASSERT_TRUE(WaitUntil([&] { return shown("items") == step.items; })) << shown("items").toStdString();
        EXPECT_EQ(shown("who"), "Terminal E2E#7");
        EXPECT_EQ(CTovikPage::Current()->texts.size(), 2u);
    }
    EXPECT_TRUE(asked.empty());
}

// A server that accepts and hangs up at once, counting who came: an alternate that fails.
class HangUpServer {
  public:
    HangUpServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    int Port() const { return server_.serverPort(); }
    int connections = 0;

  private:
    QTcpServer server_;
};

TEST_F(EndToEnd, ServerDownThenUpRecoversWithRetry) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();

    // The dialog is up while the server comes back; Retry sends the same request again.
    answers = {comm::CDlgErrMessage::kRetry};
    whileAsked = [this](const AskedDialog&) { server.Start(); };
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(1));
    // Refused, or cut off when the link still held a connection to the server that went away.
    EXPECT_TRUE(shell::IsLinkFailure(asked[0].code)) << std::hex << asked[0].code;
    EXPECT_TRUE(asked[0].retry);
    EXPECT_EQ(CTovikPage::Current()->name, "start") << "the page before stays while the server is down";
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EndToEnd, AlternateServersAreTriedInOrderBeforeTheUserIsAsked) {
    HangUpServer first;
    PageServer second;
    second.Write("page2.xml", "<page name=\"alt2\"><text col=\"1\" row=\"1\" text=\"Alternate\"/></page>\n");
    second.Start();
    configure = [&](Config& config) {
        config.SetText(cfg::COMM_TVS_1, "127.0.0.1:" + std::to_string(first.Port()));
        config.SetText(cfg::COMM_TVS_1 + 1, "127.0.0.1:" + std::to_string(second.Port()));
    };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();

    // The configured server refuses, the first alternate hangs up, the second answers.
    Navigate("page2");
    EXPECT_EQ(second.NextRequest()["link"].toString(), "page2");
    ASSERT_TRUE(WaitForPage("alt2"));
    EXPECT_EQ(first.connections, 1);
    EXPECT_TRUE(asked.empty());

    // With every server down the user is asked once; Retry starts again at the configured server.
    second.Stop();
    answers = {comm::CDlgErrMessage::kRetry};
    whileAsked = [this](const AskedDialog&) { server.Start(); };
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_EQ(first.connections, 2);
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EndToEnd, CachedPagesStandInWhileTheServerIsDown) {
    {
        std::string bytes = pagestreams::header().bytes;
        bytes.replace(0, 4, "offl");  // the page's name
        ASSERT_TRUE(home.WriteCachedPage("offline", bytes));
    }
    struct Case {
        const char* name;
        const char* errorPage;  // "ErrorPage" setting
        const char* target;
    };
    const Case cases[] = {
        {"the error page replaces the dialog", "offline", "page2"},
        {"a link's cached fallback", "", "page2;file://offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure = [&c](Config& config) { config.SetText(cfg::ErrorPage, c.errorPage); };
        server.Start();
        StartBrowser();
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("start"));
        server.Stop();
        Navigate(c.target);
        EXPECT_TRUE(WaitForPage("offl"));
        EXPECT_TRUE(asked.empty()) << "nobody is asked";
        CloseBrowser();
    }
}

TEST_F(EndToEnd, AFallbackServesOnlyTheLinkThatNamedIt) {
    {
        std::string bytes = pagestreams::header().bytes;
        bytes.replace(0, 4, "offl");
        ASSERT_TRUE(home.WriteCachedPage("offline", bytes));
    }
    server.Write("broken.hap", "start");  // no line end: the reply cannot be read
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));

    // A reply that cannot be read is no link failure: the user is asked and the page stays.
    answers = {comm::CDlgErrMessage::kClose};
    Navigate("broken;file://offline");
    ASSERT_TRUE(WaitForDialogs(1));
    ASSERT_EQ(CTovikPage::Current()->name, "start");

    // The next link of the same page names no fallback: a server that is gone is reported.
    server.Stop();
    answers = {comm::CDlgErrMessage::kClose};
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(2));
    EXPECT_TRUE(shell::IsLinkFailure(asked[1].code)) << std::hex << asked[1].code;
    EXPECT_EQ(CTovikPage::Current()->name, "start");
}

TEST_F(EndToEnd, ServerTypedIntoTheServerDialogIsUsed) {
    configure = [](Config& config) {
        config.SetText(cfg::ServerAddress, "");
        config.SetNumber(cfg::ServerPort, 0);
    };
    server.Start();
    // Without a server the settings menu comes first; the operator picks "Server" and types it.
    std::vector<std::string> shown;
    parts.runDialog = [&](QDialog& dialog) {
        shown.push_back(dialog.metaObject()->className());
        if (qobject_cast<comm::CDlgSet*>(&dialog)) return int{comm::CDlgSet::kServer};
        auto* serverDialog = qobject_cast<comm::CDlgSetServer*>(&dialog);
        if (!serverDialog) return 2;
        EXPECT_FALSE(serverDialog->cancel->isEnabled()) << "the first start cannot cancel";
        serverDialog->address->setText(QStringLiteral("127.0.0.1"));
        serverDialog->port->setText(QString::number(server.Port()));
        serverDialog->Accept();
        return serverDialog->result();
    };
    StartBrowser();
    EXPECT_EQ(server.NextRequest()["link"].toString(), "");
    EXPECT_TRUE(WaitForPage("start"));
    EXPECT_EQ(shown, (std::vector<std::string>{"comm::CDlgSet", "comm::CDlgSetServer"}));
    EXPECT_EQ(window->Configuration().Text(cfg::ServerAddress), "127.0.0.1");
    EXPECT_EQ(window->Configuration().Number(cfg::ServerPort), server.Port());
}

}  // namespace
