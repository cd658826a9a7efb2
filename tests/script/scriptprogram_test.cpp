// The browser as a program against the reference page server, with a page script that never
// ends: SIGTERM still closes the browser in order.

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>

#include "shell/tovikconfig.h"
#include "support/programtest.h"

namespace {

constexpr int kWaitMs = 60000;

void writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class ScriptProgram : public BrowserProgramTest {
  protected:
    void TearDown() override {
        for (QProcess* process : {browser_.get(), server_.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    // Serves `page` (a page source) as the start page; the port it listens on.
    int Serve(const QByteArray& page) {
        writeFile(root_.path() + "/index", "start\n");
        writeFile(root_.path() + "/start.xml", page);
        server_ = std::make_unique<QProcess>();
        server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_->start(PAGESERVER_PATH, {"--root", root_.path(), "--bind", "127.0.0.1", "--port", "0"});
        EXPECT_TRUE(server_->waitForStarted(10000));
        QDeadlineTimer deadline(kWaitMs);
        while (!server_->canReadLine() && !deadline.hasExpired() && server_->state() == QProcess::Running)
            server_->waitForReadyRead(100);
        const QString first = QString::fromUtf8(server_->readLine()).trimmed();
        EXPECT_TRUE(first.startsWith("listening on 127.0.0.1:")) << first.toStdString();
        return first.section(':', -1).toInt();
    }

    QTemporaryDir root_;
    std::unique_ptr<QProcess> server_, browser_;
};

TEST_F(ScriptProgram, SigtermEndsTheBrowserInOrderWhileAPageScriptLoops) {
    const int port = Serve(
        "<page name=\"start\" background=\"#FFFFFF\">\n"
        "  <setting key=\"ScriptFile\" value=\"loop.js\"/>\n"
        "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Loop\"/>\n"
        "</page>\n");
    ASSERT_GT(port, 0);
    // The script leaves a file behind before it loops, so the test knows that it runs.
    const QString cache = home_.path() + "/Cache/";
    writeFile(cache + "loop.js", "new SQLUtil(0, 'looping.db');\nwhile (true) {}\n");
    {
        // A budget far beyond the test's waits: only the signal can end this script.
        Config config(home_.path().toStdString() + "/setting.dat");
        config.SetNumber(cfg::ScriptTimeLimit, 3600);
        ASSERT_EQ(config.Save(), 0u);
    }
    browser_ = std::make_unique<QProcess>();
    browser_->setProcessEnvironment(env_);
    browser_->start(program_, {"-ip", "127.0.0.1", "-port", QString::number(port)});
    ASSERT_TRUE(browser_->waitForStarted(10000));
    QDeadlineTimer deadline(kWaitMs);
    while (!QFile::exists(cache + "looping.db") && !deadline.hasExpired() &&
           browser_->state() == QProcess::Running)
        browser_->waitForFinished(50);
    ASSERT_TRUE(QFile::exists(cache + "looping.db")) << "the page script did not run";
    ASSERT_EQ(browser_->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(browser_->processId()), SIGTERM);
    ASSERT_TRUE(browser_->waitForFinished(kWaitMs)) << "SIGTERM did not end the browser";
    EXPECT_EQ(browser_->exitStatus(), QProcess::NormalExit) << "killed by the signal";
    EXPECT_EQ(browser_->exitCode(), 0);
    Config saved(home_.path().toStdString() + "/setting.dat");
    ASSERT_EQ(saved.Load(), 0u);
    EXPECT_EQ(saved.Number(cfg::ServerPort), port) << "the settings were not saved on the way out";
}

}  // namespace
