/*
 * The main window of the terminal browser: it runs start-up across three threads, turns Qt input
 * into the window messages of the input router and the device library, lays out the page views,
 * handles zoom and closes everything down in order. OnInitDialog starts StartupWorker, whose
 * RunStartup loads the settings, the device library, the shared data, the log and the device's
 * subsystems. Work that needs the window thread is sent through RunOnWindowThread, and progress is
 * posted as UM_STARTUP_STATUS, which OnStartupStatus handles. When start-up succeeds,
 * SessionThread chooses the first page, and the application-wide event filter passes input to
 * InputHost and then to the router. Shutdown runs once and joins both workers before it releases
 * the parts and the device.
 */
#include "shell/tovikbrowserdlg.h"

#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "controls/controlinput.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controls/infostatusbar.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/autoresetevent.h"
#include "platform/folders.h"
#include "platform/singleinstance.h"
#include "platform/timers.h"
#include "platform/virtualkeys.h"
#include "script/scripthost.h"
#include "shell/inputrouter.h"
#include "shell/pagezoom.h"
#include "shell/shellparts.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"
#include "shell/toviklog.h"
#include "shell/tovtrace.h"

namespace {

// Shared by the window thread, the workers and the router through InputHost, hence atomic.
// OnInitDialog sets it to 1 before the start-up worker exists. It goes back to 0 at the UI step,
// on a reported failure and at the end of Shutdown.
std::atomic<int> g_uiBlockState{0};

// Runs a function on the window thread through a private message number above the table.
constexpr std::uint32_t kRunOnWindowThread = 0x14F0;
// Start-up ended early without a code of its own to show.
constexpr std::uint32_t kStartupCancelled = 1;

// The UTF-8 text goes through QString, and the result holds exactly its UTF-16 code units. c_str()
// on the returned string adds the terminator that Font_Renew is handed.
std::u16string toUtf16(const std::string& text) {
    const QString wide = QString::fromUtf8(text.c_str());
    return std::u16string(reinterpret_cast<const char16_t*>(wide.utf16()), static_cast<size_t>(wide.size()));
}

// F_OK tests only that the path exists, not that it can be read or written.
bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A key as a keyboard labels it.
QString keyName(std::uint32_t key) {
    // Named keys first. The ranges then cover the number pad and the function keys: 0x61 gives
    // "Num 1", 0x70 gives "F1" and 0x87 gives "F24". Digits and capital letters are their own
    // character, so 0x41 gives "A". Anything else shows as hex, so 0xBA gives "0xBA".
    switch (key) {
        case 0x08:
            return QStringLiteral("Backspace");
        case 0x0D:
            return QStringLiteral("Enter");
        case 0x10:
            return QStringLiteral("Shift");
        case 0x11:
            return QStringLiteral("Ctrl");
        case 0x12:
            return QStringLiteral("Alt");
        case 0x1B:
            return QStringLiteral("Esc");
        default:
            break;
    }
    if (key >= 0x60 && key <= 0x69) return QStringLiteral("Num %1").arg(key - 0x60);
    if (key >= 0x70 && key <= 0x87) return QStringLiteral("F%1").arg(key - 0x6F);
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return QString(QChar(key));
    return QStringLiteral("0x") + QString::number(key, 16).toUpper();
}

// The CControlInput inputType that passwordInputFocused treats as a password field.
constexpr int kPasswordInputType = 2;

// True when the page's focused control is a password input (window thread only).
bool passwordInputFocused() {
    // CTovikPage::Current and the focused control are page state owned by the window thread, which
    // is why the log's source checks the calling thread before it calls this.
    CTovikPage* page = CTovikPage::Current();
    CControl* control = page ? page->FocusedControl() : nullptr;
    return control && control->kind == kKindInput &&
           static_cast<CControlInput*>(control)->inputType == kPasswordInputType;
}

}  // namespace

// The device's identifier for the log's terminal field and file name. The device keeps the
// identifier it is handed back (a 64-byte buffer, never cleared). Once it answered, the answer is
// kept: a device without adapters waits up to 10 s for one, which must not hold up every key.
// A failure is asked again a minute later at the earliest.
class LogIdentifier {
  public:
    // device may be null, in which case Get never succeeds until an identifier is known, and it
    // never will be.
    explicit LogIdentifier(CPerix* device) : device_(device) {}
    bool Get(std::string* id) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!known_) {
            if (!device_) return false;
            // The tick count is unsigned, so now - lastAsked_ stays right across a wrap of the
            // counter.
            const std::uint32_t now = platform::TickCount();
            // 60000 ms: after a failed or empty answer, the device is not asked again for a
            // minute, and each call in that minute returns false at once.
            if (asked_ && now - lastAsked_ < 60000) return false;
            asked_ = true;
            lastAsked_ = now;
            // In: the buffer's capacity, 64. The device may change it on the way out; it is not
            // read afterwards.
            std::uint32_t size = sizeof buffer_;
            if (device_->Hard_GetUniqueID(buffer_, &size) != 0) return false;
            // Forces a terminator, so assign below reads at most 63 characters whatever the device
            // wrote.
            buffer_[sizeof buffer_ - 1] = '\0';
            // An empty identifier counts as a failure and waits out the same minute before the
            // next ask.
            known_ = buffer_[0] != '\0';
            if (!known_) return false;
        }
        // Once known_ is set, the buffer is never written again, so every later call returns the
        // same identifier without touching the device, even after Detach.
        id->assign(buffer_);
        return true;
    }

    // The device is about to go: it is not asked again.
    void Detach() {
        // Shutdown calls this before it deletes the device. The mutex makes sure no Get is inside
        // Hard_GetUniqueID when the pointer goes.
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = nullptr;
    }

  private:
    CPerix* device_;
    std::mutex mutex_;
    char buffer_[64] = {};
    bool known_ = false;
    bool asked_ = false;
    std::uint32_t lastAsked_ = 0;
};

// The free functions that InputHost forwards to; any thread may call them.
int UiBlockState() {
    return g_uiBlockState.load();
}
void SetUiBlockState(int state) {
    g_uiBlockState.store(state);
}

// What the shared data asks of the device library, answered by the loaded device object.
class PerixDeviceQueries : public DeviceQueries {
  public:
    // Each query hands the device a size one byte smaller than its zero-filled buffer, so strnlen
    // always finds a bound and the text never runs past it. An empty answer is reported as false.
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
        // The first battery of the two whose capacity file reads as an integer wins; without
        // either, the answer is false.
        for (const char* path :
             {"/sys/class/power_supply/BAT0/capacity", "/sys/class/power_supply/BAT1/capacity"}) {
            std::ifstream in(path);
            if (in >> percent) return true;
        }
        return false;
    }
    std::string LibraryVersion() override { return version_; }
    // The shared data's integer is cast straight to the device library's hint type.
    void HintAction(int hint) override { device_->Hard_HintAction(static_cast<::HintAction>(hint)); }

  private:
    CPerix* device_;
    std::string version_;
};

