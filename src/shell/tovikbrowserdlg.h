#pragma once
// The main window: hosts the four views and the status bar, runs start-up on a worker thread,
// handles the private messages and shuts everything down in reverse order.

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "shell/perixloader.h"

class ActivityLog;
class QKeyEvent;
class CTovikBrowserView;
class Config;
class ShellParts;
class TimedRequest;
namespace platform {
class TimerSet;
}
namespace shell {
class InputRouter;
}

// Process-wide input state: 0 normal, 1 a modal dialog or picker of ours is open, 2 the device
// library drives input.
int UiBlockState();
void SetUiBlockState(int state);

class CTovikBrowserDlg : public QWidget {
    Q_OBJECT
  public:
    // Start-up failure codes of the main window's own steps.
    enum : std::uint32_t {
        kFontInitFailed = 0x40103,
        kHintInitFailed = 0x40104,
        kKeyboardInitFailed = 0x40105,
        kBluetoothFailed = 0x40108,
        kScannerFailed = 0x40109,
        kNetworkInitFailed = 0x4010A,
    };
    // Start-up progress steps, as wParam 0 of UM_STARTUP_STATUS.
    enum Step : int {
        kStepShown = 0,
        kStepKeys = 1,
        kStepScanner = 2,
        kStepViews = 3,
        kStepUi = 4,
        kStepDone = 5
    };

    struct Options {
        std::vector<std::string> arguments;  // argv without the program name
        std::string settingsPath;            // empty: setting.dat in the data root
        shell::PerixLoadOptions perix;
        ShellParts* parts = nullptr;  // null: every hook does nothing
        // Message boxes go through here so tests never block; empty: a real box.
        std::function<void(const QString& title, const QString& text)> showError;
        // Yes/No questions (question icon); true for Yes. Empty: a real box.
        std::function<bool(const QString& title, const QString& text)> askYesNo;
        std::function<void(int ms)> sleep;  // empty: a real sleep
    };

    explicit CTovikBrowserDlg(Options options, QWidget* parent = nullptr);
    ~CTovikBrowserDlg() override;

    // Shows the window maximised and starts the start-up worker.
    void OnInitDialog();
    // 0 after a normal close, -1 when start-up failed or the window was never properly started.
    int ExitCode() const;
    // A request to end (SIGTERM, SIGHUP): every event loop ends, open dialogs with it; then the
    // program's entry calls FinishTermination, which closes in order as a normal close does
    // (settings saved, "TovikOFF" logged), whatever dialog was open.
    void RequestTermination();
    bool TerminationRequested() const { return terminating_; }
    void FinishTermination();
    bool StartupDone() const { return startupDone_; }
    // Start-up stopped at the network and the operator chose to work from the cache: the last
    // start-up step (input routing, hot keys, the device's lists) runs all the same, and the
    // program is no longer a failed start.
    void ContinueOffline();
    bool StartupFailed() const { return startupFailed_; }

    Config& Configuration() { return *config_; }
    CPerix* Device() const { return binding_.device; }
    void* DeviceModule() const { return binding_.module; }
    CTovikBrowserView* View(int index) const;  // 0 main, 1 popup, 2 head, 3 foot; null before step 4
    CTovikBrowserView* ActiveView() const;
    // Lays the views out again (bars shown or gone, a dialog opened).
    void RelayoutViews();

    // The pages' zoom in percent of the device's own sizes (the setting "Page.zoom" at start).
    int ZoomPercent() const { return zoomPercent_; }
    // True while the zoom follows the main view's page ("fit").
    bool ZoomFits() const { return zoomFit_; }
    // A fixed zoom (Ctrl+plus, Ctrl+minus): fonts and cells are made again, pages on show laid out.
    void SetZoom(int percent);
    // The zoom at which the main view's page fills the view, kept while pages and the window change.
    void ZoomToFit();
    // Back to the setting's zoom (Ctrl+0).
    void ResetZoom();

    bool closeRequested = false;
    bool reconnectPending = false;
    int alternateIndex = 0;
    bool inputUnblocked = false;

    // Runs `work` on the window thread and waits for it (a direct call there).
    void RunOnWindowThread(const std::function<void()>& work);

