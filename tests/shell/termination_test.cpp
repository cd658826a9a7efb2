// A request to end (what SIGTERM and SIGHUP become) while a modal dialog of ours is open: every
// event loop ends, and the close that follows runs in order. Alone in its program, since an
// application that was told to exit starts no event loop again.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include "comm/dlgsettings.h"
#include "support/browserrun.h"

TEST(Termination, WithTheSettingsMenuOpenClosesInOrder) {
    browserrun::BrowserHome home;
    ASSERT_TRUE(home.Valid());
    ASSERT_TRUE(home.WriteSettings([](Config& config) { config.SetNumber(cfg::Logout, 2); }));

    // No server address: the settings menu opens, modally, as on screen (no test seam).
    CTovikShellParts parts;
    CTovikBrowserDlg::Options options = browserrun::WindowOptions(home, parts, {"-port", "7005"});
    auto window = browserrun::StartWindow(std::move(options), parts);
    QTimer watch;
    int menus = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!qobject_cast<comm::CDlgSet*>(QApplication::activeModalWidget())) return;
        ++menus;
        window->RequestTermination();
    });
    watch.start(20);
    ASSERT_TRUE(browserrun::WaitUntil([&] { return window->TerminationRequested(); }));
    watch.stop();
    EXPECT_EQ(menus, 1);

    // What the program's entry does once its event loop has returned.
    window->FinishTermination();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ExitCode(), 0);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();

    Config saved(home.SettingsPath());
    ASSERT_EQ(saved.Load(), 0u);
    EXPECT_EQ(saved.Number(cfg::ServerPort), 7005) << "the settings were not saved";
    const QStringList logs = QDir(home.Path() + "/Cache").entryList({"*.LOG"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(home.Path() + "/Cache/" + logs[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(",TovikOFF,")) << "the shutdown was not logged";
    window.reset();
}