// The settings path comes from the options, so Config is made before anything reads it. Nothing is
// loaded until RunStartup.
CTovikBrowserDlg::CTovikBrowserDlg(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      config_(std::make_unique<Config>(options_.settingsPath)) {
    // "--trace" is the program's own: the rest of the command line is the terminal's (-ip, -arg, ...).
    tovtrace::TakeOption(options_.arguments, &tracePath_);
    // Read after TakeOption, so a trace file name can never be mistaken for the start page's
    // value.
    startPage_ = StartPageFromArguments(options_.arguments);
    if (!tracePath_.empty()) {
        std::string error;
        traceOpened_ = tovtrace::Open(tracePath_, &error);
        if (!traceOpened_) std::fprintf(stderr, "TovikBrowser: trace not written: %s\n", error.c_str());
    }
    setWindowTitle(QStringLiteral("TovikBrowser"));
    // Messages posted or sent to this widget through the platform layer arrive at HandleMessage on
    // the window thread.
    platform::AttachMessageHandler(this, [this](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
        return HandleMessage(msg, w, l);
    });
    // These two hooks capture this, which is why the destructor clears them after Shutdown.
    SetStatusBarScrollHook([this](bool enabled) {
        if (CTovikBrowserView* view = ActiveView()) view->SetScrollEnabled(enabled);
    });
    SetStatusBarLeftAlignedSource([this] { return config_->Number(cfg::Display_File_Style) == 1; });
}

// Shutdown returns at once if closeEvent or FinishTermination already ran it.
CTovikBrowserDlg::~CTovikBrowserDlg() {
    Shutdown();
    SetStatusBarScrollHook({});
    SetStatusBarLeftAlignedSource({});
}

// Without injected parts, a ShellParts whose hooks all do nothing is made on first use and kept
// for the window's lifetime.
ShellParts& CTovikBrowserDlg::Parts() {
    if (options_.parts) return *options_.parts;
    if (!noParts_) noParts_ = std::make_unique<ShellParts>();
    return *noParts_;
}

// options_.sleep lets a caller replace real waiting, for the DNS retries and the notice page's 3
// s.
void CTovikBrowserDlg::Sleep(int ms) {
    if (options_.sleep)
        options_.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A termination that cut start-up short exits 0 unless a failure had already been shown. For
// example, startupFailed_ and terminating_ set with failureReported_ clear counts as no failure,
// so the result is 0 if the window closed normally. A shown failure, or a window that never
// reached closeEvent or FinishTermination, gives -1.
int CTovikBrowserDlg::ExitCode() const {
    // A start-up that a termination cut short did not fail: the program ended as asked.
    const bool failed = startupFailed_ && (!terminating_ || failureReported_);
    return closedNormally_ && !failed ? 0 : -1;
}

// Slots 0 to 3 are the main, popup, head and foot views made by BuildViews; they are null before
// it and after Shutdown.
CTovikBrowserView* CTovikBrowserDlg::View(int index) const {
    return index >= 0 && index < 4 ? views_[index] : nullptr;
}

CTovikBrowserView* CTovikBrowserDlg::ActiveView() const {
    // The popup view takes precedence only while it is visible.
    if (views_[1] && views_[1]->isVisible()) return views_[1];
    return views_[0];
}

void CTovikBrowserDlg::RunOnWindowThread(const std::function<void()>& work) {
    // The function travels by address, so it is only valid while the sending thread waits on the
    // send. HandleMessage runs this message even after termination is requested, so a blocked
    // worker is never left hanging.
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

// The input filter's view of this window, and the translation of Qt's input into the window
// messages that the filter and the device library speak.
class CTovikBrowserDlg::InputHost : public shell::InputRouterHost {
  public:
    // timers_ calls OnTick for each timer the router sets, so the router's timers arrive as
    // WM_TIMER messages like everything else.
    explicit InputHost(CTovikBrowserDlg& window)
        : window_(window), timers_([this](unsigned id) { OnTick(id); }) {}

    platform::TimerSet& Timers() { return timers_; }

    // True when the event is swallowed.
    bool Filter(QWidget* widget, QEvent* event);

    int UiBlockState() const override { return ::UiBlockState(); }
    void SetUiBlockState(int state) override { ::SetUiBlockState(state); }
    // closeRequested and inputUnblocked are window fields that the router reads and writes through
    // the host.
    bool CloseRequested() const override { return window_.closeRequested; }
    void SetCloseRequested(bool requested) override { window_.closeRequested = requested; }
    bool InputUnblocked() const override { return window_.inputUnblocked; }
    // Both are needed: the flag is set on the worker once Create succeeded, and the instance
    // disappears in Shutdown's SharedData::Destroy.
    bool SharedDataReady() const override { return window_.sharedDataReady_ && SharedData::Instance(); }
    Config& Configuration() override { return *window_.config_; }
    void ReloadConfiguration() override { window_.config_->Load(); }

    // With no focused control, the default _FocusData goes out unchanged. Only inputs fill
    // inputAttr[2], with their IME mode.
    _FocusData FocusInfo() override {
        _FocusData focus;
        CControl* control = Focused();
        if (!control) return focus;
        focus.window = control->GetHwnd();
        focus.kind = control->kind;
        focus.focused = 1;
        if (control->kind == kKindInput) focus.inputAttr[2] = static_cast<CControlInput*>(control)->imeMode;
        return focus;
    }
    KEY_OPERATION KeyboardMonitor(std::uint32_t* message, std::uint32_t* key, std::intptr_t* keyData,
                                  _FocusData* focus) override {
        CPerix* device = window_.Device();
        // Without a loaded device, every key passes.
        return device ? device->Keyboard_Monitor(message, key, keyData, focus) : KEY_PASS;
    }
    void DisablePowerKey() override {
        if (CPerix* device = window_.Device()) device->Power_DisablePowerKey();
    }
    void BarcodeAllow() override {
        if (CPerix* device = window_.Device()) device->Barcode_Allow();
    }
    void RfidAllow() override {
        if (CPerix* device = window_.Device()) device->Rfid_Allow();
    }
    bool PowerOffSchedule(TimedRequest::Schedule* schedule) override {
        if (!window_.timedRequest) return false;
        *schedule = window_.timedRequest->CurrentSchedule();
        // A schedule whose day is 0 is reported as no schedule.
        return schedule->day != 0;
    }
    std::time_t Now() override { return std::time(nullptr); }
    void WakeTimedRequest() override {
        if (window_.timedRequest) window_.timedRequest->Wake();
    }
    // Input fields keep no scan between messages yet: there is nothing to clear.
    void ClearScanState() override {}
    void ShellResume() override { window_.Parts().OnShellResume(); }

    bool HasPage() override { return CTovikPage::Current() != nullptr; }
    bool PageBusy() override { return CTovikPage::IsBusy(); }
    int PageKey(std::uint32_t message, std::uint32_t key, bool ctrlHeld) override {
        // The part's bool becomes the 1 or 0 that the router expects; the default part lets every
        // key through.
        return window_.Parts().OnPageKey(message, key, ctrlHeld) ? 1 : 0;
    }
    void GotoPage(const std::string& address) override {
        if (CTovikPage* page = CTovikPage::Current()) page->Goto(address);
    }
    void HidePageToolTips() override { CControlText::CloseAnyToolTip(); }
    bool FocusedInput(shell::FocusedInputInfo* input) override {
        CControl* control = Focused();
        if (!control || control->kind != kKindInput) return false;
        const auto* field = static_cast<CControlInput*>(control);
        input->text = PageHooks::Get().InputText(control);
        input->scanMethod = field->scanMethod;
        input->inputType = field->inputType;
        return true;
    }
    bool RunFocusedInputAction(int event) override {
        CTovikPage* page = CTovikPage::Current();
        CControl* control = Focused();
        return page && control && page->RunAction(control, control->actionText, event);
    }
    void EmptyFocusedInput() override {
        if (CControl* control = Focused()) PageHooks::Get().SetInputText(control, "");
    }
    // The task bar has no input indicator yet.
    void SetInputIndicator(int) override {}
    bool FocusedScanAllowed() override {
        CControl* control = Focused();
        return control && control->ScanAllowed();
    }
    // Removes typed from the end of the focused input's text only when it ends with it. For
    // example, "AB123" with typed "123" becomes "AB". "12" with typed "123" returns false and the
    // field is untouched.
    bool TakeBackTyped(const std::string& typed) override {
        CControl* control = Focused();
        if (!control || control->kind != kKindInput) return false;
        const std::string text = PageHooks::Get().InputText(control);
        if (text.size() < typed.size() || text.compare(text.size() - typed.size(), typed.size(), typed) != 0)
            return false;
        PageHooks::Get().SetInputText(control, text.substr(0, text.size() - typed.size()));
        return true;
    }
    // Scans from the router take the same delivery path as device reads, with 0 as its second
    // argument.
    void Scan(const std::string& data) override { shell::DeliverScan(data, 0); }
    void PageTimer(unsigned id) override {
        // The page's own timers tick on the page engine; one of the window's may carry its number.
        CTovikPage* page = CTovikPage::Current();
        // keyTimerId 0 means the page has no such timer, so id 0 never sets the flag.
        if (page && page->keyTimerId != 0 && page->keyTimerId == id) page->timerFlag = 1;
    }

    void SetTimer(unsigned id, int intervalMs) override { timers_.SetTimer(id, intervalMs); }
    void KillTimer(unsigned id) override { timers_.KillTimer(id); }
    bool TimerActive(unsigned id) override { return timers_.IsActive(id); }

    void LogEvent(const std::string& event, const std::string& text) override {
        // The password flag lets the log mask the text when a password input has the focus.
        LogActivity(CTovikPage::LastPageName(), event, text, {}, passwordInputFocused());
    }
    bool AskYesNo(std::uint32_t textCode) override {
        return window_.AskYesNo(QStringLiteral("TovikBrowser"), window_.Parts().MessageText(textCode));
    }
    void PostToWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        platform::PostMessage(&window_, message, wParam, lParam);
    }
    // With the window as the context object, Qt drops the call if the window is destroyed first.
    void RunLater(int ms, std::function<void()> work) override { QTimer::singleShot(ms, &window_, work); }

  private:
    // What tells one delivery of an event from the next: Qt hands an event that a widget leaves
    // to its parents, and the filter must see it once.
    struct Delivery {
        // For keys, code is the Qt key and modifiers the held modifiers. For mouse events they are
        // the button and the held buttons, with the global position. For the wheel, code is the
        // delta. Touch keeps only its type.
        QEvent::Type type = QEvent::None;
        int code = 0;
        int modifiers = 0;
        QPoint global;
        // QPointer becomes null if the receiver is destroyed, and a null receiver never matches.
        QPointer<QWidget> receiver;
    };

    static CControl* Focused() {
        CTovikPage* page = CTovikPage::Current();
        return page ? page->FocusedControl() : nullptr;
    }

    void OnTick(unsigned id) {
        // Ticks that fire before the router exists or after Shutdown are dropped.
        if (window_.shutDown_ || !window_.router_) return;
        shell::InputMessage message;
        message.message = platform::WM_TIMER;
        message.wParam = id;
        message.window = &window_;
        window_.router_->PreTranslateMessage(message);
    }

    bool HandedOn(QWidget* widget, const Delivery& delivery) {
        // Same means an identical event just went to a descendant of this widget, which is how Qt
        // passes an ignored event on to the parent. For example, a key that a line edit ignores
        // reaches its container with the same data, and the container's copy is not routed again.
        const bool same = last_.type == delivery.type && last_.code == delivery.code &&
                          last_.modifiers == delivery.modifiers && last_.global == delivery.global &&
                          last_.receiver && last_.receiver != widget && widget->isAncestorOf(last_.receiver);
        // The widget is recorded as receiver even when the event repeats, so a third ancestor in
        // the chain also matches.
        last_ = delivery;
        last_.receiver = widget;
        return same;
    }

    CTovikBrowserDlg& window_;
    platform::TimerSet timers_;
    Delivery last_;
};

namespace {

std::intptr_t packPoint(const QPoint& point) {
    // x goes in the low 16 bits and y in the high 16. Negative coordinates keep their
    // two's-complement low word. For example, (10, 20) gives 0x0014000A, and x = -1 gives 0xFFFF
    // in the low word.
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(point.x()) & 0xFFFFu) |
                                      ((static_cast<std::uint32_t>(point.y()) & 0xFFFFu) << 16));
}

// The buttons and keys held, as a mouse message's wParam carries them.
std::uintptr_t mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Left 0x01, right 0x02, Shift 0x04, Ctrl 0x08, middle 0x10, then the two extra buttons 0x20
    // and 0x40. For example, Ctrl with the left button held gives 0x09.
    std::uintptr_t keys = 0;
    if (buttons & Qt::LeftButton) keys |= 0x01;
    if (buttons & Qt::RightButton) keys |= 0x02;
    if (modifiers & Qt::ShiftModifier) keys |= 0x04;
    if (modifiers & Qt::ControlModifier) keys |= 0x08;
    if (buttons & Qt::MiddleButton) keys |= 0x10;
    if (buttons & Qt::XButton1) keys |= 0x20;
    if (buttons & Qt::XButton2) keys |= 0x40;
    return keys;
}

