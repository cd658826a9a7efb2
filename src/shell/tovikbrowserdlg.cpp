#include "shell/tovikbrowserdlg.h"

#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "controls/infostatusbar.h"
#include "page/shareddata.h"
#include "platform/folders.h"
#include "platform/singleinstance.h"
#include "platform/virtualkeys.h"
#include "shell/shellparts.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"
#include "shell/toviklog.h"

namespace {

std::atomic<int> g_uiBlockState{0};

// Runs a function on the window thread through a private message number above the table.
constexpr std::uint32_t kRunOnWindowThread = 0x14F0;
// Start-up ended early without a code of its own to show.
constexpr std::uint32_t kStartupCancelled = 1;

std::u16string toUtf16(const std::string& text) {
    const QString wide = QString::fromUtf8(text.c_str());
    return std::u16string(reinterpret_cast<const char16_t*>(wide.utf16()), static_cast<size_t>(wide.size()));
}

bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

int UiBlockState() {
    return g_uiBlockState.load();
}
void SetUiBlockState(int state) {
    g_uiBlockState.store(state);
}

// What the shared data asks of the device library, answered by the loaded device object.
class PerixDeviceQueries : public DeviceQueries {
  public:
    PerixDeviceQueries(CPerix* device, std::string version) : device_(device), version_(std::move(version)) {}
    bool UniqueId(std::string& id) override {
        char buffer[129] = {};
        std::uint32_t size = 128;
        if (device_->Hard_GetUniqueID(buffer, &size) != 0) return false;
        id.assign(buffer, strnlen(buffer, 128));
        return !id.empty();
    }
    bool NetworkAdapterAddress(std::string& address) override {
        char buffer[257] = {};
        if (device_->Network_GetNetworkAdapter(0, 0, buffer) != 0) return false;
        address.assign(buffer, strnlen(buffer, 256));
        return !address.empty();
    }
    bool SerialNumber(std::string& serial) override {
        char buffer[257] = {};
        if (device_->Hard_GetHTSerialNo(buffer) != 0) return false;
        serial.assign(buffer, strnlen(buffer, 256));
        return !serial.empty();
    }
    bool BatteryPercent(int& percent) override {
        for (const char* path :
             {"/sys/class/power_supply/BAT0/capacity", "/sys/class/power_supply/BAT1/capacity"}) {
            std::ifstream in(path);
            if (in >> percent) return true;
        }
        return false;
    }
    std::string LibraryVersion() override { return version_; }
    void HintAction(int hint) override { device_->Hard_HintAction(static_cast<::HintAction>(hint)); }

