/*
 * Filters window messages before the window handles them. It tracks held keys, defers or diverts
 * blocked input and hands listed messages to the device library's callbacks. It then applies the
 * key rules: power-off lock, key monitor, keyboard-wedge scans, long press, exit sequence, hot
 * keys and finally the page's own key handling. WedgeDetector judges from key times whether typed
 * characters were a scanner's burst. Scans read on another thread are copied and queued to the
 * application's thread, where DeliverScan shows them to an optional observer and then to
 * scanreport::Deliver.
 */
#include "shell/inputrouter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QMetaObject>

#include "controls/scanreport.h"
#include "page/texthelpers.h"
#include "platform/virtualkeys.h"

namespace shell {
namespace {

using platform::WM_CLOSE;
using platform::WM_KEYDOWN;
using platform::WM_KEYUP;
using platform::WM_SYSKEYDOWN;
using platform::WM_SYSKEYUP;
using platform::WM_TIMER;

bool isKeyMessage(std::uint32_t message) {
    return message >= 0x0100 && message <= 0x0109;
}
bool isMouseMessage(std::uint32_t message) {
    return message >= 0x0200 && message <= 0x020E;
}
bool isKeyDown(std::uint32_t message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}
bool isKeyUp(std::uint32_t message) {
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}
bool listed(const std::vector<std::uint32_t>& list, std::uint32_t message) {
    return std::find(list.begin(), list.end(), message) != list.end();
}

// Only window, message and the two parameters reach the device library; ctrlHeld, time and text
// are not carried over.
perix::Msg deviceMessage(const InputMessage& message) {
    perix::Msg msg;
    msg.window = message.window;
    msg.message = message.message;
    msg.wParam = message.wParam;
    msg.lParam = message.lParam;
    return msg;
}

// ResumeToIndex names a page unless it is empty or one of the resume modes.
bool namesPage(const std::string& value) {
    return !value.empty() && value != "1" && value != "2" && value != kInvalidValue;
}

// Seconds from `now` to the schedule; a day alone is this month's, or next month's once it passed.
std::int64_t secondsTo(const TimedRequest::Schedule& schedule, std::time_t now) {
    // A nonzero year means a full date; otherwise only day, hour and minute are set.
    if (schedule.year != 0)
        return SecondsUntil(now, schedule.year, schedule.month, schedule.day, schedule.hour, schedule.minute);
    std::tm today{};
    localtime_r(&now, &today);
    int year = today.tm_year + 1900;
    int month = today.tm_mon + 1;
    std::int64_t seconds = SecondsUntil(now, year, month, schedule.day, schedule.hour, schedule.minute);
    // Example: on the 20th a schedule for day 5 is already past, so next month's 5th is used; from
    // December the month wraps to January and the year goes up by one.
    if (seconds < 0) {
        if (++month > 12) month = 1, ++year;
        seconds = SecondsUntil(now, year, month, schedule.day, schedule.hour, schedule.minute);
    }
    return seconds;
}

}  // namespace

void WedgeDetector::Character(const std::string& text, std::uint32_t time) {
    // Unsigned subtraction gives the right gap across a wrap of the millisecond clock. Example
    // with a 30 ms gap: characters at 100, 115 and 140 stay one burst; one at 200 is 60 ms late,
    // so the burst restarts with that character alone.
    if (characters_ > 0 && time - last_ > gap_) Reset();
    burst_ += text;
    ++characters_;
    last_ = time;
}

void WedgeDetector::Reset() {
    burst_.clear();
    characters_ = 0;
}

bool WedgeDetector::Enter(std::uint32_t time, std::string* code) {
    // Detection must be on, at least four characters must be in the burst, and the Enter itself
    // must come within the gap. Example: "ABCD" at 100, 110, 120 and 130 with Enter at 150 gives
    // "ABCD"; Enter at 170 is 40 ms late and gives nothing.
    const bool scan = gap_ > 0 && characters_ >= kMinLength && time - last_ <= gap_;
    if (scan) *code = burst_;
    // Reset either way, so every Enter needs a burst of its own.
    Reset();
    return scan;
}

namespace {
ScanObserver& observer() {
    static ScanObserver instance;
    return instance;
}
}  // namespace

void SetScanObserver(ScanObserver o) {
    observer() = std::move(o);
}

bool DeliverScan(const std::string& data, std::uint32_t symbology) {
    // The observer only watches; the result returned is that of scanreport::Deliver.
    if (observer()) observer()(data, symbology);
    return scanreport::Deliver(data, symbology);
}

void OnDeviceRead(std::uint32_t symbology, const char* data, std::uint32_t length, int) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !data) return;
    // The queued lambda owns its own copy, so nothing reads `data` after this returns; with no
    // application object or no data, the read is dropped.
    std::string code(data, std::min(length, kMaxScanBytes));
    QMetaObject::invokeMethod(
        app, [code = std::move(code), symbology] { DeliverScan(code, symbology); }, Qt::QueuedConnection);
}