// Repeat count, scan code, Alt, previous state and transition, as a key message's lParam.
std::intptr_t keyData(const QKeyEvent& key) {
    const bool release = key.type() == QEvent::KeyRelease;
    // Repeat count 1 sits in the low word and the scan code's low byte in bits 16 to 23. For
    // example, releasing a key with scan code 0x1E and no Alt gives 0x00000001 | 0x001E0000 |
    // 0x40000000 | 0x80000000 = 0xC01E0001.
    std::uint32_t data = 1 | ((key.nativeScanCode() & 0xFFu) << 16);
    if (key.modifiers() & Qt::AltModifier) data |= 1u << 29;
    // Bit 30 means the key was already down, which is true of a release and of an auto-repeated
    // press.
    if (release || key.isAutoRepeat()) data |= 1u << 30;
    if (release) data |= 1u << 31;
    return static_cast<std::intptr_t>(data);
}

}  // namespace

bool CTovikBrowserDlg::InputHost::Filter(QWidget* widget, QEvent* event) {
    shell::InputMessage message;
    message.window = widget;
    Delivery delivery;
    delivery.type = event->type();
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            // A held key repeats as key downs alone.
            if (key.type() == QEvent::KeyRelease && key.isAutoRepeat()) return false;
            const platform::KeyMessage translated = platform::TranslateKeyEvent(key);
            // Keys with no virtual-key translation never reach the router, and Qt handles them
            // normally.
            if (translated.virtualKey == 0) return false;  // no key a terminal has
            message.message = translated.message;
            message.wParam = translated.virtualKey;
            message.lParam = keyData(key);
            // ctrlHeld is what the router passes to the page's key hook, OnPageKey.
            message.ctrlHeld = key.modifiers() & Qt::ControlModifier;
            // The time the key went, not the time it is handled: keys queued behind a busy
            // window must not look like a scanner's burst. Keys a program makes carry none.
            message.time = static_cast<std::uint32_t>(key.timestamp());
            // Only presses carry text; a release's text is never read.
            if (key.type() == QEvent::KeyPress) message.text = key.text().toStdString();
            delivery.code = key.key();
            delivery.modifiers = static_cast<int>(key.modifiers());
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto& mouse = static_cast<const QMouseEvent&>(*event);
            std::uint32_t number = shell::WM_MOUSEMOVE;
            if (event->type() != QEvent::MouseMove) {
                // Buttons other than the five mapped here are not routed at all.
                switch (mouse.button()) {
                    case Qt::LeftButton:
                        number = shell::WM_LBUTTONDOWN;
                        break;
                    case Qt::RightButton:
                        number = shell::WM_RBUTTONDOWN;
                        break;
                    case Qt::MiddleButton:
                        number = shell::WM_MBUTTONDOWN;
                        break;
                    case Qt::XButton1:
                    case Qt::XButton2:
                        number = shell::WM_XBUTTONDOWN;
                        break;
                    default:
                        return false;
                }
                // The up and double-click numbers are taken as the down number plus 1 and plus 2;
                // the switch picks only the down number.
                if (event->type() == QEvent::MouseButtonRelease) number += 1;
                if (event->type() == QEvent::MouseButtonDblClick) number += 2;
            }
            message.message = number;
            message.wParam = mouseKeys(mouse.buttons(), mouse.modifiers());
            // Mouse messages carry the point relative to the receiving widget.
            message.lParam = packPoint(mouse.pos());
            delivery.code = static_cast<int>(mouse.button());
            delivery.modifiers = static_cast<int>(mouse.buttons());
            delivery.global = mouse.globalPos();
            break;
        }
        case QEvent::Wheel: {
            const auto& wheel = static_cast<const QWheelEvent&>(*event);
            // When both axes move, the vertical delta wins and the horizontal one is dropped.
            const bool vertical = wheel.angleDelta().y() != 0;
            const int delta = vertical ? wheel.angleDelta().y() : wheel.angleDelta().x();
            message.message = vertical ? shell::WM_MOUSEWHEEL : shell::WM_MOUSEHWHEEL;
            // The delta goes in the high word as a 16-bit value, so -120 becomes 0xFF88.
            message.wParam = mouseKeys(wheel.buttons(), wheel.modifiers()) |
                             (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16);
            // The wheel's point is global, unlike the mouse messages' local point.
            message.lParam = packPoint(wheel.globalPosition().toPoint());
            delivery.code = delta;
            delivery.global = wheel.globalPosition().toPoint();
            break;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            const auto& touch = static_cast<const QTouchEvent&>(*event);
            message.message = shell::WM_TOUCH;
            // Only the number of touch points travels. The delivery keeps its default code, so two
            // touch events of one type at the same place count as one passed on.
            message.wParam = static_cast<std::uintptr_t>(touch.touchPoints().size());
            break;
        }
        case QEvent::WindowDeactivate:
            // Keys let go while another window has the keyboard never come back here.
            if (widget == &window_) window_.router_->ReleaseAllKeys();
            return false;
        default:
            return false;
    }
    if (HandedOn(widget, delivery)) return false;  // passed on when it was first seen
    return window_.router_->PreTranslateMessage(message);
}