  private:
    CPerix* device_;
    std::string version_;
};

CTovikBrowserDlg::CTovikBrowserDlg(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      config_(std::make_unique<Config>(options_.settingsPath)),
      startPage_(StartPageFromArguments(options_.arguments)) {
    setWindowTitle(QStringLiteral("TovikBrowser"));
    platform::AttachMessageHandler(this, [this](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
        return HandleMessage(msg, w, l);
    });
    SetStatusBarScrollHook([this](bool enabled) {
        if (CTovikBrowserView* view = ActiveView()) view->SetScrollEnabled(enabled);
    });
    SetStatusBarLeftAlignedSource([this] { return config_->Number(cfg::Display_File_Style) == 1; });
}

CTovikBrowserDlg::~CTovikBrowserDlg() {
    Shutdown();
    SetStatusBarScrollHook({});
    SetStatusBarLeftAlignedSource({});
}

ShellParts& CTovikBrowserDlg::Parts() {
    if (options_.parts) return *options_.parts;
    if (!noParts_) noParts_ = std::make_unique<ShellParts>();
    return *noParts_;
}

void CTovikBrowserDlg::Sleep(int ms) {
    if (options_.sleep)
        options_.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int CTovikBrowserDlg::ExitCode() const {
    return closedNormally_ && !startupFailed_ ? 0 : -1;
}

CTovikBrowserView* CTovikBrowserDlg::View(int index) const {
    return index >= 0 && index < 4 ? views_[index] : nullptr;
}

CTovikBrowserView* CTovikBrowserDlg::ActiveView() const {
    if (views_[1] && views_[1]->isVisible()) return views_[1];
    return views_[0];
}

void CTovikBrowserDlg::RunOnWindowThread(const std::function<void()>& work) {
    platform::SendMessage(this, kRunOnWindowThread, 0, reinterpret_cast<platform::LPARAM>(&work));
}

std::string CTovikBrowserDlg::StartPageFromArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    // Like the other options: the value starts one character after the option and ends at a blank.
    const std::size_t at = line.find("-page");
    if (at == std::string::npos || at + 6 > line.size()) return {};
    const std::string value = line.substr(at + 6);
    return value.substr(0, value.find(' '));
}

bool CTovikBrowserDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !startupDone_ || shutDown_ ||
        UiBlockState() != 0)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const platform::KeyMessage message = platform::TranslateKeyEvent(key);
    switch (message.virtualKey) {
        case platform::VK_LEFT:
        case platform::VK_UP:
        case platform::VK_RIGHT:
        case platform::VK_DOWN:
        case platform::VK_TAB:
        case platform::VK_RETURN:
            break;
        default:
            return false;  // the whole input route comes later; other keys keep Qt's handling
    }
    const bool down = message.message == platform::WM_KEYDOWN || message.message == platform::WM_SYSKEYDOWN;
    const bool ctrl = key.modifiers() & Qt::ControlModifier;
    return !Parts().OnPageKey(down ? platform::WM_KEYDOWN : platform::WM_KEYUP, message.virtualKey, ctrl);
}

void CTovikBrowserDlg::OnInitDialog() {
    // Without a window manager a maximise request is only a hint: take the screen's area as well.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    showMaximized();
    CreateStatusBar(this);
    SetUiBlockState(1);
    // The window thread never waits for the worker: progress arrives as messages.
    startupThread_ = std::thread([this] { StartupWorker(); });
    OnStartupStatus(0, kStepShown);
}

platform::LRESULT CTovikBrowserDlg::HandleMessage(std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
    ShellParts& parts = Parts();
    switch (msg) {
        case kRunOnWindowThread:
            (*reinterpret_cast<const std::function<void()>*>(l))();
            return 0;
        case platform::UM_STARTUP_STATUS:
            OnStartupStatus(w, l);
            return 0;
        case platform::UM_SHOW_PAGE:
            return parts.OnShowPage(w, l);
        case platform::UM_REQUEST_PAGE:
            return parts.OnRequestPage(w, l);
        case platform::UM_FILL_POOL:
            return parts.OnFillPool(w, l);
        case platform::UM_SETTINGS:
            return parts.OnSettings(w, l);
        case platform::UM_ABOUT:
            return parts.OnAbout(w, l);
        case platform::UM_COMM_ERROR:
            return parts.OnCommError(w, l);
        case platform::UM_SHOW_COMBO_LIST:
            return parts.OnShowComboList(w, l);
        case platform::UM_HIDE_PICKERS:
            return parts.OnHidePickers(w, l);
        case platform::UM_SHOW_CHECK_LIST:
            return parts.OnShowCheckList(w, l);
        case platform::UM_CLOSE_CHECK_LIST:
            return parts.OnCloseCheckList(w, l);
        case platform::UM_FORWARD_CHECK_LIST:
            return parts.OnForwardCheckList(w, l);
        case platform::UM_DELETE_OBJECT:
            delete reinterpret_cast<QObject*>(l);
            return 0;
        case platform::UM_BUTTON_ACTION:
            return parts.OnButtonAction(w, l);
        case platform::UM_RUN_ACTION:
            return parts.OnRunAction(w, l);
        case platform::UM_SCRIPT_CALLBACK:
            return parts.OnScriptCallback(w, l);
        case platform::UM_SHOW_NOTICE_PAGE:
            return parts.OnShowNoticePage(w, l);
        case platform::WM_CLOSE:
            close();
            return 0;
        default:
            return 0;
    }
}

