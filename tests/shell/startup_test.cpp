// Start-up and shutdown of the main window against the fake device library: the device sees
// its operations in the documented order, for a clean run and for every failure exit.

#include <dlfcn.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/infostatusbar.h"
#include "page/shareddata.h"
#include "perix/fakeperix_control.h"
#include "shell/shellparts.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"

namespace {

using Calls = std::vector<std::string>;

// Device operations at start-up, in order, with the settings written by the fixture.
const Calls kStartup = {
    "GetPerixObj",
    "Hard_GetUniqueID",  // terminal identifier for the shared data
    "Power_DisablePowerKey",
    "Power_GetAutoPowerOffTimer",
    "Power_SetAutoPowerOffTimer",
    "Power_EnableAutoPowerOff",
    "Hard_SetTouchPanelEnable",
    "Font_Init",
    "Shell_DlgInit",
    "Hard_HintInit",
    "Hard_BuzzerInit",
    "Keyboard_Init",
    "HotKey_RegisterExitApp",
    "HotKey_RegisterWarmboot",
    "HotKey_RegisterForceWiFi",
    "Font_SetGUIMode",
    "SIP_CustomDisplayMode",
    "Shell_RegisterNotifyMsg/key",
    "Shell_RegisterNotifyMsg/msg",
    "Barcode_SetBuzzerFrequency",
    "Barcode_SetScanMode",
    "Barcode_Init",
    "Rfid_Init",
    "Rfid_SysSet",  // channel, then the four parts of the reader settings
    "Rfid_SysSet",
    "Rfid_SysSet",
    "Rfid_SysSet",
    "Rfid_SysSet",
    "Barcode_RegisterNotifyMsg",
    "Barcode_SetParam",
    "Hard_GPSInit",
    "Keyboard_OnActiveApp",
    "Shell_DlgOnActiveApp",
    "Network_Init/4",
};
// A close after a clean start.
const Calls kClose = {"Hard_StopCamera", "Hard_StopCameraScan", "Keyboard_OnActiveApp",
                      "Shell_DlgOnActiveApp"};
// Shutdown once the device and the shared data exist.
const Calls kRelease = {
    "Power_EnablePowerKey",
    "Power_SetAutoPowerOffTimer",
    "Power_EnableAutoPowerOff",
    "Shell_DlgUninit",
    "Font_Uninit",
    "Keyboard_Uninit",
    "Hard_HintUninit",
    "Barcode_Uninit",
    "Network_Uninit",
    "Hard_GPSUninit",
    "Hard_SetTouchPanelEnable",
    "~CPerix",
};

// Returns the prefix of kStartup that ends with the call named `last`, that call included. If the
// name is not in the list the result is the whole list, because the end iterator is used as it
// stands. For example, upTo("Font_Init") gives the first eight calls, GetPerixObj through
// Font_Init, which is what a run that fails at the fonts records before its close.
Calls upTo(const std::string& last) {
    auto it = std::find(kStartup.begin(), kStartup.end(), last);
    return Calls(kStartup.begin(), it == kStartup.end() ? it : it + 1);
}

// Concatenates the lists in the order given. The failure cases build their expected device log as
// a start-up prefix, then the close, then the release.
Calls join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Stands in for the shell's hooks. It records what the session reports and ends the run by posting
// WM_CLOSE, which is what lets RunWindow's event loop see the window hide.
class RecordingParts : public ShellParts {
  public:
    // A non-zero result is taken as a start-up failure; ControlPoolFailureIsAStartupFailure sets
    // 0x40601 and expects that code as the only error text.
    std::uint32_t FillControlPools() override { return poolsResult; }
    // With no server address the session asks for the settings menu: the end of a clean start here.
    platform::LRESULT OnSettings(platform::WPARAM, platform::LPARAM l) override {
        // The closing message goes to `window`, so RunWindow must set it before start-up reaches
        // the session, which it does right after building the window.
        settings.push_back(static_cast<int>(l));
        platform::PostMessage(window, platform::WM_CLOSE);
        return 0;
    }
    platform::LRESULT OnCommError(platform::WPARAM, platform::LPARAM l) override {
        commErrors.push_back(static_cast<std::uint32_t>(l));
        // The close goes to whichever top-level window is active at that moment, and falls back to
        // the main window when none is.
        platform::PostMessage(QApplication::activeWindow() ? QApplication::activeWindow() : window,
                              platform::WM_CLOSE);
        return 0;
    }
    // Null until RunWindow stores the window it has just built.
    QWidget* window = nullptr;
    std::uint32_t poolsResult = 0;
    std::vector<int> settings;
    std::vector<std::uint32_t> commErrors;
};

// Everything one run records. The window is given a pointer to `parts`, so a WindowRun must
// outlive the window; RunWindow destroys the window in an inner block while the run lives on.
struct WindowRun {
    int exitCode = 0;
    Calls calls;
    std::vector<QString> errors;
    std::vector<int> sleeps;
    RecordingParts parts;
    // Set only by the startupFinished signal, so it stays false when start-up never reports its
    // end.
    bool startedCleanly = false;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each window here is a whole program lifetime, ended by its own shutdown.
        platform::ResetMessageShutdown();
        ASSERT_TRUE(home_.isValid());
        // Points the program's data folder at this fixture's temporary folder, overwriting any
        // inherited value.
        setenv("TOVIK_HOME", home_.path().toUtf8().constData(), 1);
        settings_ = home_.path().toStdString() + "/setting.dat";
    }
    // Every run starts from the same settings (a run saves what it learnt, such as "_si").
    void WriteSettings() {
        // The old file is removed first so that Load starts from defaults. It then creates the
        // file afresh, and only the three keys below differ from the defaults. kStartup is the
        // call order for exactly these settings.
        std::remove(settings_.c_str());
        Config config(settings_);
        ASSERT_EQ(config.Load(), 0u);
        config.SetNumber(cfg::Power_Enable, 0);
        config.SetNumber(cfg::GPS_InterTime, 5);
        config.SetNumber(cfg::Strobo_Stat, 3);
        ASSERT_EQ(config.Save(), 0u);
    }
    // Keeps later tests in the same process from inheriting the temporary folder.
    void TearDown() override { unsetenv("TOVIK_HOME"); }