// The host is made first because the router is built around it. Timers() goes through here, so the
// first timer request also creates the router.
shell::InputRouter& CTovikBrowserDlg::InputRoute() {
    if (!router_) {
        inputHost_ = std::make_unique<InputHost>(*this);
        router_ = std::make_unique<shell::InputRouter>(*inputHost_);
    }
    return *router_;
}

platform::TimerSet& CTovikBrowserDlg::Timers() {
    InputRoute();
    return inputHost_->Timers();
}

// Installed on the application at the done step, so it sees every object's events until Shutdown
// removes it. Non-widgets and every event before the router exists are passed through.
bool CTovikBrowserDlg::eventFilter(QObject* watched, QEvent* event) {
    if (shutDown_ || !router_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Other windows (question boxes, dialogs, pickers) handle their own input.
    if (widget->window() != this) return false;
    // Zoom keys are taken before routing, so the router and the page never see Ctrl with plus,
    // equal, minus or zero once fonts are built.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        ZoomKey(static_cast<const QKeyEvent&>(*event)))
        return true;
    return inputHost_->Filter(widget, event);
}

bool CTovikBrowserDlg::AskYesNo(const QString& title, const QString& text) {
    tovtrace::MessageShown(title, text, {QStringLiteral("Yes"), QStringLiteral("No")});
    // options_.askYesNo replaces the box, for example in tests. The default box selects No, and
    // every other answer counts as No.
    const bool yes = options_.askYesNo
                         ? options_.askYesNo(title, text)
                         : QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::No) == QMessageBox::Yes;
    tovtrace::MessageAnswered(title, yes ? QStringLiteral("Yes") : QStringLiteral("No"));
    return yes;
}

void CTovikBrowserDlg::OnInitDialog() {
    // Without a window manager a maximise request is only a hint: take the screen's area as well.
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    showMaximized();
    CreateStatusBar(this);
    // Set before the worker starts, so input is blocked from the first moment.
    SetUiBlockState(1);
    // Page scripts run on this thread from the first page on; without an engine pages show unscripted.
    if (!scripthost::Start()) qWarning("the script engine could not be started: pages run without scripts");
    // The window thread never waits for the worker: progress arrives as messages.
    startupThread_ = std::thread([this] { StartupWorker(); });
    // The first progress text is shown directly; the worker's own steps come later as messages.
    OnStartupStatus(0, kStepShown);
}

platform::LRESULT CTovikBrowserDlg::HandleMessage(std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
    ShellParts& parts = Parts();
    // Once the program is asked to end, what dialogs and workers still post is not acted on:
    // no page request or dialog may start between the request and the orderly close.
    if (terminating_ && msg != kRunOnWindowThread) return 0;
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
        // The object is deleted on the window thread, whichever thread posted it.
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
            // close() goes through closeEvent, where the router may still refuse it.
            close();
            return 0;
        default:
            return 0;
    }
}