void CTovikBrowserDlg::OnStartupStatus(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (wParam == 1) {
        SetUiBlockState(0);
        const QString text = Parts().MessageText(static_cast<std::uint32_t>(lParam));
        if (options_.showError)
            options_.showError(QStringLiteral("TovikBrowser"), text);
        else
            QMessageBox::critical(this, QStringLiteral("TovikBrowser"), text);
        emit startupFinished(false);
        platform::PostMessage(this, platform::WM_CLOSE);
        return;
    }
    struct Progress {
        std::uint32_t text;
        std::uint16_t percent;
    };
    static constexpr Progress kProgress[] = {{0x330000, 10}, {0x340000, 20}, {0x350000, 40}, {0x330000, 60}};
    if (lParam >= kStepShown && lParam <= kStepViews) {
        const Progress& p = kProgress[lParam];
        SetStatusTextAndPercent(Parts().MessageText(p.text), p.percent);
    } else if (lParam == kStepUi) {
        SetUiBlockState(0);
        if (CPerix* device = Device()) {
            device->Keyboard_OnActiveApp(binding_.module, this, 1);
            device->Shell_DlgOnActiveApp(this, 1);
        }
        Parts().CreateTaskBar(this);
        Parts().CreateSoftInputPanel(this);
        BuildViews();
        if (std::uint32_t code = Parts().FillControlPools()) {
            startupFailed_ = true;
            OnStartupStatus(1, static_cast<platform::LPARAM>(code));
        }
    } else if (lParam == kStepDone) {
        HideStatusBar();
        Parts().StartHotKeys();
        if (!keyRouteInstalled_) {
            qApp->installEventFilter(this);
            keyRouteInstalled_ = true;
        }
        startupDone_ = true;
        emit startupFinished(true);
    }
}

void CTovikBrowserDlg::StartupWorker() {
    const std::uint32_t code = RunStartup();
    if (code == 0) {
        RunOnWindowThread([] { HideStatusBar(); });
        platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepDone);
        sessionThread_ = std::thread([this] { SessionThread(); });
    } else if (code == kStartupCancelled) {
        // The window is already closing, or has shown its own failure.
        startupFailed_ = true;
    } else if (code != kNetworkInitFailed) {
        FailStartup(code);
    }
}

void CTovikBrowserDlg::FailStartup(std::uint32_t code) {
    startupFailed_ = true;
    if (!sharedDataReady_) {
        Parts().DeleteServerLink();
        // Never used beyond this point; the library stays mapped as the loader left it.
        delete binding_.device;
        binding_.device = nullptr;
        deviceQueries_.reset();
    }
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 1, static_cast<platform::LPARAM>(code));
}

