#pragma once
// The end-to-end fixture: the browser in-process against the reference page server run as a
// program. Each e2e_*_test.cpp includes it once.

#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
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
#include "comm/servercommunication.h"
#include "controls/controlbutton.h"
#include "controls/controlinput.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controls/infostatusbar.h"
#include "page/controlfactory.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "page/valueref.h"
#include "platform/messages.h"
#include "reader/tovikparser.h"
#include "script/scripthost.h"
#include "shell/commpolicy.h"
#include "shell/inputrouter.h"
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
        CTovikBrowserDlg::Options options = browserrun::WindowOptions(home, parts, arguments);
        options.askYesNo = [this](const QString&, const QString& text) {
            questions.push_back(text);
            return false;
        };
        window = browserrun::StartWindow(std::move(options), parts);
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

    // The demo application as shipped, served by the reference server (its files, not its scripts).
    void ServeDemo() {
        const QDir demo(QStringLiteral(TOVIK_EXAMPLES_DIR "/demo"));
        for (const QString& name : demo.entryList(QDir::Files)) {
            QFile file(demo.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            server.Write(name, file.readAll().toStdString());
        }
    }

    // The demo as shipped: the browser started on its sign-in page, then `name` opened as a link of
    // that page would, with the window active for keys.
    void OpenDemoPage(const std::string& name) {
        ServeDemo();
        server.Start();
        StartBrowser();
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("signin"));
        Navigate(name);
        server.NextRequest();
        ASSERT_TRUE(WaitForPage(name));
        window->activateWindow();
    }

    // The control of the page on show with this name, or none.
    static CControl* Named(const std::string& name) {
        CTovikPage* page = CTovikPage::Current();
        for (CControl* control : page ? page->Added() : std::vector<CControl*>{})
            if (control->name == name) return control;
        return nullptr;
    }

    // Clicks the named button of the page on show with the mouse.
    static void Press(const std::string& name) {
        auto* button = dynamic_cast<CControlButton*>(Named(name));
        ASSERT_NE(button, nullptr) << "no button " << name;
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    // The button that the menu of the page on show made for entry `number` (from 1), or none.
    static CControlButton* MenuEntry(int number) {
        CTovikPage* page = CTovikPage::Current();
        for (CControl* control : page ? page->buttons : std::vector<CControl*>{}) {
            auto* button = dynamic_cast<CControlButton*>(control);
            if (button && button->ownerMenu && button->ownerMenu == page->menu && button->pageStyle == number)
                return button;
        }
        return nullptr;
    }

    // Clicks the menu's entry `number` with the mouse.
    static void PressEntry(int number) {
        CControlButton* button = MenuEntry(number);
        ASSERT_NE(button, nullptr) << "no menu entry " << number;
        ASSERT_TRUE(button->isVisible()) << "menu entry " << number;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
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
    // Yes/No questions of the main window, each answered No.
    std::vector<QString> questions;
};

}  // namespace