InputRouter::InputRouter(InputRouterHost& host) : host_(host) {}

void InputRouter::StartHotKeys() {
    const Config& config = host_.Configuration();
    // Hot_Key comes first, so a later definition with the same keys replaces it.
    hotKeys_.Load({config.Text(cfg::Hot_Key), config.Text(cfg::Hot_Key_1), config.Text(cfg::Hot_Key_2),
                   config.Text(cfg::Hot_Key_3)});
}

bool InputRouter::PreTranslateMessage(const InputMessage& in) {
    // The held keys, as the asynchronous key state would tell them.
    freshKey_ = false;
    // Held keys are tracked before any block, so key ups after a block still find their downs.
    // std::set::insert reports a new element only for the first down, so auto-repeated downs leave
    // freshKey_ false.
    const auto virtualKey = static_cast<std::uint32_t>(in.wParam);
    if (isKeyDown(in.message)) {
        freshKey_ = keysDown_.insert(virtualKey).second;
    } else if (isKeyUp(in.message) && keysDown_.erase(virtualKey) == 0) {
        // Its key down went to another window (a question box, a dialog that has closed since).
        return true;
    }

    if (Blocked(in)) return true;
    // Until the shared data is ready, every unblocked message goes to the window untouched.
    if (!host_.SharedDataReady()) return false;

    InputMessage message = in;
    // The key-operation callback may rewrite the message, and every later step sees the rewritten
    // values; KEY_CONSUMED swallows it.
    if (device_.keyOperationCallback && listed(device_.keyOperationMessages, message.message)) {
        perix::Msg msg = deviceMessage(message);
        _FocusData focus = host_.FocusInfo();
        if (device_.keyOperationCallback(&msg, &focus) == KEY_CONSUMED) return true;
        message.message = msg.message;
        message.wParam = msg.wParam;
        message.lParam = msg.lParam;
    }
    // A listed shell message is swallowed whatever its result.
    if (device_.shellCallback && listed(device_.shellMessages, message.message)) {
        const perix::Msg msg = deviceMessage(message);
        OnShellResult(device_.shellCallback(&msg), message);
        return true;
    }
    // Timers are handled here but not swallowed, so they still reach the window unless the barcode
    // list takes them.
    if (message.message == WM_TIMER) OnTimer(static_cast<unsigned>(message.wParam));
    // Logging comes before the busy check, so keys pressed while the page is busy are still
    // logged.
    if (isKeyDown(message.message) || isKeyUp(message.message)) LogKey(message);

    const bool input =
        isKeyMessage(message.message) || isMouseMessage(message.message) || message.message == WM_TOUCH;
    if (input && host_.PageBusy()) return true;
    if (isKeyMessage(message.message) && KeyRules(message)) return true;

    if (device_.barcodeCallback && listed(device_.barcodeMessages, message.message)) {
        const perix::Msg msg = deviceMessage(message);
        device_.barcodeCallback(&msg);
        return true;
    }
    return false;
}