std::uint32_t CTovikBrowserDlg::RunStartup() {
    Config& config = *config_;
    if (std::uint32_t code = config.Load()) return code;
    configLoaded_ = true;
    ApplyCommandLine(config, [&] {
        std::string line;
        for (const std::string& argument : options_.arguments) line += (line.empty() ? "" : " ") + argument;
        return ParseCommandLine(line);
    }());

    shell::PerixLoadOptions perixOptions = options_.perix;
    if (!perixOptions.sleep && options_.sleep) perixOptions.sleep = options_.sleep;
    std::string loadError;
    if (std::uint32_t code = shell::LoadPerix(perixOptions, &binding_, &loadError)) {
        if (!loadError.empty()) std::fprintf(stderr, "TovikBrowser: %s\n", loadError.c_str());
        return code;
    }
    CPerix& device = *binding_.device;
    QWidget* window = this;

    if (std::uint32_t code = Parts().CreateServerLink()) return code;
    deviceQueries_ = std::make_unique<PerixDeviceQueries>(
        &device, shell::PerixText(binding_.info.libraryVersion, sizeof binding_.info.libraryVersion / 2));
    SharedData::Setup setup;
    setup.instance = binding_.module;
    setup.mainWindow = this;
    setup.perix = &device;
    setup.device = deviceQueries_.get();
    setup.deviceInfo = &binding_.info;
    setup.config = &config;
    if (std::uint32_t code = SharedData::Create(setup)) return code;
    sharedDataReady_ = true;

    log_ = std::make_unique<ActivityLog>(config, SharedData::Instance()->CacheFolder());
    ActivityLog::Install(log_.get());
    log_->RemoveOldLogs();
    log_->LogEvent("", "TovikON");

    const std::string folder = platform::ProgramFolder();
    if (fileExists(folder + "nul")) std::remove((folder + "nul").c_str());
    Parts().OpenDatabase();
    Parts().PreparePrintSupport();

    if (config.Number(cfg::Power_Enable) != 1) device.Power_DisablePowerKey();
    std::uint32_t battery = 0, external = 0;
    if (device.Power_GetAutoPowerOffTimer(&battery, &external) != 0) {
        savedAutoPowerOff_ = -1;
    } else {
        savedAutoPowerOff_ = battery;
        device.Power_SetAutoPowerOffTimer(0);
    }
    device.Power_EnableAutoPowerOff(0);
    device.Hard_SetTouchPanelEnable(1);

    // Fonts are measured and made on the window thread: Qt keeps its font caches per thread
    // and only threads with an event loop can run them.
    std::uint32_t fontResult = 0;
    RunOnWindowThread([&] {
        fontResult = device.Font_Init(window);
        if (fontResult != 0) return;
        if (config.IsSet(cfg::Font_Path))
            QFontDatabase::addApplicationFont(QString::fromStdString(config.Text(cfg::Font_Path)));
        if (config.IsSet(cfg::Font_Name))
            device.Font_Renew(window, toUtf16(config.Text(cfg::Font_Name)).c_str());
        if (config.Number(cfg::Font_Size) != 1) device.Font_SizeRenew(config.Number(cfg::Font_Size), window);
    });
    if (platform::MessageShutdownStarted()) return kStartupCancelled;
    if (fontResult != 0) return kFontInitFailed;
    if (config.IsSet(cfg::IME_Key)) imeKey_ = config.Text(cfg::IME_Key)[0];

    RunOnWindowThread([&device] { ConfigureStatusBar(&device); });
    if (platform::MessageShutdownStarted()) return kStartupCancelled;

    if (config.Number(cfg::Dns_Retry) == 2) {
        for (int i = 0; i < 4; ++i) {
            platform::FlushResolverCache();
            Sleep(1000);
        }
    }
    if (std::uint32_t code = Parts().InitServerLink()) return code;
    if (std::uint32_t code = Parts().InitPageEngine()) return code;

    device.Shell_DlgInit(window);
    if (device.Hard_HintInit() != 0) return kHintInitFailed;
    if (device.Hard_BuzzerInit(static_cast<std::uint32_t>(config.Number(cfg::Buzzer_Volume)),
                               static_cast<std::uint32_t>(config.Number(cfg::Buzzer_Pitch))) != 0)
        return kHintInitFailed;
    if (device.Keyboard_Init(window, &keyboardFlag_) != 0) {
        keyboardFlag_ = 0;
        return kKeyboardInitFailed;
    }
    for (auto [sequence, registerFn] :
         {std::make_pair(&exitSequence, &CPerix::HotKey_RegisterExitApp),
          std::make_pair(&warmbootSequence, &CPerix::HotKey_RegisterWarmboot),
          std::make_pair(&forceWifiSequence, &CPerix::HotKey_RegisterForceWiFi)}) {
        sequence->length = 8;
        if ((device.*registerFn)(sequence->keys, &sequence->length) != 0 || sequence->length > 8)
            sequence->length = 0;
    }
    RunOnWindowThread([&] { device.Font_SetGUIMode(static_cast<GUIMode>(config.Number(cfg::GUIMode))); });
    std::uint32_t sipMode = 0;
    if (device.SIP_CustomDisplayMode(&sipMode) == 0)
        config.SetNumber(cfg::SIP, static_cast<std::int32_t>(sipMode));

    keyOperationList.count = 32;
    if (device.Shell_RegisterNotifyMsg(&keyOperationCallback, keyOperationList.messages,
                                       &keyOperationList.count) != 0 ||
        keyOperationList.count > 32)
        keyOperationList.count = 0;
    shellList.count = 32;
    if (device.Shell_RegisterNotifyMsg(&shellCallback, shellList.messages, &shellList.count) != 0 ||
        shellList.count > 32)
        shellList.count = 0;
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepKeys);

    device.Barcode_SetBuzzerFrequency(config.Number(cfg::BuzzerFrequency));
    device.Barcode_SetScanMode(config.Number(cfg::ScanMode));
    device.Barcode_Init(nullptr, window);  // its result does not stop start-up
    if (device.Rfid_Init(nullptr, window) != 0) return kScannerFailed;
    device.Rfid_SysSet(1, static_cast<std::uint32_t>(config.Number(cfg::Rfid_channel)));
    ApplyRfidConfig(config.Text(cfg::Rfid_config), [&device](std::uint32_t item, std::uint32_t value) {
        return device.Rfid_SysSet(item, value);
    });

    barcodeList.count = 32;
    if (device.Barcode_RegisterNotifyMsg(&barcodeCallback, barcodeList.messages, &barcodeList.count) != 0 ||
        barcodeList.count > 32)
        barcodeList.count = 0;
    if (config.Number(cfg::Strobo_Stat) != 0) {
        _Barcode_Set set{0, static_cast<std::uint32_t>(config.Number(cfg::Strobo_Stat))};
        device.Barcode_SetParam(&set);
    }
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepScanner);

    if (Parts().StartBluetooth() != 0) return kBluetoothFailed;
    if (config.Number(cfg::GPS_InterTime) > 0)
        device.Hard_GPSInit(static_cast<std::uint32_t>(config.Number(cfg::GPS_InterTime)));

    platform::SendMessage(this, platform::UM_STARTUP_STATUS, 0, kStepUi);
    if (platform::MessageShutdownStarted()) return kStartupCancelled;
    if (startupFailed_)
        return kStartupCancelled;  // the control pools failed on the window thread; already shown
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepViews);

    if (config.Number(cfg::autobatch) == 2) {
        wifi_ = mobile_ = false;
        Parts().PrepareServerLink(true);
    } else {
        std::uint32_t adapter = 0;
        const std::uint32_t result = device.Network_Init(
            static_cast<std::uint32_t>(config.Number(cfg::NetworkPriority)), adapter, 0, 0);
        Parts().PrepareServerLink(false);
        if (result != 0) {
            startupFailed_ = true;
            platform::PostMessage(this, platform::UM_COMM_ERROR, adapter, kNetworkInitFailed);
            return kNetworkInitFailed;
        }
        wifi_ = adapter == 1 || adapter == 3;
        mobile_ = adapter == 2 || adapter == 4;
    }
    return 0;
}

