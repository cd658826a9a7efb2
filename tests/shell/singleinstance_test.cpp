// One program per user and data folder, with real processes: a second start raises the first and
// exits with -2; once the first is killed, the next start runs as the only one; a program with
// another data folder runs beside it.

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
#include "platform/singleinstance.h"

namespace {

class SingleInstanceProcesses : public BrowserProgramTest {
  protected:
    std::unique_ptr<QProcess> Start(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel,
                                    const QString& home = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = env_;
        if (!home.isEmpty()) env.insert("TOVIK_HOME", home);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(channels);
        process->start(program_, QStringList());
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // The instance socket of a data folder.
    QString SocketOf(const QString& home) const {
        return runtime_.path() + "/" +
               QString::fromStdString(platform::SingleInstance::NameFor(home.toStdString())) + ".sock";
    }

    // True when something listens on the instance socket (a connection alone asks for nothing).
    bool Knock(const QString& home) {
        const std::string path = SocketOf(home).toStdString();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    // True once a running instance answers on its socket.
    bool WaitForServer(QProcess& process, const QString& home = {}) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (process.state() != QProcess::Running) return false;
            if (Knock(home.isEmpty() ? home_.path() : home)) return true;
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
    EXPECT_TRUE(QFile::exists(SocketOf(home_.path())));

    auto third = Start();
    ASSERT_TRUE(WaitForServer(*third));
    EXPECT_EQ(third->state(), QProcess::Running);
    third->terminate();
    if (!third->waitForFinished(10000)) {
        third->kill();
        third->waitForFinished(10000);
    }
}

namespace {
void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}
}  // namespace

TEST_F(SingleInstanceProcesses, ProgramsWithOtherDataFoldersRunSideBySide) {
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    ASSERT_TRUE(QFile::copy(home_.path() + "/libPerix.so", otherHome.path() + "/libPerix.so"));
    // The same folder written another way is the same key.
    EXPECT_EQ(platform::SingleInstance::NameFor(home_.path().toStdString()),
              platform::SingleInstance::NameFor(home_.path().toStdString() + "/"));
    EXPECT_NE(platform::SingleInstance::NameFor(home_.path().toStdString()),
              platform::SingleInstance::NameFor(otherHome.path().toStdString()));

    auto first = Start();
    ASSERT_TRUE(WaitForServer(*first));
    // Same user, same runtime folder, another data folder: a program of its own.
    auto second = Start(QProcess::ForwardedErrorChannel, otherHome.path());
    ASSERT_TRUE(WaitForServer(*second, otherHome.path())) << "the other data folder's program did not run";
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*second);
    stop(*first);
}