void CTovikBrowserDlg::OnStartupStatus(platform::WPARAM wParam, platform::LPARAM lParam) {
    // wParam 1 reports a failure whose code is in lParam; otherwise lParam names a start-up step.
    if (wParam == 1) {
        failureReported_ = true;
        SetUiBlockState(0);
        const auto code = static_cast<std::uint32_t>(lParam);
        QString text = Parts().MessageText(code);
        // When loading the device library failed and the loader searched somewhere, the box also
        // explains where it looked. perixReport_ was written before the post that brought this
        // code.
        if ((code == shell::kPerixLoadFailed || code == shell::kPerixRejected) &&
            !perixReport_.searched.empty())
            text = QString::fromStdString(
                shell::PerixFailureText(text.toStdString(), perixReport_, perixError_));
        tovtrace::StartupFailed(code);
        tovtrace::MessageShown(QStringLiteral("TovikBrowser"), text, {QStringLiteral("OK")});
        if (options_.showError)
            options_.showError(QStringLiteral("TovikBrowser"), text);
        else
            QMessageBox::critical(this, QStringLiteral("TovikBrowser"), text);
        tovtrace::MessageAnswered(QStringLiteral("TovikBrowser"), QStringLiteral("OK"));
        // The failure always ends the program: after the box is answered, the window closes
        // through WM_CLOSE, which keeps this handler's stack out of the close.
        emit startupFinished(false);
        platform::PostMessage(this, platform::WM_CLOSE);
        return;
    }
    struct Progress {
        std::uint32_t text;
        std::uint16_t percent;
    };
    // Indexed by the step number, one entry for each step from kStepShown to kStepViews. Each
    // gives the message-text code for the status bar and its percent.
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
        // The device's lists and sequences are complete now and stay as they are.
        shell::InputRouter::Device device;
        device.keyOperationMessages.assign(keyOperationList.messages,
                                           keyOperationList.messages + keyOperationList.count);
        device.keyOperationCallback = keyOperationCallback;
        device.shellMessages.assign(shellList.messages, shellList.messages + shellList.count);
        device.shellCallback = shellCallback;
        device.barcodeMessages.assign(barcodeList.messages, barcodeList.messages + barcodeList.count);
        device.barcodeCallback = barcodeCallback;
        device.exitSequence.assign(exitSequence.keys, exitSequence.keys + exitSequence.length);
        InputRoute().SetDevice(std::move(device));
        InputRoute().StartHotKeys();
        Parts().StartHotKeys();
        // The guard keeps the application from getting this filter twice.
        if (!keyRouteInstalled_) {
            qApp->installEventFilter(this);
            keyRouteInstalled_ = true;
        }
        startupDone_ = true;
        tovtrace::StartupDone();
        // Makes the main view paint EmptyViewHint's text, which needs startupDone_.
        if (views_[0]) views_[0]->update();  // the hint, while no page is shown yet
        emit startupFinished(true);
    }
}

void CTovikBrowserDlg::ContinueOffline() {
    // Once start-up is done this does nothing. Before that, it clears both failure flags, so
    // ExitCode no longer counts an earlier failure, and posts the done step.
    if (startupDone_) return;
    startupFailed_ = false;
    failureReported_ = false;
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepDone);
}

void CTovikBrowserDlg::StartupWorker() {
    // Runs on the start-up thread; every call to RunStartup's window-thread work goes through
    // sends or posts.
    const std::uint32_t code = RunStartup();
    if (code == 0) {
        RunOnWindowThread([] { HideStatusBar(); });
        platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepDone);
        // Made on this thread but joined only in Shutdown, after this thread has been joined, so
        // the assignment is finished by then.
        sessionThread_ = std::thread([this] { SessionThread(); });
    } else if (code == kStartupCancelled) {
        // The window is already closing, or has shown its own failure.
        startupFailed_ = true;
    } else if (code != kNetworkInitFailed) {
        FailStartup(code);
    }
}

void CTovikBrowserDlg::FailStartup(std::uint32_t code) {
    failureReported_ = true;
    startupFailed_ = true;
    // Shutdown releases the device only when shared data was created, so a failure before that
    // point deletes the device and the server link here.
    if (!sharedDataReady_) {
        Parts().DeleteServerLink();
        // Never used beyond this point; the library stays mapped as the loader left it.
        delete binding_.device;
        binding_.device = nullptr;
        deviceQueries_.reset();
    }
    // Both flags are set before the post, so the window thread sees them when the box appears.
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 1, static_cast<platform::LPARAM>(code));
}