    // A Yes/No question on this window (question icon, through the options' seam and the trace);
    // true for Yes.
    bool AskYesNo(const QString& title, const QString& text);

    // The filter that every key, mouse, timer message and close request of this window passes.
    shell::InputRouter& InputRoute();
    // The window's timers by number; each tick goes through the input filter as WM_TIMER.
    platform::TimerSet& Timers();
    // The scheduled request and device power-off: the key filter refuses keys just before the
    // power-off and wakes it when the device library takes over input. None until one is made.
    TimedRequest* timedRequest = nullptr;

    // The "-page" command-line value: a cached page opened at start instead of asking the server.
    static std::string StartPageFromArguments(const std::vector<std::string>& arguments);

    // What the main view says while no page is shown: the keys that open the settings menu and
    // end the program. Empty before start-up is done and while a page is current.
    QString EmptyViewHint() const;

  signals:
    void startupFinished(bool succeeded);

  protected:
    // Feeds the keys, mouse and touch input of this window's widgets to the input filter; what it
    // passes on goes on to Qt.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    platform::LRESULT HandleMessage(std::uint32_t msg, platform::WPARAM wParam, platform::LPARAM lParam);
    void OnStartupStatus(platform::WPARAM wParam, platform::LPARAM lParam);
    void StartupWorker();
    std::uint32_t RunStartup();
    void FailStartup(std::uint32_t code);
    void SessionThread();
    void BuildViews();
    void LayoutViews();
    // Makes the device's fonts at the present zoom (window thread); its result.
    std::uint32_t BuildFonts(bool first);
    void ApplyZoom(int percent);
    void FitSoon();
    void FitNow();
    // Ctrl+plus, Ctrl+minus, Ctrl+0 (and their releases): true when the key was one of them.
    bool ZoomKey(const QKeyEvent& key);
    void Shutdown();
    void Sleep(int ms);
    ShellParts& Parts();
    class InputHost;

    Options options_;
    std::unique_ptr<ShellParts> noParts_;
    std::unique_ptr<Config> config_;
    std::unique_ptr<ActivityLog> log_;
    shell::PerixBinding binding_;
    std::unique_ptr<class PerixDeviceQueries> deviceQueries_;
    std::unique_ptr<class LogIdentifier> logIdentifier_;
    shell::PerixLoadReport perixReport_;  // of a failed load, for the failure box
    std::string perixError_;
    bool terminating_ = false;
    CTovikBrowserView* views_[4] = {};

    std::thread startupThread_;
    std::thread sessionThread_;
    std::atomic<bool> startupFailed_{false};
    std::atomic<bool> failureReported_{false};  // a box or the error policy told the user
    std::atomic<bool> startupDone_{false};
    std::atomic<bool> sharedDataReady_{false};
    std::atomic<bool> configLoaded_{false};
    bool shutDown_ = false;
    bool closedNormally_ = false;
    std::int64_t savedAutoPowerOff_ = -1;
    int keyboardFlag_ = 0;
    char imeKey_ = 0;
    bool wifi_ = false;
    bool mobile_ = false;
    std::string startPage_;
    std::string tracePath_;  // "--trace FILE"; the setting names one otherwise
    bool traceOpened_ = false;
    bool keyRouteInstalled_ = false;
    std::unique_ptr<InputHost> inputHost_;  // before the router: the router goes first
    std::unique_ptr<shell::InputRouter> router_;
    int zoomPercent_ = 100;
    bool zoomFit_ = false;
    bool fontsBuilt_ = false;
    bool fitPending_ = false;

  public:
    // Hot-key sequences from the device library (exit, warm boot, force Wi-Fi), up to 8 codes.
    struct KeySequence {
        std::uint32_t keys[8] = {};
        std::uint32_t length = 0;
    };
    KeySequence exitSequence, warmbootSequence, forceWifiSequence;
    // Notification lists from the device library, each up to 32 message numbers.
    struct NotifyList {
        std::uint32_t messages[32] = {};
        std::uint32_t count = 0;
    };
    NotifyList keyOperationList, shellList, barcodeList;
    KeyNotifyProc keyOperationCallback = nullptr;
    ShellNotifyProc shellCallback = nullptr;
    BarcodeNotifyProc barcodeCallback = nullptr;
};
