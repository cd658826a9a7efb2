#pragma once
// The main window's filter for all input. Every key, mouse, touch and timer message and every
// close request passes through PreTranslateMessage, in a fixed order, before the window's own
// handling sees it: blocked input, the device library's notification lists, the long-press
// timer, the activity log, the key monitor, the exit sequence and the hot keys, then the page.
// What the filter reads and does outside itself goes through InputRouterHost, so it runs
// without a window.

#include <cstdint>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "perix/perix.h"
#include "platform/messages.h"
#include "shell/hotkeys.h"
#include "shell/tovikconfig.h"

class QWidget;

namespace shell {

// Mouse and touch messages, numbered as the device library's lists and callbacks know them; the
// key, timer and close messages are those of platform/messages.h.
enum : std::uint32_t {
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,  // up and double click follow each button's down
    WM_RBUTTONDOWN = 0x0204,
    WM_MBUTTONDOWN = 0x0207,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_MOUSEHWHEEL = 0x020E,
    WM_TOUCH = 0x0240,
};

struct InputMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;  // key messages: the virtual-key code; WM_TIMER: the timer id
    std::intptr_t lParam = 0;   // key data, or the position of a mouse message
    QWidget* window = nullptr;  // the window it is for
    bool ctrlHeld = false;      // Ctrl was down with a key
    std::uint32_t time = 0;     // key messages: when the key went, in ms; 0: unknown (made by a program)
    std::string text;           // key downs: what the key types (UTF-8), empty for other keys
};

// Tells a keyboard-wedge scanner from a person: a scanner types its code as a burst of
// characters and an Enter, each following the one before within the gap (the setting
// "WedgeScanGap", 30 ms unless set; 0 turns the detection off), and at least kMinLength
// characters long. People leave more time between keys, so their typing stays typing. Keys
// without a time (made by a program, not typed) are never part of a burst.
class WedgeDetector {
  public:
    static constexpr std::size_t kMinLength = 4;
    static constexpr std::uint32_t kDefaultGapMs = 30;

    void SetGap(std::uint32_t ms) { gap_ = ms; }
    // A key down that typed `text` at `time`.
    void Character(const std::string& text, std::uint32_t time);
    // Any other key down: what was typed before is not a scan.
    void Reset();
    // Enter went down at `time`: true with the scanned code when the burst before it was a scan.
    bool Enter(std::uint32_t time, std::string* code);

  private:
    std::uint32_t gap_ = kDefaultGapMs;
    std::string burst_;
    std::size_t characters_ = 0;
    std::uint32_t last_ = 0;
};

// Every scan, whatever brought it (the device library's reader, a keyboard-wedge scanner, the
// developer's scan), arrives here on the window thread and goes on to the page's input.
// True when a control took it.
bool DeliverScan(const std::string& data, std::uint32_t symbology);
// Sees every scan before the page does (tests; empty: none).
using ScanObserver = std::function<void(const std::string& data, std::uint32_t symbology)>;
void SetScanObserver(ScanObserver observer);
// The reader callback given to the device library: from any thread, the code is copied and
// delivered on the window thread. Codes longer than kMaxScanBytes are cut.
constexpr std::uint32_t kMaxScanBytes = 4096;
void OnDeviceRead(std::uint32_t symbology, const char* data, std::uint32_t length, int extra);

// The focused input field, as the long press sees it.
struct FocusedInputInfo {
    std::string text;
    int scanMethod = 0;
    int inputType = 0;
};

// The window's state and everything the filter makes happen outside itself.
class InputRouterHost {
  public:
    virtual ~InputRouterHost() = default;

    // Window state.
    virtual int UiBlockState() const = 0;
    virtual void SetUiBlockState(int state) = 0;
    virtual bool CloseRequested() const = 0;
    virtual void SetCloseRequested(bool requested) = 0;
    virtual bool InputUnblocked() const = 0;
    virtual bool SharedDataReady() const = 0;
    virtual Config& Configuration() = 0;
    virtual void ReloadConfiguration() = 0;

    // Device library.
    virtual _FocusData FocusInfo() = 0;
    virtual KEY_OPERATION KeyboardMonitor(std::uint32_t* message, std::uint32_t* key, std::intptr_t* keyData,
                                          _FocusData* focus) = 0;
    virtual void DisablePowerKey() = 0;
    virtual void BarcodeAllow() = 0;
    virtual void RfidAllow() = 0;
    // The scheduled device power-off; false when none is scheduled.
    virtual bool PowerOffSchedule(TimedRequest::Schedule* schedule) = 0;
    virtual std::time_t Now() = 0;
    virtual void WakeTimedRequest() = 0;
    virtual void ClearScanState() = 0;
    // The device's shell reported a resume; the configuration is already reloaded.
    virtual void ShellResume() = 0;

