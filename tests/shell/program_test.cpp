// The browser as a program: what its command line answers before any window, and how it ends
// when the system asks it to (SIGTERM, SIGHUP).

#include <signal.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/programtest.h"

#include "page/controlfactory.h"
#include "platform/folders.h"
#include "reader/tovikparser.h"
#include "shell/tovikconfig.h"
#include "support/pagestreams.h"

namespace {

class Program : public BrowserProgramTest {
  protected:
    std::unique_ptr<QProcess> Start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->start(program_, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    std::string Settings() const { return home_.path().toStdString() + "/setting.dat"; }

    // The activity logs in the cache folder.
    QStringList Logs() const { return QDir(home_.path() + "/Cache").entryList({"*.LOG"}, QDir::Files); }
};

}  // namespace

TEST_F(Program, HelpAndUnusableValuesAreAnsweredBeforeAnyWindow) {
    // No display at all: a program that made its application object here would abort.
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.remove("DISPLAY");
    env_.remove("WAYLAND_DISPLAY");
    const struct {
        QStringList arguments;
        int exitCode;
        const char* says;  // in the output the user reads (stdout for help, stderr otherwise)
    } cases[] = {
        {{"--help"}, 0, "-port NUMBER"},
        {{"-ip", "10.0.0.2", "-port", "abc"}, 2, "option -port: \"abc\" is not a port number"},
        {{"-gid", "10000"}, 2, "option -gid"},
        {{"-port"}, 2, "option -port needs"},
        // Unknown options are named, with the list of those there are.
        {{"--bogus"},
         2,
         "TovikBrowser: unknown option --bogus\nUsage: TovikBrowser [options]\n  -ip ADDRESS"},
        {{"-ip", "10.0.0.2", "-port=8080", "-iq", "x"}, 2, "TovikBrowser: unknown option -iq\n"},
        {{"--trace", "-bogus.json"}, 2, "unknown option -bogus.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        auto process = Start(c.arguments);
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), c.exitCode);
        const QString out = QString::fromUtf8(process->readAllStandardOutput());
        const QString err = QString::fromUtf8(process->readAllStandardError());
        const QString& said = c.exitCode == 0 ? out : err;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says)))
            << "stdout: " << out.toStdString() << "\nstderr: " << err.toStdString();
        EXPECT_TRUE((c.exitCode == 0 ? err : out).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Settings()))) << "nothing ran";
}

TEST_F(Program, TerminationClosesInOrderAndLeftoversOfAKilledSaveGo) {
    {
        Config config(Settings());
        ASSERT_EQ(config.Load(), 0u);
        config.SetNumber(cfg::Logout, 2);
        ASSERT_EQ(config.Save(), 0u);
    }
    // What a save that was killed between writing and renaming leaves behind.
    const QString leftover = home_.path() + "/setting.dat.tmp.Ab12Cd";
    {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("torn");
    }

    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QDir(home_.path() + "/Cache").removeRecursively();
        // No server address: the settings menu opens once start-up is done. The port given
        // here reaches setting.dat only through the orderly shutdown.
        const int port = signal == SIGTERM ? 7001 : 7002;
        auto process = Start({"-port", QString::number(port)});
        QElapsedTimer clock;
        clock.start();
        while (Logs().isEmpty() && process->state() == QProcess::Running && clock.elapsed() < 60000)
            process->waitForFinished(50);
        ASSERT_EQ(Logs().size(), 1) << "start-up logged nothing";
        EXPECT_FALSE(QFile::exists(leftover));

        ::kill(static_cast<pid_t>(process->processId()), signal);
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(process->exitCode(), 0);

        Config saved(Settings());
        ASSERT_EQ(saved.Load(), 0u);
        EXPECT_EQ(saved.Number(cfg::ServerPort), port) << "the settings were not saved";
        QFile log(home_.path() + "/Cache/" + Logs().at(0));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> records = log.readAll().split('\n');
        QStringList events;
        for (const QByteArray& record : records) {
            const QList<QByteArray> fields = record.split(',');
            if (fields.size() > 6) events << QString::fromLatin1(fields[6]);
        }
        EXPECT_EQ(events, (QStringList{"TovikON", "TovikOFF"}));
    }
}

// A termination while a large cached page is being built: the reader waits for the window thread
// to refill the control pools, and the window thread, stopping, must not wait for the reader in
// turn. The program ends at once, in order, long before a refill's wait would have run out.
TEST_F(Program, TerminationWhileACachedPageIsBuiltEndsAtOnceAndInOrder) {
    {
        Config config(Settings());
        ASSERT_EQ(config.Load(), 0u);
        config.SetNumber(cfg::Logout, 2);
        ASSERT_EQ(config.Save(), 0u);
    }
    // As many inputs as a page may hold: each is made on the window thread when the reader asks.
    pagestreams::Stream page = pagestreams::startPage();
    for (std::size_t i = 0; i < CTovikParser::kMaxControls; ++i)
        pagestreams::input(page, 1, "i" + std::to_string(i));
    page.bytes.replace(0, 5, "large");
    const QString trace = home_.path() + "/trace.jsonl";
    auto traced = [&](const char* event) {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains(QByteArray("\"event\":\"") + event + "\"");
    };
    // The building's length depends on the machine: stops at a few points of it.
    for (int delayMs : {250, 1000, 2500}) {
        SCOPED_TRACE(delayMs);
        // Each run with a cache folder of its own: the page and, afterwards, one log.
        QDir(home_.path() + "/Cache").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home_.path() + "/Cache"));
        {
            QFile file(home_.path() + "/Cache/large.hap");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(page.bytes.data(), static_cast<qint64>(page.bytes.size()));
        }
        QFile::remove(trace);
        auto process = Start({"--trace", trace, "-page", "file://large"});
        QElapsedTimer clock;
        clock.start();
        while (!traced("open") && process->state() == QProcess::Running && clock.elapsed() < 60000)
            process->waitForFinished(5);
        ASSERT_TRUE(traced("open")) << "the start page was not read";
        process->waitForFinished(delayMs);
        ASSERT_EQ(process->state(), QProcess::Running);

        ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
        clock.restart();
        ASSERT_TRUE(process->waitForFinished(60000));
        const qint64 took = clock.elapsed();
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(process->exitCode(), 0);
        // A reader left waiting holds the stop for the whole refill wait.
        EXPECT_LT(took, static_cast<qint64>(ControlFactory::kFillWaitMs) * 3 / 4)
            << "the stop waited for the reader";
        EXPECT_TRUE(traced("stop"));
        ASSERT_EQ(Logs().size(), 1);
        QFile log(home_.path() + "/Cache/" + Logs().at(0));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(",TovikOFF,")) << "the shutdown was not logged";
    }
}