void CTovikBrowserDlg::SessionThread() {
    Config& config = *config_;
    if (config.Text(cfg::AutoPowerOff) == "0") {
        if (config.Second(cfg::AutoPowerOff) != "0") {
            platform::PostMessage(this, platform::UM_SHOW_NOTICE_PAGE);
            Sleep(3000);
            platform::PostMessage(this, platform::WM_CLOSE);
        }
        if (CPerix* device = Device()) device->Power_SuspendDevice();
        return;
    }
    if (!startPage_.empty() && Parts().OpenStartPage(startPage_)) return;
    const std::string address = config.Text(cfg::ServerAddress);
    if (address.empty() || address == kInvalidValue) {
        platform::PostMessage(this, platform::UM_SETTINGS, 0, 0);
        return;
    }
    Parts().ConnectServerLink(address, config.Number(cfg::ServerPort));
    if (Parts().HasInterruptedBatch())
        Parts().ResumeBatch();
    else if (config.Number(cfg::autobatch) == 2)
        Parts().StartBatchMode();
    else
        platform::PostMessage(this, platform::UM_REQUEST_PAGE, 1, 0);
}

void CTovikBrowserDlg::BuildViews() {
    if (views_[0]) return;
    views_[0] = new CTovikBrowserView(QStringLiteral("TovikBrowserView"), false, this);
    views_[1] = new CTovikBrowserView(QStringLiteral("TovikBrowserPopupView"), true, this);
    views_[2] = new CTovikBrowserView(QStringLiteral("TovikBrowserHeadView"), true, this);
    views_[3] = new CTovikBrowserView(QStringLiteral("TovikBrowserFootView"), true, this);
    const bool never = config_->Number(cfg::Page_scrollbar) == 2;
    for (int i = 0; i < 4; ++i) {
        views_[i]->SetScrollBarNever(never);
        views_[i]->setVisible(i == 0);
    }
    LayoutViews();
}