// Runs on the start-up thread and returns 0 or the first failing code. Steps that need the window
// are sent and checked afterwards against MessageShutdownStarted, and kStartupCancelled means the
// window is already closing or has shown its own failure.
std::uint32_t CTovikBrowserDlg::RunStartup() {
    Config& config = *config_;
    // A save that a kill interrupted leaves its temporary file: nothing will ever rename it.
    config.RemoveLeftoverTemporaries();
    if (std::uint32_t code = config.Load()) return code;
    // From here on Shutdown saves the settings; a failed load leaves the file as it was.
    configLoaded_ = true;
    // A terminal in the field names its trace in the settings; the command line goes first.
    if (tracePath_.empty() && config.IsSet(cfg::Trace_File)) {
        std::string error;
        traceOpened_ = tovtrace::Open(config.Text(cfg::Trace_File), &error);
        if (!traceOpened_) std::fprintf(stderr, "TovikBrowser: trace not written: %s\n", error.c_str());
    }
    // The callback reads the key from the settings at each call; Shutdown clears it before the
    // trace closes.
    tovtrace::SetSecretSource(
        [&config] { return std::vector<std::string>{config.Text(cfg::PageStreamKey)}; });
    // Applied after Load, so what the command line sets is not replaced by the file's values.
    ApplyCommandLine(config, [&] {
        std::string line;
        for (const std::string& argument : options_.arguments) line += (line.empty() ? "" : " ") + argument;
        return ParseCommandLine(line);
    }());

    shell::PerixLoadOptions perixOptions = options_.perix;
    // An injected sleep reaches the loader too, unless the loader options bring their own.
    if (!perixOptions.sleep && options_.sleep) perixOptions.sleep = options_.sleep;
    std::string loadError;
    shell::PerixLoadReport report;
    if (std::uint32_t code = shell::LoadPerix(perixOptions, &binding_, &loadError, &report)) {
        if (!loadError.empty()) std::fprintf(stderr, "TovikBrowser: %s\n", loadError.c_str());
        // Read by the failure box on the window thread, after the post that reports the code.
        perixReport_ = std::move(report);
        perixError_ = std::move(loadError);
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
    // From here on Shutdown, not FailStartup, releases the device and the server link.
    sharedDataReady_ = true;

    // The log's sources: the device's identifier (terminal field and file name), the request
    // index, and whether a password input has the focus (its values are then masked).
    logIdentifier_ = std::make_unique<LogIdentifier>(&device);
    ActivityLogSources sources;
    // The identifier outlives this lambda's use: the log is uninstalled in Shutdown before log_ is
    // reset.
    sources.uniqueId = [identifier = logIdentifier_.get()](std::string* id) { return identifier->Get(id); };
    sources.requestIndex = [] {
        SharedData* shared = SharedData::Instance();
        return shared ? shared->RequestIndex() : 0u;
    };
    sources.passwordFocused = [this] {
        // The link's worker logs only its sends and receives, which carry no text.
        return QThread::currentThread() == thread() && passwordInputFocused();
    };
    log_ = std::make_unique<ActivityLog>(config, SharedData::Instance()->CacheFolder(), std::move(sources));
    ActivityLog::Install(log_.get());
    log_->RemoveOldLogs();
    // This marks the start in the log; Shutdown writes the matching TovikOFF.
    log_->LogEvent("", "TovikON");

    const std::string folder = platform::ProgramFolder();
    if (fileExists(folder + "nul")) std::remove((folder + "nul").c_str());
    Parts().OpenDatabase();
    Parts().PreparePrintSupport();

    // The power key is turned off unless Power_Enable is 1, and Shutdown turns it back on under
    // the same test.
    if (config.Number(cfg::Power_Enable) != 1) device.Power_DisablePowerKey();
    std::uint32_t battery = 0, external = 0;
    // -1 marks an unknown battery timer, so Shutdown leaves the timer alone. Otherwise the battery
    // value is kept to restore, and the timer is set to 0 for the session.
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
        const shell::ZoomSetting zoom = shell::ParseZoomSetting(config.Text(cfg::Page_zoom));
        zoomFit_ = zoom.fit;
        // A fitted zoom builds the fonts at 100 percent; FitNow finds the real percent once a page
        // is shown.
        zoomPercent_ = zoom.fit ? 100 : zoom.percent;
        fontResult = BuildFonts(true);
    });
    // A window already shutting down may not have run the send, so fontResult cannot be trusted.
    if (platform::MessageShutdownStarted()) return kStartupCancelled;
    if (fontResult != 0) return kFontInitFailed;
    // Only the first character of the setting is kept as the key.
    if (config.IsSet(cfg::IME_Key)) imeKey_ = config.Text(cfg::IME_Key)[0];

    RunOnWindowThread([&device] { ConfigureStatusBar(&device); });
    if (platform::MessageShutdownStarted()) return kStartupCancelled;

    if (config.Number(cfg::Dns_Retry) == 2) {
        // Dns_Retry 2 flushes the resolver cache four times, one second apart, about 4 s before
        // the server link starts.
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
        // The flag is cleared, so nothing reads a value that a failed Keyboard_Init left half set.
        keyboardFlag_ = 0;
        return kKeyboardInitFailed;
    }
    for (auto [sequence, registerFn] :
         {std::make_pair(&exitSequence, &CPerix::HotKey_RegisterExitApp),
          std::make_pair(&warmbootSequence, &CPerix::HotKey_RegisterWarmboot),
          std::make_pair(&forceWifiSequence, &CPerix::HotKey_RegisterForceWiFi)}) {
        // In: room for 8 keys. Out: the sequence length. An error or a length over 8 leaves no
        // sequence, and EmptyViewHint then shows no exit line.
        sequence->length = 8;
        if ((device.*registerFn)(sequence->keys, &sequence->length) != 0 || sequence->length > 8)
            sequence->length = 0;
    }
    // Sent to the window thread, after Keyboard_Init, as BuildFonts's comment on the first build
    // expects.
    RunOnWindowThread([&] { device.Font_SetGUIMode(static_cast<GUIMode>(config.Number(cfg::GUIMode))); });
    std::uint32_t sipMode = 0;
    // The device's input panel mode is recorded into the settings when it can be read.
    if (device.SIP_CustomDisplayMode(&sipMode) == 0)
        config.SetNumber(cfg::SIP, static_cast<std::int32_t>(sipMode));

    // The same pattern as the hot keys: a capacity of 32 messages, and an error or an overlong
    // count leaves the list empty for the router.
    keyOperationList.count = 32;
    if (device.Shell_RegisterNotifyMsg(&keyOperationCallback, keyOperationList.messages,
                                       &keyOperationList.count) != 0 ||
        keyOperationList.count > 32)
        keyOperationList.count = 0;
    shellList.count = 32;
    if (device.Shell_RegisterNotifyMsg(&shellCallback, shellList.messages, &shellList.count) != 0 ||
        shellList.count > 32)
        shellList.count = 0;
    // Posted and not sent: the worker does not wait for the progress text.
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepKeys);

    device.Barcode_SetBuzzerFrequency(config.Number(cfg::BuzzerFrequency));
    device.Barcode_SetScanMode(config.Number(cfg::ScanMode));
    // Reads come back through the callback, on any thread; they reach the page as scans.
    device.Barcode_Init(&shell::OnDeviceRead, window);  // its result does not stop start-up
    // Unlike the barcode reader, a failed RFID start ends start-up.
    if (device.Rfid_Init(&shell::OnDeviceRead, window) != 0) return kScannerFailed;
    device.Rfid_SysSet(1, static_cast<std::uint32_t>(config.Number(cfg::Rfid_channel)));
    // Each item and value pair from the Rfid_config text goes to the device, after the channel set
    // just above.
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

    // Sent, so the worker waits while OnStartupStatus builds the UI.
    platform::SendMessage(this, platform::UM_STARTUP_STATUS, 0, kStepUi);
    if (platform::MessageShutdownStarted()) return kStartupCancelled;
    if (startupFailed_)
        return kStartupCancelled;  // the control pools failed on the window thread; already shown
    platform::PostMessage(this, platform::UM_STARTUP_STATUS, 0, kStepViews);

    // autobatch 2 never starts the network: both adapter flags stay false and the server link is
    // prepared to work from the cache only.
    if (config.Number(cfg::autobatch) == 2) {
        wifi_ = mobile_ = false;
        Parts().PrepareServerLink(true);
    } else {
        std::uint32_t adapter = 0;
        const std::uint32_t result = device.Network_Init(
            static_cast<std::uint32_t>(config.Number(cfg::NetworkPriority)), adapter, 0, 0);
        // The link is prepared whether or not the network came up.
        Parts().PrepareServerLink(false);
        if (result != 0) {
            failureReported_ = true;
            startupFailed_ = true;
            // The adapter number travels in wParam so the error handler can tell which adapter
            // failed.
            platform::PostMessage(this, platform::UM_COMM_ERROR, adapter, kNetworkInitFailed);
            return kNetworkInitFailed;
        }
        // Adapters 1 and 3 count as Wi-Fi and 2 and 4 as mobile; any other number leaves both
        // false.
        wifi_ = adapter == 1 || adapter == 3;
        mobile_ = adapter == 2 || adapter == 4;
    }
    return 0;
}

// Runs on the window thread. The zoom goes to the device before Font_Init, so the fonts are made
// at the current percent. A device error is returned as it stands, and fontsBuilt_ stays as it
// was.
std::uint32_t CTovikBrowserDlg::BuildFonts(bool first) {
    CPerix* device = Device();
    if (!device) return kFontInitFailed;
    Config& config = *config_;
    device->Set_Display_Zoom(zoomPercent_);
    const std::uint32_t result = device->Font_Init(this);
    if (result != 0) return result;
    // The extra font file is added only on the first build; zoom rebuilds do not add it again.
    if (first && config.IsSet(cfg::Font_Path))
        QFontDatabase::addApplicationFont(QString::fromStdString(config.Text(cfg::Font_Path)));
    if (config.IsSet(cfg::Font_Name)) device->Font_Renew(this, toUtf16(config.Text(cfg::Font_Name)).c_str());
    // Any Font_Size other than 1 is applied through Font_SizeRenew.
    if (config.Number(cfg::Font_Size) != 1) device->Font_SizeRenew(config.Number(cfg::Font_Size), this);
    // At start the GUI mode is set later, after the keyboard; a zoom sets it again at once.
    if (!first) device->Font_SetGUIMode(static_cast<GUIMode>(config.Number(cfg::GUIMode)));
    fontsBuilt_ = true;
    return 0;
}

// A direct zoom ends fit mode, so later page switches and resizes keep this percent.
void CTovikBrowserDlg::SetZoom(int percent) {
    zoomFit_ = false;
    ApplyZoom(percent);
}

void CTovikBrowserDlg::ZoomToFit() {
    zoomFit_ = true;
    FitNow();
}

void CTovikBrowserDlg::ResetZoom() {
    // Goes back to the settings' Page_zoom, fitted or fixed, whatever zoom keys did since.
    const shell::ZoomSetting zoom = shell::ParseZoomSetting(config_->Text(cfg::Page_zoom));
    if (zoom.fit)
        ZoomToFit();
    else
        SetZoom(zoom.percent);
}