bool InputRouter::Blocked(const InputMessage& message) {
    const std::uint32_t number = message.message;
    switch (host_.UiBlockState()) {
        case 1:
            // A dialog of ours is open: closing waits for the next page switch.
            if (number == WM_CLOSE) {
                host_.SetCloseRequested(true);
                return true;
            }
            // In this state only key and mouse messages are held back; touch messages pass.
            return (isKeyMessage(number) || isMouseMessage(number)) && !host_.InputUnblocked();
        case 2: {
            // The device library drives input: its monitor sees everything, nothing else does.
            if (!isKeyMessage(number) && !isMouseMessage(number) && number != WM_TOUCH) return false;
            std::uint32_t msg = number;
            auto key = static_cast<std::uint32_t>(message.wParam);
            std::intptr_t data = message.lParam;
            _FocusData focus = host_.FocusInfo();
            // The monitor's verdict is ignored: the message is swallowed either way.
            host_.KeyboardMonitor(&msg, &key, &data, &focus);
            return true;
        }
        default:
            return false;
    }
}

void InputRouter::OnShellResult(std::uint32_t result, const InputMessage& message) {
    switch (result) {
        case 3:
            // Wedge and scan state from before are dropped, and the configuration is reloaded
            // before ShellResume, which expects it reloaded.
            wedge_.Reset();
            host_.ClearScanState();
            host_.ReloadConfiguration();
            host_.ShellResume();
            break;
        case 4:
            host_.SetUiBlockState(2);
            host_.WakeTimedRequest();
            break;
        case 1:
        case 2: {
            // Only this parameter pair leads to the resume page; any other result 1 or 2 does
            // nothing.
            if (message.wParam != 1 || message.lParam != 2) break;
            const std::string page = host_.Configuration().Text(cfg::ResumeToIndex);
            if (!namesPage(page)) break;
            // The network needs time after a resume; a cached page does not.
            if (result == 2 && page.rfind("file://", 0) != 0)
                host_.RunLater(kResumeDelayMs, [this, page] { LoadPage(page); });
            else
                LoadPage(page);
            break;
        }
        default:
            break;
    }
}

void InputRouter::OnTimer(unsigned id) {
    // The long press acts only if the key is still held, the focused input has text, and its
    // emptied action did not navigate away; that action runs before the field is emptied.
    if (id == kLongPressTimer) {
        FocusedInputInfo input;
        if (longPress_ && host_.FocusedInput(&input) && !input.text.empty() &&
            !host_.RunFocusedInputAction(kEventEmptied)) {
            // With ScanLimit 0, scanning is allowed again by scan method: methods 2 and 3 allow
            // barcodes, with indicator 0 for input type 7 and 2 otherwise, and method 4 allows
            // RFID.
            if (host_.Configuration().Number(cfg::ScanLimit) == 0) {
                if (input.scanMethod == 2 || input.scanMethod == 3) {
                    host_.BarcodeAllow();
                    host_.SetInputIndicator(input.inputType == 7 ? 0 : 2);
                } else if (input.scanMethod == 4) {
                    host_.RfidAllow();
                }
            }
            host_.EmptyFocusedInput();
        }
    } else {
        host_.PageTimer(id);
    }
    // Only the timers 10000..10003 keep ticking.
    if (id < 10000 || id > 10003) host_.KillTimer(id);
}

void InputRouter::LogKey(const InputMessage& message) {
    const auto key = static_cast<std::uint32_t>(message.wParam);
    if (key == kNoLogKey) return;
    std::string text;
    // Printable ASCII codes are logged as the character and others in hex, so code 13 logs as
    // "0xd".
    if (key >= 0x20 && key < 0x7F) {
        text.assign(1, static_cast<char>(key));
    } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", key);
        text = hex;
    }
    host_.LogEvent(isKeyDown(message.message) ? "Key_Push" : "Key_Release", text);
}