void CTovikBrowserDlg::LayoutViews() {
    PlaceStatusBar();
    if (!views_[0]) return;
    // The status bar keeps its strip at the bottom; the views share the rest.
    const int barHeight = StatusBar() ? StatusBar()->height : CInfoStatusBar::kDefaultHeight;
    const QRect area(0, 0, width(), std::max(0, height() - barHeight));
    views_[0]->setGeometry(area);
    views_[1]->setGeometry(area);
}

void CTovikBrowserDlg::resizeEvent(QResizeEvent*) {
    LayoutViews();
}

void CTovikBrowserDlg::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !startupDone_) return;
    // Moving between our own windows is no change for the device library.
    QWidget* active = QApplication::activeWindow();
    if (active && active != this) return;
    const int state = isActiveWindow() ? 1 : 0;
    if (CPerix* device = Device()) {
        device->Keyboard_OnActiveApp(binding_.module, this, state);
        device->Shell_DlgOnActiveApp(this, state);
    }
}

void CTovikBrowserDlg::closeEvent(QCloseEvent* event) {
    if (UiBlockState() == 1) {
        closeRequested = true;
        event->ignore();
        return;
    }
    if (CPerix* device = Device()) {
        device->Hard_StopCamera();
        device->Hard_StopCameraScan();
    }
    closedNormally_ = true;
    event->accept();
    Shutdown();
}

void CTovikBrowserDlg::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (keyRouteInstalled_) {
        qApp->removeEventFilter(this);
        keyRouteInstalled_ = false;
    }
    // A worker blocked on a send to this thread must not hold up its join.
    platform::CancelPendingSends();
    if (startupThread_.joinable()) startupThread_.join();
    if (sessionThread_.joinable()) sessionThread_.join();

    Config& config = *config_;
    ShellParts& parts = Parts();
    if (log_) {
        log_->LogEvent("", "TovikOFF");
        log_->LogEvent("", "save");
    }
    parts.StopResumeWorker();
    CPerix* device = Device();
    if (device && startupDone_) {
        device->Keyboard_OnActiveApp(binding_.module, nullptr, 0);
        device->Shell_DlgOnActiveApp(nullptr, 0);
    }
    parts.CloseBatch();
    parts.CloseDatabase();
    if (device) {
        if (config.Number(cfg::Power_Enable) != 1) device->Power_EnablePowerKey();
        if (savedAutoPowerOff_ != -1)
            device->Power_SetAutoPowerOffTimer(static_cast<std::uint32_t>(savedAutoPowerOff_));
        device->Power_EnableAutoPowerOff(1);
    }
    if (sharedDataReady_) {
        parts.DeleteServerLink();
        parts.ReleaseCurrentPage();
        parts.ReleasePageEngine();
        parts.ReleaseControlFactory();
        parts.EndFtpAndUpdate();
        parts.StopBluetooth();
        if (device) {
            device->Shell_DlgUninit(this);
            device->Font_Uninit();
            device->Keyboard_Uninit();
            device->Hard_HintUninit();
            device->Barcode_Uninit();
            device->Network_Uninit();
            device->Hard_GPSUninit();
            if (!parts.PageSwitchedTouchPanelOff()) device->Hard_SetTouchPanelEnable(1);
            delete device;
            binding_.device = nullptr;
        }
    }
    DestroyStatusBar();
    for (CTovikBrowserView*& view : views_) {
        delete view;
        view = nullptr;
    }
    parts.ReleasePrintSupport();
    if (configLoaded_) config.Shutdown();  // a file that could not be read is not overwritten
    if (log_) {
        ActivityLog::Install(nullptr);
        log_.reset();
    }
    SharedData::Destroy();
    deviceQueries_.reset();
    SetUiBlockState(0);
}