    // The page on show.
    virtual bool HasPage() = 0;
    virtual bool PageBusy() = 0;
    // WM_KEYDOWN, WM_KEYUP or WM_CHAR for the page: 0 swallows.
    virtual int PageKey(std::uint32_t message, std::uint32_t key, bool ctrlHeld) = 0;
    virtual void GotoPage(const std::string& address) = 0;
    virtual void HidePageToolTips() = 0;
    virtual bool FocusedInput(FocusedInputInfo* input) = 0;
    // Runs the focused input's action text for `event`; true when the page navigated away.
    virtual bool RunFocusedInputAction(int event) = 0;
    virtual void EmptyFocusedInput() = 0;
    virtual void SetInputIndicator(int indicator) = 0;
    // Whether the control with the focus takes scans now.
    virtual bool FocusedScanAllowed() = 0;
    // Takes `typed` back off the end of the focused input's text; false when it does not end so.
    virtual bool TakeBackTyped(const std::string& typed) = 0;
    // A scan for the page (a keyboard-wedge burst).
    virtual void Scan(const std::string& data) = 0;
    // Timer `id` of the window fired: the page marks its timer event when it is the page's.
    virtual void PageTimer(unsigned id) = 0;

    // The window's timers by number.
    virtual void SetTimer(unsigned id, int intervalMs) = 0;
    virtual void KillTimer(unsigned id) = 0;
    virtual bool TimerActive(unsigned id) = 0;

    virtual void LogEvent(const std::string& event, const std::string& text) = 0;
    // Yes/No question with the text of a message code; true for Yes.
    virtual bool AskYesNo(std::uint32_t textCode) = 0;
    virtual void PostToWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void RunLater(int ms, std::function<void()> work) = 0;
};

class InputRouter {
  public:
    static constexpr unsigned kLongPressTimer = 101;
    static constexpr int kLongPressMs = 800;
    static constexpr std::uint32_t kExitQuestion = 0x3B0000;
    static constexpr int kResumeDelayMs = 8000;
    static constexpr int kEventEmptied = 3;
    static constexpr std::uint32_t kNoLogKey = 229;  // the input method's key
    static constexpr std::size_t kRequestBytes = 4097;
    // Opens the settings menu while no page is shown, so the operator always has a way on.
    static constexpr std::uint32_t kSettingsKeyWithoutPage = 0x70;  // F1

    // What the device library handed over at start-up: its notification lists with their
    // callbacks and the exit sequence.
    struct Device {
        std::vector<std::uint32_t> keyOperationMessages;
        KeyNotifyProc keyOperationCallback = nullptr;
        std::vector<std::uint32_t> shellMessages;
        ShellNotifyProc shellCallback = nullptr;
        std::vector<std::uint32_t> barcodeMessages;
        BarcodeNotifyProc barcodeCallback = nullptr;
        std::vector<std::uint32_t> exitSequence;
    };

    explicit InputRouter(InputRouterHost& host);

    void SetDevice(Device device) { device_ = std::move(device); }
    // Reads the chords of Hot_Key and Hot_Key_1..3.
    void StartHotKeys();
    HotKeyModule& HotKeys() { return hotKeys_; }

    // True when the message is swallowed; false passes it on to the window's own handling.
    bool PreTranslateMessage(const InputMessage& message);

    // The window lost the keyboard: the keys held now will be let go elsewhere, and a burst
    // that was under way is broken.
    void ReleaseAllKeys() {
        keysDown_.clear();
        wedge_.Reset();
    }
    bool KeyDown(std::uint32_t virtualKey) const { return keysDown_.count(virtualKey) > 0; }
    bool LongPressArmed() const { return longPress_; }

  private:
    bool Blocked(const InputMessage& message);
    void OnShellResult(std::uint32_t result, const InputMessage& message);
    void OnTimer(unsigned id);
    void LogKey(const InputMessage& message);
    bool KeyRules(InputMessage message);
    bool PowerOffImminent();
    bool KeyDownRules(std::uint32_t key);
    bool WedgeRules(std::uint32_t msg, std::uint32_t key, const InputMessage& message);
    void RunHotKey(const HotKey& hotKey);
    void LoadPage(const std::string& address);

    InputRouterHost& host_;
    Device device_;
    HotKeyModule hotKeys_;
    KeyHistory history_;
    std::set<std::uint32_t> keysDown_;  // held now, as the key messages tell
    bool freshKey_ = false;             // the key of this message went down just now
    bool longPress_ = false;
    WedgeDetector wedge_;
    bool scanEnterDown_ = false;  // the Enter that ended a scan: its key up is no key either
    // A page request posted without a page points here; it stays valid as long as the filter.
    char requestBuffer_[kRequestBytes] = {};
};

}  // namespace shell