bool InputRouter::PowerOffImminent() {
    TimedRequest::Schedule schedule;
    if (!host_.PowerOffSchedule(&schedule)) return false;
    // The last ten seconds before the minute of the power-off.
    const std::int64_t seconds = secondsTo(schedule, host_.Now());
    // Zero or less means the minute has come or passed and keys are no longer locked; 5 seconds
    // left gives true.
    return seconds >= 1 && seconds <= 10;
}

bool InputRouter::KeyRules(InputMessage message) {
    Config& config = host_.Configuration();
    // While a power-off is imminent with AutoCommit set, the power key is disabled and every key
    // message is swallowed.
    if (config.IsSet(cfg::AutoCommit) && PowerOffImminent()) {
        host_.DisablePowerKey();
        return true;
    }
    if (message.message == WM_KEYDOWN && config.Number(cfg::ToolTip_Text) == 1) host_.HidePageToolTips();

    std::uint32_t msg = message.message;
    auto key = static_cast<std::uint32_t>(message.wParam);
    std::intptr_t data = message.lParam;
    _FocusData focus = host_.FocusInfo();
    // The monitor may change message and key; the wedge, long-press, hot-key and page steps use
    // its values.
    if (host_.KeyboardMonitor(&msg, &key, &data, &focus) == KEY_CONSUMED) return true;
    if (WedgeRules(msg, key, message)) return true;

    const bool down = isKeyDown(msg);
    // Backspace or 'C' going down arms the long press. The timer starts only if it is not running,
    // so auto-repeated downs don't push the 800 ms further out; a key up of either disarms it.
    if (key == platform::VK_BACK || key == 'C') {
        if (down) {
            longPress_ = true;
            if (!host_.TimerActive(kLongPressTimer)) host_.SetTimer(kLongPressTimer, kLongPressMs);
        } else if (isKeyUp(msg)) {
            longPress_ = false;
        }
    }
    if (down && KeyDownRules(key)) return true;

    // The page knows no system keys.
    if (msg == WM_SYSKEYDOWN) msg = WM_KEYDOWN;
    if (msg == WM_SYSKEYUP) msg = WM_KEYUP;
    // Without a page only kSettingsKeyWithoutPage acts: Return is swallowed and every other key
    // passes to the window.
    if (!host_.HasPage()) {
        if (msg == WM_KEYDOWN && key == kSettingsKeyWithoutPage) {
            host_.PostToWindow(platform::UM_SETTINGS, 0, 0);
            return true;
        }
        return key == platform::VK_RETURN;
    }
    return host_.PageKey(msg, key, message.ctrlHeld) == 0;
}

bool InputRouter::KeyDownRules(std::uint32_t key) {
    // The ring holds key codes: the device's exit sequence is made of them. Sequences of
    // shortcut characters compare their translations.
    history_.Add(key);
    // The exit sequence is swallowed whether or not the question is answered Yes.
    if (!device_.exitSequence.empty() &&
        history_.EndsWith(device_.exitSequence.data(), device_.exitSequence.size())) {
        if (host_.AskYesNo(kExitQuestion)) host_.PostToWindow(WM_CLOSE, 0, 0);
        return true;
    }

    // Only Hot_Key can hold a sequence. It is parsed on every key down, so a reloaded
    // configuration applies at once.
    const std::string definition = host_.Configuration().Text(cfg::Hot_Key);
    HotKey sequence;
    if (IsHotKeySequence(definition) && ParseHotKeySequence(definition, &sequence)) {
        // Example: for "1:#AB:page" the two newest codes must translate to 'A' then 'B'; the
        // history is not cleared after a match.
        const std::vector<std::uint32_t> newest = history_.Newest(sequence.keys.size());
        const bool typed =
            newest.size() == sequence.keys.size() &&
            std::equal(newest.begin(), newest.end(), sequence.keys.begin(),
                       [](std::uint32_t code, char shortcut) {
                           return tovik::TranslateKey(code) == static_cast<unsigned char>(shortcut);
                       });
        if (typed) {
            RunHotKey(sequence);
            return true;
        }
    }

    // A chord fires once, when its last key goes down; holding it does not repeat it.
    if (freshKey_) {
        // keysDown_ already holds this message's key, so the chord sees its last key as held.
        if (const HotKey* chord = hotKeys_.Match([this](std::uint32_t vk) { return KeyDown(vk); })) {
            RunHotKey(*chord);
            return true;
        }
    }
    return false;
}

