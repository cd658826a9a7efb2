// One program per user, with real processes: a second start raises the first and exits with -2;
// once the first is killed, the next start runs as the only one.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/programtest.h"

#include "platform/folders.h"

namespace {

class SingleInstanceProcesses : public BrowserProgramTest {
  protected:
    std::unique_ptr<QProcess> Start(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->setProcessChannelMode(channels);
        process->start(program_, QStringList());
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // True when something listens on the instance socket (a connection alone asks for nothing).
    bool Knock() {
        const std::string path = runtime_.path().toStdString() + "/TovikBrowser.sock";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    // True once a running instance answers on its socket.
    bool WaitForServer(QProcess& process) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (process.state() != QProcess::Running) return false;
            if (Knock()) return true;
            process.waitForFinished(100);
        }
        return false;
    }
};

}  // namespace

TEST_F(SingleInstanceProcesses, SecondStartActivatesTheFirstAndAKilledFirstFreesTheLock) {
    auto first = Start();
    ASSERT_TRUE(WaitForServer(*first));

    auto second = Start(QProcess::SeparateChannels);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(static_cast<signed char>(second->exitCode()), -2);
    // Whoever started it learns why nothing new appeared.
    const QString said = QString::fromUtf8(second->readAllStandardError());
    EXPECT_TRUE(said.contains("already running") && said.contains("brought to the front"))
        << said.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    // The kernel drops the lock of a killed process; its socket file stays behind.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(runtime_.path() + "/TovikBrowser.sock"));

    auto third = Start();
    ASSERT_TRUE(WaitForServer(*third));
    EXPECT_EQ(third->state(), QProcess::Running);
    third->terminate();
    if (!third->waitForFinished(10000)) {
        third->kill();
        third->waitForFinished(10000);
    }
}