void CTovikBrowserDlg::ApplyZoom(int percent) {
    // Clamped first, so the unchanged test compares the clamped value. Before the first font build
    // only the percent is recorded.
    percent = std::clamp(percent, shell::kMinZoom, shell::kMaxZoom);
    if (percent == zoomPercent_) return;
    zoomPercent_ = percent;
    if (!fontsBuilt_ || shutDown_) return;  // start-up builds the fonts at this zoom
    if (BuildFonts(false) != 0) return;
    // Each shown page is laid out once, even when the dialog's page, the current page and a
    // holder's inner page are the same object.
    std::vector<CTovikPage*> pages;
    auto add = [&pages](CTovikPage* page) {
        if (page && page->Shown() && std::find(pages.begin(), pages.end(), page) == pages.end())
            pages.push_back(page);
    };
    add(CTovikPage::PageUnderDialog());
    add(CTovikPage::Current());
    if (CControlSubxml* open = CControlSubxml::OpenHolder()) add(open->Inner());
    for (bool foot : {false, true})
        if (CControlSubxml* bar = CControlSubxml::BarHolder(foot)) add(bar->Inner());
    for (CTovikPage* page : pages) shell::RelayoutShownPage(page);
    // The views follow, because the bars' and the dialog's sizes depend on the new row heights.
    LayoutViews();
}

void CTovikBrowserDlg::FitSoon() {
    // Calls made while one fit is queued add nothing: a page switch followed by a resize still
    // fits once.
    if (!zoomFit_ || fitPending_) return;
    fitPending_ = true;
    // After the page switch or the resize has run to its end.
    QTimer::singleShot(0, this, [this] {
        fitPending_ = false;
        if (zoomFit_) FitNow();
    });
}

void CTovikBrowserDlg::FitNow() {
    CTovikBrowserView* view = views_[0];
    if (!view || !view->Page() || shutDown_) return;
    const QSize used(view->ContentWidth(), view->ContentHeight());
    if (used.isEmpty()) return;
    // Scales back to the size at 100 percent. For example, 600x900 used at 150 percent is 400x600
    // natural.
    const QSize natural(used.width() * 100 / zoomPercent_, used.height() * 100 / zoomPercent_);
    ApplyZoom(shell::FitZoom(natural, view->size()));
    // Measured fonts do not grow exactly in proportion: a little less until the page fits.
    for (int i = 0; i < 6 && zoomPercent_ > shell::kMinZoom &&
                    (view->ContentWidth() > view->width() || view->ContentHeight() > view->height());
         ++i)
        ApplyZoom(zoomPercent_ - 5);
}

bool CTovikBrowserDlg::ZoomKey(const QKeyEvent& key) {
    // Before the first font build, zoom keys reach the router like any other key.
    if (!(key.modifiers() & Qt::ControlModifier) || !fontsBuilt_) return false;
    const int code = key.key();
    const bool in = code == Qt::Key_Plus || code == Qt::Key_Equal;
    const bool out = code == Qt::Key_Minus;
    const bool reset = code == Qt::Key_0;
    if (!in && !out && !reset) return false;
    if (key.type() == QEvent::KeyPress) {
        if (reset)
            ResetZoom();
        else
            SetZoom(shell::ZoomStep(zoomPercent_, in));
    }
    // The release is swallowed too, so the router never sees a zoom key come up without having
    // seen it go down.
    return true;
}

// Runs on its own thread and ends after one decision, which it hands to the parts or posts to the
// window.
void CTovikBrowserDlg::SessionThread() {
    Config& config = *config_;
    // AutoPowerOff "0" ends the session here: the notice page is shown for 3 s and the window
    // closed when its second part is not "0", and the device is then suspended.
    if (config.Text(cfg::AutoPowerOff) == "0") {
        if (config.Second(cfg::AutoPowerOff) != "0") {
            platform::PostMessage(this, platform::UM_SHOW_NOTICE_PAGE);
            Sleep(3000);
            platform::PostMessage(this, platform::WM_CLOSE);
        }
        if (CPerix* device = Device()) device->Power_SuspendDevice();
        return;
    }
    // A start page given with -page goes first; when it opens, nothing else is connected.
    if (!startPage_.empty() && Parts().OpenStartPage(startPage_)) return;
    const std::string address = config.Text(cfg::ServerAddress);
    // Without a usable server address, the settings dialog opens instead of a page.
    if (address.empty() || address == kInvalidValue) {
        platform::PostMessage(this, platform::UM_SETTINGS, 0, 0);
        return;
    }
    Parts().ConnectServerLink(address, config.Number(cfg::ServerPort));
    // Order of choice: an interrupted batch resumes, autobatch 2 starts batch mode, and otherwise
    // the first page is requested.
    if (Parts().HasInterruptedBatch())
        Parts().ResumeBatch();
    else if (config.Number(cfg::autobatch) == 2)
        Parts().StartBatchMode();
    else
        platform::PostMessage(this, platform::UM_REQUEST_PAGE, 1, 0);
}

void CTovikBrowserDlg::BuildViews() {
    // A second kStepUi would find the views and change nothing.
    if (views_[0]) return;
    views_[0] = new CTovikBrowserView(QStringLiteral("TovikBrowserView"), false, this);
    views_[1] = new CTovikBrowserView(QStringLiteral("TovikBrowserPopupView"), true, this);
    views_[2] = new CTovikBrowserView(QStringLiteral("TovikBrowserHeadView"), true, this);
    views_[3] = new CTovikBrowserView(QStringLiteral("TovikBrowserFootView"), true, this);
    // Page_scrollbar 2 turns scroll bars off in all four views.
    const bool never = config_->Number(cfg::Page_scrollbar) == 2;
    for (int i = 0; i < 4; ++i) {
        views_[i]->SetScrollBarNever(never);
        // Only the main view starts visible; the others appear when a page needs them.
        views_[i]->setVisible(i == 0);
    }
    views_[0]->emptyHint = [this] { return EmptyViewHint(); };
    views_[0]->onPageSet = [this] { FitSoon(); };
    views_[0]->onResized = [this] { FitSoon(); };
    LayoutViews();
}

QString CTovikBrowserDlg::EmptyViewHint() const {
    // The hint shows only between start-up done and the first page, and never during Shutdown.
    if (!startupDone_ || shutDown_ || CTovikPage::Current()) return {};
    QStringList settingsKeys{keyName(shell::InputRouter::kSettingsKeyWithoutPage)};
    for (int key : {cfg::Hot_Key, cfg::Hot_Key_1, cfg::Hot_Key_2, cfg::Hot_Key_3}) {
        const std::string definition = config_->Text(key);
        shell::HotKey hotKey;
        const bool sequence = shell::IsHotKeySequence(definition);
        // Only Hot_Key may hold a key sequence; the other three are read only as key combinations.
        const bool valid = sequence ? key == cfg::Hot_Key && shell::ParseHotKeySequence(definition, &hotKey)
                                    : shell::ParseHotKey(definition, &hotKey);
        // Only hot keys whose action is 97 are listed.
        if (!valid || hotKey.action != 97) continue;
        QStringList keys;
        for (char c : hotKey.keys) keys << QString(QChar(c));
        // A sequence joins its keys with commas and a combination with plus signs: keys A and B
        // give "A, B" or "A + B".
        settingsKeys << keys.join(sequence ? QStringLiteral(", ") : QStringLiteral(" + "));
    }
    QString hint =
        QStringLiteral("No page is shown.\nSettings: %1").arg(settingsKeys.join(QStringLiteral(" or ")));
    // The exit line appears only when the device registered an exit sequence, named with keyName,
    // such as "F1 + F2".
    if (exitSequence.length > 0) {
        QStringList keys;
        for (std::uint32_t i = 0; i < exitSequence.length; ++i) keys << keyName(exitSequence.keys[i]);
        hint += QStringLiteral("\nExit: %1").arg(keys.join(QStringLiteral(" + ")));
    }
    return hint;
}