// A keyboard-wedge scanner's burst has typed into the input by the time its Enter comes: the
// characters are taken back and given to the page as one scan, and the Enter is no key.
bool InputRouter::WedgeRules(std::uint32_t msg, std::uint32_t key, const InputMessage& message) {
    // The key up of the Enter that ended a scan is swallowed once, matching its swallowed key
    // down.
    if (isKeyUp(msg) && key == platform::VK_RETURN && scanEnterDown_) {
        scanEnterDown_ = false;
        return true;
    }
    if (!isKeyDown(msg)) return false;
    // A key without a time came from a program, so it breaks any burst and is not judged.
    if (message.time == 0) {
        wedge_.Reset();
        return false;
    }
    if (key == platform::VK_RETURN) {
        std::string code;
        // The gap is read from the setting each time; a negative value becomes 0, which turns
        // detection off.
        wedge_.SetGap(
            static_cast<std::uint32_t>(std::max(0, host_.Configuration().Number(cfg::WedgeScanGap))));
        // Only a WM_KEYDOWN Enter ends a scan, and only if the focused control takes scans and the
        // burst can be taken back off the end of its text; otherwise the Enter goes on as a normal
        // key.
        if (msg == WM_KEYDOWN && wedge_.Enter(message.time, &code) && host_.FocusedScanAllowed() &&
            host_.TakeBackTyped(code)) {
            scanEnterDown_ = true;
            host_.Scan(code);
            return true;
        }
        return false;
    }
    if (key == platform::VK_SHIFT) return false;  // scanners shift for capitals
    // A multi-byte UTF-8 character or a Ctrl combination is not counted as printable here and
    // breaks the burst.
    const bool printable = message.text.size() == 1 && static_cast<unsigned char>(message.text[0]) >= 0x20 &&
                           message.text[0] != 0x7F;
    if (msg == WM_KEYDOWN && printable && !message.ctrlHeld) {
        wedge_.SetGap(
            static_cast<std::uint32_t>(std::max(0, host_.Configuration().Number(cfg::WedgeScanGap))));
        wedge_.Character(message.text, message.time);
    } else {
        wedge_.Reset();
    }
    return false;
}

void InputRouter::RunHotKey(const HotKey& hotKey) {
    switch (hotKey.action) {
        case 1:
        case 2:  // sub-requests go as page requests until pages can make them
            LoadPage(hotKey.text);
            break;
        case 97:
            host_.PostToWindow(platform::UM_SETTINGS, 0, 0);
            break;
        case 100:
            host_.PostToWindow(platform::UM_ABOUT, 0, 0);
            break;
        default:
            break;
    }
}

void InputRouter::LoadPage(const std::string& address) {
    if (host_.HasPage()) {
        host_.GotoPage(address);
        return;
    }
    // Without a page, the address goes through requestBuffer_, cut to 4096 bytes plus the
    // terminator, and the posted message carries the buffer's address.
    const std::size_t length = std::min(address.size(), kRequestBytes - 1);
    std::memcpy(requestBuffer_, address.data(), length);
    requestBuffer_[length] = '\0';
    host_.PostToWindow(platform::UM_REQUEST_PAGE, 1, reinterpret_cast<std::intptr_t>(requestBuffer_));
}

}  // namespace shell