    // Runs the window from start-up to its end.
    void RunWindow(WindowRun& run, const std::string& variant, const std::vector<std::string>& failing) {
        WriteSettings();
        // An empty variant points the window at the fixture's own home folder, where this fixture
        // puts no library; that is the "no library" case.
        const std::string folder =
            variant.empty() ? home_.path().toStdString() + "/" : fakeperix::Folder(variant);
        // Opens its own handle on the library the window will be pointed at, so the recorded calls
        // can be reset, failed and read through Control. When nothing loads, `own` is null, the
        // control is invalid and no call list is read.
        void* own = dlopen((folder + "libPerix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        fakeperix::Control control(own);
        if (control.valid()) {
            // Clears what earlier runs recorded or failed before this run's failures are marked.
            control.Reset();
            for (const std::string& name : failing) control.Fail(name);
        }

        CTovikBrowserDlg::Options options;
        options.settingsPath = settings_;
        options.perix.folder = folder;
        options.parts = &run.parts;
        // Errors are collected instead of shown. Sleeps are recorded and never waited, so the
        // three 1000 ms retries of the no-library case take no time.
        options.showError = [&run](const QString&, const QString& text) { run.errors.push_back(text); };
        options.sleep = [&run](int ms) { run.sleeps.push_back(ms); };
        {
            // The window lives only in this block, so its destructor has run, and the device log
            // holds the release calls ending in ~CPerix, before the calls are read below.
            CTovikBrowserDlg window(std::move(options));
            run.parts.window = &window;
            QObject::connect(&window, &CTovikBrowserDlg::startupFinished, [&](bool ok) {
                run.startedCleanly = ok;
            });
            platform::ResetMessageShutdown();
            // Start-up is driven directly. The loop then pumps events until a hook's posted close
            // hides the window, or until 60 seconds have passed.
            window.OnInitDialog();
            QElapsedTimer clock;
            clock.start();
            while (window.isVisible() && clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_FALSE(window.isVisible()) << "the window did not close";
            // Read while the window still exists.
            run.exitCode = window.ExitCode();
        }
        // Read after the window is gone and before the handle is closed, so that shutdown calls
        // are included.
        if (control.valid()) run.calls = control.Calls();
        if (own) dlclose(own);
    }

    QTemporaryDir home_;
    std::string settings_;
};

}  // namespace

TEST_F(StartupTest, CleanStartAndCloseCallTheDeviceInOrder) {
    WindowRun run;
    RunWindow(run, "ok", {});
    EXPECT_TRUE(run.startedCleanly);
    EXPECT_EQ(run.calls, join({kStartup, kClose, kRelease}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.empty());
    // No server address: the session thread asks for the settings menu.
    EXPECT_EQ(run.parts.settings, std::vector<int>{0});
    // After the window is destroyed, the shared data and the status bar are gone as well.
    EXPECT_EQ(SharedData::Instance(), nullptr);
    EXPECT_EQ(StatusBar(), nullptr);
}

TEST_F(StartupTest, EveryFailureExitShowsItsCodeAndReleasesTheDevice) {
    struct Case {
        const char* what;
        std::string variant;
        std::string failing;
        QString text;
        Calls calls;
        std::vector<int> sleeps;
    };
    // The close after a failed start: kClose without the two OnActiveApp calls.
    const Calls failedClose = {"Hard_StopCamera", "Hard_StopCameraScan"};
    // Only the "ok" library is checked for calls (see below); for the other variants the call
    // field stays empty. Only the missing library records sleeps: three waits of 1000 ms.
    const Case cases[] = {
        {"no library", "", "", "0x20101", {}, {1000, 1000, 1000}},
        {"no export", "noexport", "", "0x20101", {}, {}},
        {"wrong interface version", "badversion", "", "0x30102", {}, {}},
        {"wrong record size", "badsize", "", "0x30102", {}, {}},
        {"no identifier",
         "ok",
         "Hard_GetUniqueID",
         "0x40401",
         {"GetPerixObj", "Hard_GetUniqueID", "~CPerix"},
         {}},
        {"fonts", "ok", "Font_Init", "0x40103", join({upTo("Font_Init"), failedClose, kRelease}), {}},
        {"hints", "ok", "Hard_HintInit", "0x40104", join({upTo("Hard_HintInit"), failedClose, kRelease}), {}},
        {"buzzer",
         "ok",
         "Hard_BuzzerInit",
         "0x40104",
         join({upTo("Hard_BuzzerInit"), failedClose, kRelease}),
         {}},
        {"keyboard",
         "ok",
         "Keyboard_Init",
         "0x40105",
         join({upTo("Keyboard_Init"), failedClose, kRelease}),
         {}},
        {"scanner", "ok", "Rfid_Init", "0x40109", join({upTo("Rfid_Init"), failedClose, kRelease}), {}},
    };
    for (const Case& c : cases) {
        WindowRun run;
        RunWindow(run, c.variant,
                  c.failing.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.failing});
        EXPECT_FALSE(run.startedCleanly) << c.what;
        EXPECT_EQ(run.exitCode, -1) << c.what;
        ASSERT_EQ(run.errors.size(), 1u) << c.what;
        const QString& shown = run.errors[0];
        // The two library-loading codes get a longer text. For "noexport" it must begin "0x20101",
        // a blank line, "Folders searched for libPerix.so:", the folder indented by two spaces,
        // and a blank line. Every other code is the whole text.
        if (c.text == "0x20101" || c.text == "0x30102") {
            // The box names the file we load and where it was looked for.
            const std::string folder =
                c.variant.empty() ? home_.path().toStdString() + "/" : fakeperix::Folder(c.variant);
            EXPECT_TRUE(shown.startsWith(c.text + "\n\nFolders searched for libPerix.so:\n  " +
                                         QString::fromStdString(folder) + "\n\n"))
                << c.what << ": " << shown.toStdString();
            EXPECT_FALSE(shown.contains("Perix.dll")) << c.what;
        } else {
            EXPECT_EQ(shown, c.text) << c.what;
        }
        if (c.variant == "ok") {
            EXPECT_EQ(run.calls, c.calls) << c.what;
        }
        EXPECT_EQ(run.sleeps, c.sleeps) << c.what;
        EXPECT_EQ(SharedData::Instance(), nullptr) << c.what;
    }
}

TEST_F(StartupTest, NetworkFailureGoesToTheCommunicationErrorPolicy) {
    WindowRun run;
    // Network_Init/4 is the last start-up call, so the whole of kStartup is recorded before the
    // failure.
    RunWindow(run, "ok", {"Network_Init/4"});
    EXPECT_TRUE(run.errors.empty());  // not a start-up box: the error policy decides
    // The failure reaches OnCommError with 0x4010A, and that hook's posted close ends the run.
    EXPECT_EQ(run.parts.commErrors, std::vector<std::uint32_t>{0x4010A});
    // Start-up never finished, so there is no deactivation at the close.
    EXPECT_EQ(run.calls, join({kStartup, {"Hard_StopCamera", "Hard_StopCameraScan"}, kRelease}));
    EXPECT_EQ(run.exitCode, -1);
}

TEST_F(StartupTest, ControlPoolFailureIsAStartupFailure) {
    WindowRun run;
    // A non-zero pool result; the error box shows it as the hexadecimal text checked below.
    run.parts.poolsResult = 0x40601;
    RunWindow(run, "ok", {});
    EXPECT_EQ(run.errors, std::vector<QString>{"0x40601"});
    EXPECT_EQ(run.exitCode, -1);
    // Only the end of the log is checked: the device object is still destroyed.
    EXPECT_EQ(run.calls.back(), "~CPerix");
}