void CTovikBrowserDlg::LayoutViews() {
    // The status bar is placed even before the views exist.
    PlaceStatusBar();
    if (!views_[0]) return;
    // The status bar keeps its strip at the bottom; the views share the rest.
    const int barHeight = StatusBar() ? StatusBar()->height : CInfoStatusBar::kDefaultHeight;
    const QRect area(0, 0, width(), std::max(0, height() - barHeight));
    auto cellOf = [this](const CTovikPage* page) {
        perix::Size cell{};
        std::uint8_t rowGap = 0;
        // Without a page, font mode 1 measures the rows. An empty size stays when there is no
        // device.
        if (CPerix* device = Device()) device->Font_GetRowSize(page ? page->fontMode : 1, &cell, &rowGap);
        return cell;
    };
    // Bars and the open dialog come from the holders that show them.
    int barHeight2[2] = {0, 0};
    bool shrink = false;
    // Bars count only while barsShown. A bar's height is its rows times the row height of its
    // inner page's font, so 2 rows of 24 px give 48 px.
    if (CControlSubxml::barsShown) {
        for (int i = 0; i < 2; ++i) {
            const CControlSubxml* bar = CControlSubxml::BarHolder(i == 1);
            if (!bar) continue;
            barHeight2[i] = bar->heightRows * static_cast<int>(cellOf(bar->Inner()).cy);
            // Any bar of the kBar kind makes the main view give up its space.
            shrink = shrink || bar->dialogKind == CControlSubxml::kBar;
        }
    }
    QSize dialog;
    // Only a holder shown as a dialog gets a size: its width in cells times the cell width, and
    // its rows times the row height.
    if (const CControlSubxml* open = CControlSubxml::OpenHolder(); open && open->ShowsAsDialog()) {
        const perix::Size cell = cellOf(open->Inner());
        dialog =
            QSize(open->widthCells * static_cast<int>(cell.cx), open->heightRows * static_cast<int>(cell.cy));
    }
    const ViewGeometry g = LayOutViews(area, barHeight2[0], barHeight2[1], shrink, dialog);
    views_[0]->setGeometry(g.main);
    views_[1]->setGeometry(g.popup);
    // A head or foot view keeps its old geometry when no bar asks for room.
    if (!g.head.isEmpty()) views_[2]->setGeometry(g.head);
    if (!g.foot.isEmpty()) views_[3]->setGeometry(g.foot);
}

void CTovikBrowserDlg::RelayoutViews() {
    LayoutViews();
}

void CTovikBrowserDlg::resizeEvent(QResizeEvent*) {
    LayoutViews();
}

void CTovikBrowserDlg::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Activation is ignored until start-up is done, since the device learned of the window at the
    // UI step.
    if (event->type() != QEvent::ActivationChange || !startupDone_) return;
    // Moving between our own windows is no change for the device library.
    QWidget* active = QApplication::activeWindow();
    // When the active window is another of ours, the device is not told, so only moves to and from
    // other programs count.
    if (active && active != this) return;
    const int state = isActiveWindow() ? 1 : 0;
    if (CPerix* device = Device()) {
        device->Keyboard_OnActiveApp(binding_.module, this, state);
        device->Shell_DlgOnActiveApp(this, state);
    }
}

void CTovikBrowserDlg::closeEvent(QCloseEvent* event) {
    shell::InputMessage close;
    close.message = platform::WM_CLOSE;
    close.window = this;
    // The router may refuse the close. During shutdown or termination it is not asked, so those
    // closes always go ahead.
    if (!shutDown_ && !terminating_ && InputRoute().PreTranslateMessage(close)) {
        event->ignore();
        return;
    }
    if (CPerix* device = Device()) {
        device->Hard_StopCamera();
        device->Hard_StopCameraScan();
    }
    // Marks the close as normal for ExitCode before Shutdown runs.
    closedNormally_ = true;
    event->accept();
    Shutdown();
}

void CTovikBrowserDlg::RequestTermination() {
    // Only the first request counts; later signals, and any after Shutdown, do nothing.
    if (terminating_ || shutDown_) return;
    terminating_ = true;
    // Every event loop ends, modal dialogs' included, and none starts again; the shutdown runs
    // once the stack is back at the program's entry (FinishTermination).
    QCoreApplication::exit(0);
}

void CTovikBrowserDlg::FinishTermination() {
    // Called from the program entry after the event loop returns, so no handler or dialog is on
    // the stack any more.
    if (shutDown_) return;
    // Dialogs that were open when the loops ended go first: nothing answers them any more.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != this && widget->isVisible()) widget->hide();
    // Set again so that close() skips the router's veto.
    terminating_ = true;
    close();
    if (!shutDown_) {
        // A close that was not accepted still ends the program in order.
        closedNormally_ = true;
        Shutdown();
    }
}

// Runs once, from closeEvent, FinishTermination or the destructor. Its order matters: the event
// filter and the workers stop before anything they touch is released.
void CTovikBrowserDlg::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (keyRouteInstalled_) {
        qApp->removeEventFilter(this);
        keyRouteInstalled_ = false;
    }
    // A worker blocked on a send to this thread must not hold up its join.
    platform::CancelPendingSends();
    // The start-up thread is joined first, because it is the one that assigns sessionThread_.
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
    // The device learns of the window's going only if the done step was reached.
    if (device && startupDone_) {
        device->Keyboard_OnActiveApp(binding_.module, nullptr, 0);
        device->Shell_DlgOnActiveApp(nullptr, 0);
    }
    parts.CloseBatch();
    parts.CloseDatabase();
    if (device) {
        // Undoes RunStartup's power changes under the same conditions, and restores the battery
        // timer only when it was read.
        if (config.Number(cfg::Power_Enable) != 1) device->Power_EnablePowerKey();
        if (savedAutoPowerOff_ != -1)
            device->Power_SetAutoPowerOffTimer(static_cast<std::uint32_t>(savedAutoPowerOff_));
        device->Power_EnableAutoPowerOff(1);
    }
    // Without shared data, FailStartup already released the server link and the device, and none
    // of the subsystems below were started.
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
            // The touch panel is turned back on unless a page turned it off on purpose.
            if (!parts.PageSwitchedTouchPanelOff()) device->Hard_SetTouchPanelEnable(1);
            // Detached before the delete, so the log never asks a deleted device for its
            // identifier.
            if (logIdentifier_) logIdentifier_->Detach();
            delete device;
            binding_.device = nullptr;
        }
    }
    scripthost::Stop();
    DestroyStatusBar();
    for (CTovikBrowserView*& view : views_) {
        delete view;
        view = nullptr;
    }
    parts.ReleasePrintSupport();
    // configLoaded_ keeps a settings file that could not be read from being overwritten.
    if (configLoaded_) config.Shutdown();  // a file that could not be read is not overwritten
    if (log_) {
        // Uninstalled before the reset, so nothing logs into a freed log.
        ActivityLog::Install(nullptr);
        log_.reset();
    }
    SharedData::Destroy();
    deviceQueries_.reset();
    SetUiBlockState(0);
    // Cleared before the trace closes, since its callback reads the settings through a reference.
    tovtrace::SetSecretSource({});
    if (traceOpened_) {
        tovtrace::Close();
        traceOpened_ = false;
    }
}
