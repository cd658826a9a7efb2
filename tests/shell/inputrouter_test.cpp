// The main window's input filter: key sequences in, actions out. The filter runs against a host
// that records what it is asked to do; one test drives the real window with real key events.

#include "shell/inputrouter.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page/tovikpage.h"
#include "perix/fakeperix_control.h"
#include "platform/virtualkeys.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikshellparts.h"
#include "support/browserrun.h"
#include "support/pagestreams.h"

namespace {

using shell::InputMessage;
using shell::InputRouter;

// Formats without a prefix or leading zeros, in lower case, so a key-down message shows as "100"
// and the key 'A' as "41" in the expected effect strings; 24 bytes hold the 16 hex digits of any
// 64-bit value plus the terminator.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Records every effect as a short text, in order.
class FakeHost : public shell::InputRouterHost {
  public:
    // The settings path does not exist, so no file on disk is read in and each case sets only the
    // values it needs through config().
    FakeHost() : config_("/nonexistent/setting.dat") {}

    // One short text per host call, in call order; Take() drains it, so each step is compared only
    // with its own effects.
    std::vector<std::string> effects;
    // Going by the cases, 0 means nothing blocks, 1 a modal dialog is open and 2 the device
    // library drives input.
    int blockState = 0;
    bool closeRequested = false;
    bool inputUnblocked = false;
    // While false, the router gives every message its default way and asks the host for nothing.
    bool sharedReady = true;
    bool hasPage = true;
    bool busy = false;
    // Returned by PageKey: 1 lets the key go on unswallowed, while 0 makes the router swallow it.
    int pageAnswer = 1;
    // The answer AskYesNo gives, which decides whether the exit sequence closes the window.
    bool yes = false;
    // Returned by KeyboardMonitor; KEY_CONSUMED makes the router swallow the key right after
    // logging it.
    KEY_OPERATION monitorAnswer = KEY_PASS;
    // FocusedInput reports `input` only while this is true; otherwise the router sees no focused
    // input.
    bool hasInput = false;
    shell::FocusedInputInfo input;
    // PowerOffSchedule returns this flag and hands out `powerOff` as the schedule.
    bool schedule = false;
    TimedRequest::Schedule powerOff;
    std::time_t now = 0;
    // Timer ids that are running: SetTimer inserts, KillTimer erases, and TimerActive reads them,
    // so a repeated key down sees timer 101 running and starts no second one.
    std::set<unsigned> timers;
    // Work handed to RunLater is kept here and never run by the host itself; a test runs it by
    // hand to see the delayed effect.
    std::vector<std::pair<int, std::function<void()>>> later;
    bool scanAllowed = true;
    std::string field;  // what the focused input holds
    // Data of each Scan call, in order, compared with the expected scans of the wedge cases.
    std::vector<std::string> scans;

    // The same object that Configuration() gives the router, so settings made before the router is
    // built are the ones it reads.
    Config& config() { return config_; }

    int UiBlockState() const override { return blockState; }
    // Records the new state; a shell callback answering 4 is expected to show up here as "block
    // 2".
    void SetUiBlockState(int state) override {
        blockState = state;
        add("block " + std::to_string(state));
    }
    bool CloseRequested() const override { return closeRequested; }
    void SetCloseRequested(bool requested) override {
        closeRequested = requested;
        add("close requested");
    }
    bool InputUnblocked() const override { return inputUnblocked; }
    bool SharedDataReady() const override { return sharedReady; }
    Config& Configuration() override { return config_; }
    void ReloadConfiguration() override { add("reload"); }
    // An empty focus record is enough, since KeyboardMonitor here ignores it.
    _FocusData FocusInfo() override { return {}; }
    // Logs the message and key in hex, e.g. a key down of 'A' as "monitor 100 41", ignores the
    // last two arguments and returns monitorAnswer.
    KEY_OPERATION KeyboardMonitor(std::uint32_t* message, std::uint32_t* key, std::intptr_t*,
                                  _FocusData*) override {
        add("monitor " + hex(*message) + " " + hex(*key));
        return monitorAnswer;
    }
    void DisablePowerKey() override { add("power key off"); }
    void BarcodeAllow() override { add("barcode"); }
    void RfidAllow() override { add("rfid"); }
    // Copies the prepared schedule out even when `schedule` is false; only the returned flag tells
    // the router whether it holds.
    bool PowerOffSchedule(TimedRequest::Schedule* s) override {
        *s = powerOff;
        return schedule;
    }
    std::time_t Now() override { return now; }
    void WakeTimedRequest() override { add("wake"); }
    void ClearScanState() override { add("clear scan"); }
    void ShellResume() override { add("resume"); }
    bool HasPage() override { return hasPage; }
    bool PageBusy() override { return busy; }
    // System keys are expected to arrive here as plain down and up messages, which the "page down"
    // and "page up" effects of the system-key case check; any other message is logged as "?". The
    // third argument is ignored.
    int PageKey(std::uint32_t message, std::uint32_t key, bool) override {
        const char* name = message == platform::WM_KEYDOWN ? "down"
                           : message == platform::WM_KEYUP ? "up"
                                                           : "?";
        add(std::string("page ") + name + " " + hex(key));
        return pageAnswer;
    }
    void GotoPage(const std::string& address) override { add("goto " + address); }
    void HidePageToolTips() override { add("tool tips"); }
    // `info` is written only when an input is focused; the flag tells the router whether it got
    // anything.
    bool FocusedInput(shell::FocusedInputInfo* info) override {
        if (hasInput) *info = input;
        return hasInput;
    }
    // Logs the event and always answers false, after which the long-press cases expect the router
    // to go on with the scanner, the indicator and the emptying.
    bool RunFocusedInputAction(int event) override {
        add("action " + std::to_string(event));
        return false;
    }
    // Clears the held text too, so a later look at the focused input sees it empty.
    void EmptyFocusedInput() override {
        add("empty");
        input.text.clear();
    }
    void SetInputIndicator(int indicator) override { add("indicator " + std::to_string(indicator)); }
    bool FocusedScanAllowed() override { return scanAllowed; }
    // Removes `typed` only when the field ends with it: a field "12ABC123" with "ABC123" taken
    // back leaves "12", while a field not ending with it stays as it is and false is returned.
    bool TakeBackTyped(const std::string& typed) override {
        if (field.size() < typed.size() ||
            field.compare(field.size() - typed.size(), typed.size(), typed) != 0)
            return false;
        field.resize(field.size() - typed.size());
        return true;
    }
    // Logged and kept, so a case can check both the order of effects and the exact scanned data.
    void Scan(const std::string& data) override {
        add("scan " + data);
        scans.push_back(data);
    }
    void PageTimer(unsigned id) override { add("page timer " + std::to_string(id)); }
    void SetTimer(unsigned id, int ms) override {
        timers.insert(id);
        add("timer " + std::to_string(id) + " " + std::to_string(ms));
    }
    void KillTimer(unsigned id) override {
        timers.erase(id);
        add("kill " + std::to_string(id));
    }
    bool TimerActive(unsigned id) override { return timers.count(id) > 0; }
    void LogEvent(const std::string& event, const std::string& text) override { add(event + " " + text); }
    // The code shows in hex, e.g. the exit question as "ask 3b0000".
    bool AskYesNo(std::uint32_t code) override {
        add("ask " + hex(code));
        return yes;
    }
    // For a page request lParam is read as a pointer to the page's name, as in "request 1
    // sub.hap"; every other message logs its number in hex and both parameters in decimal, as in
    // "post 1406 0 0".
    void PostToWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (message == platform::UM_REQUEST_PAGE)
            add("request " + std::to_string(wParam) + " " + reinterpret_cast<const char*>(lParam));
        else
            add("post " + hex(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    }
    // Only records the delay and stores the work; nothing runs until a test calls it.
    void RunLater(int ms, std::function<void()> work) override {
        add("later " + std::to_string(ms));
        later.emplace_back(ms, std::move(work));
    }

    // The effects since the last call, joined by "|".
    std::string Take() {
        // The first effect gets no separator, so {"a", "b"} becomes "a|b" and no effects give an
        // empty string.
        std::string joined;
        for (const std::string& effect : effects) joined += (joined.empty() ? "" : "|") + effect;
        effects.clear();
        return joined;
    }

  private:
    void add(std::string effect) { effects.push_back(std::move(effect)); }
    Config config_;
};

// Only message, wParam and lParam are set; time and text keep InputMessage's defaults unless a
// test sets them afterwards, as the wedge test does.
InputMessage Msg(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    InputMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}
// The virtual key travels in wParam, as it does for each key helper here.
InputMessage Down(std::uint32_t key) {
    return Msg(platform::WM_KEYDOWN, key);
}
InputMessage Up(std::uint32_t key) {
    return Msg(platform::WM_KEYUP, key);
}
InputMessage SysDown(std::uint32_t key) {
    return Msg(platform::WM_SYSKEYDOWN, key);
}
// A timer tick carries the timer id in wParam.
InputMessage Tick(unsigned id) {
    return Msg(platform::WM_TIMER, id);
}

// One message fed to the router and what must follow from it.
struct Step {
    InputMessage message;
    // The expected return of PreTranslateMessage: true when the router keeps the message, false
    // when it goes on its default way.
    bool swallowed;
    std::string effects;  // what the host was asked, "|" between
};

// A named scenario: setUp may be null, and it runs before the router is built, so its config and
// Device changes are in place for the constructor, SetDevice and StartHotKeys.
struct Case {
    const char* name;
    std::function<void(FakeHost&, InputRouter::Device&)> setUp;
    std::vector<Step> steps;
};

// The Alt key and the keypad-4 key, which together make the exit sequence of the cases below.
constexpr std::uint32_t kAlt = platform::VK_MENU;
constexpr std::uint32_t kPad4 = 0x64;

// Each case runs on a fresh host, device and router, so no state leaks from one case to the next.
TEST(InputRouter, KeySequencesInActionsOut) {
    // The expected effects of a step that asks the host for nothing.
    const std::string none;
    // Logged key text shows the code as a character when it is printable, else in hex with "0x":
    // keypad 4 (0x64) logs as "d", F1 (0x70) as "p", and Alt as "0x12".
    const Case cases[] = {
        {"chord of Hot_Key_1: both keys held",
         [](FakeHost& h, InputRouter::Device&) { h.config().SetText(cfg::Hot_Key_1, "100:AB:"); },
         {{Down('A'), false, "Key_Push A|monitor 100 41|page down 41"},
          {Down('B'), true, "Key_Push B|monitor 100 42|post 1406 0 0"},
          {Down('B'), false, "Key_Push B|monitor 100 42|page down 42"},  // held: no second About
          {Up('B'), false, "Key_Release B|monitor 101 42|page up 42"}}},
        {"chord keys one after the other are no chord",
         [](FakeHost& h, InputRouter::Device&) { h.config().SetText(cfg::Hot_Key_1, "97:AB:"); },
         {{Down('A'), false, "Key_Push A|monitor 100 41|page down 41"},
          {Up('A'), false, "Key_Release A|monitor 101 41|page up 41"},
          {Down('B'), false, "Key_Push B|monitor 100 42|page down 42"}}},
        {"Hot_Key sequence typed in order loads its page",
         [](FakeHost& h, InputRouter::Device&) { h.config().SetText(cfg::Hot_Key, "1:#AB: next.hap"); },
         {{Down('A'), false, "Key_Push A|monitor 100 41|page down 41"},
          {Up('A'), false, "Key_Release A|monitor 101 41|page up 41"},
          {Down('B'), true, "Key_Push B|monitor 100 42|goto next.hap"}}},
        {"Hot_Key sequence is no chord: held in the other order nothing fires",
         [](FakeHost& h, InputRouter::Device&) { h.config().SetText(cfg::Hot_Key, "1:#AB:next.hap"); },
         {{Down('B'), false, "Key_Push B|monitor 100 42|page down 42"},
          {Down('A'), false, "Key_Push A|monitor 100 41|page down 41"}}},
        {"Hot_Key sequence without a page posts the request",
         [](FakeHost& h, InputRouter::Device&) {
             // Without a page no key reaches PageKey, so no "page down" effect follows the
             // monitor, and a finished hot-key sequence posts a page request instead of calling
             // GotoPage.
             h.hasPage = false;
             // The "#" marks keys typed one after the other rather than held as a chord, and the
             // blank between 1 and 2 is skipped; the page name follows the second colon.
             h.config().SetText(cfg::Hot_Key, "2:#1 2:sub.hap");
         },
         {{Down('1'), false, "Key_Push 1|monitor 100 31"},
          {Down('2'), true, "Key_Push 2|monitor 100 32|request 1 sub.hap"}}},
        {"exit sequence answered No: nothing happens, input goes on",
         [](FakeHost&, InputRouter::Device& d) {
             // The exit sequence is a setting of the Device, so it has to be set before SetDevice
             // copies it into the router.
             d.exitSequence = {kAlt, kPad4};
         },
         {{SysDown(kAlt), false, "Key_Push 0x12|monitor 104 12|page down 12"},
          {SysDown(kPad4), true, "Key_Push d|monitor 104 64|ask 3b0000"},
          {Down(platform::VK_TAB), false, "Key_Push 0x9|monitor 100 9|page down 9"}}},
        {"exit sequence answered Yes closes the window",
         [](FakeHost& h, InputRouter::Device& d) {
             // Yes makes the router post a message to the window after the question, "post 10 0 0"
             // in the expected effects.
             h.yes = true;
             d.exitSequence = {kAlt, kPad4};
         },
         {{SysDown(kAlt), false, "Key_Push 0x12|monitor 104 12|page down 12"},
          {SysDown(kPad4), true, "Key_Push d|monitor 104 64|ask 3b0000|post 10 0 0"}}},
        {"a modal dialog is open: keys, mouse and close are held back",
         [](FakeHost& h, InputRouter::Device&) { h.blockState = 1; },
         {{Down('A'), true, none},
          {Msg(shell::WM_LBUTTONDOWN), true, none},
          {Msg(shell::WM_TOUCH), false, none},
          {Msg(platform::WM_CLOSE), true, "close requested"}}},
        {"a modal dialog that takes keys lets them through",
         [](FakeHost& h, InputRouter::Device&) {
             // Keys pass despite the modal dialog, while a close is still only recorded and
             // swallowed, as with the dialog alone.
             h.blockState = 1;
             h.inputUnblocked = true;
         },
         {{Down('A'), false, "Key_Push A|monitor 100 41|page down 41"},
          {Msg(platform::WM_CLOSE), true, "close requested"}}},
        {"the device library drives input: only its monitor sees it",
         [](FakeHost& h, InputRouter::Device&) { h.blockState = 2; },
         {{Down('A'), true, "monitor 100 41"},
          {Msg(shell::WM_MOUSEMOVE), true, "monitor 200 0"},
          {Msg(shell::WM_TOUCH, 1), true, "monitor 240 1"},
          {Msg(platform::WM_CLOSE), false, none}}},
        {"before the shared data everything takes its default way",
         [](FakeHost& h, InputRouter::Device&) { h.sharedReady = false; },
         {{Down(platform::VK_RETURN), false, none}, {Msg(platform::WM_CLOSE), false, none}}},
        {"key monitor answering 0 swallows after the log",
         [](FakeHost& h, InputRouter::Device&) { h.monitorAnswer = KEY_CONSUMED; },
         {{Down('A'), true, "Key_Push A|monitor 100 41"}}},
        {"logged text: printable code as it is, else hexadecimal; 229 never",
         nullptr,
         {{Down(platform::VK_RETURN), false, "Key_Push 0xd|monitor 100 d|page down d"},
          {Up(platform::VK_RETURN), false, "Key_Release 0xd|monitor 101 d|page up d"},
          {Down(229), false, "monitor 100 e5|page down e5"},
          {Down(' '), false, "Key_Push  |monitor 100 20|page down 20"}}},
        {"system keys reach the page as plain keys; a refusing page swallows",
         [](FakeHost& h, InputRouter::Device&) { h.pageAnswer = 0; },
         {{SysDown('X'), true, "Key_Push X|monitor 104 58|page down 58"},
          {Msg(platform::WM_SYSKEYUP, 'X'), true, "Key_Release X|monitor 105 58|page up 58"}}},
        {"without a page only Enter is swallowed",
         [](FakeHost& h, InputRouter::Device&) { h.hasPage = false; },
         {{Down(platform::VK_RETURN), true, "Key_Push 0xd|monitor 100 d"},
          {Down('A'), false, "Key_Push A|monitor 100 41"}}},
        {"without a page F1 opens the settings menu",
         [](FakeHost& h, InputRouter::Device&) { h.hasPage = false; },
         {{Down(platform::VK_F1), true, "Key_Push p|monitor 100 70|post 1405 0 0"},
          {Up(platform::VK_F1), false, "Key_Release p|monitor 101 70"}}},
        {"with a page F1 is the page's",
         nullptr,
         {{Down(platform::VK_F1), false, "Key_Push p|monitor 100 70|page down 70"}}},
        {"a busy page refuses input",
         [](FakeHost& h, InputRouter::Device&) { h.busy = true; },
         {{Down('A'), true, "Key_Push A"}, {Msg(shell::WM_LBUTTONDOWN), true, none}}},
        {"a key let go here whose key down went elsewhere is dropped", nullptr, {{Up('Y'), true, none}}},
        {"tool tips close on a key down when texts show them",
         [](FakeHost& h, InputRouter::Device&) { h.config().SetNumber(cfg::ToolTip_Text, 1); },
         {{Down('A'), false, "Key_Push A|tool tips|monitor 100 41|page down 41"},
          {Up('A'), false, "Key_Release A|monitor 101 41|page up 41"}}},
        {"long press on an input holding text empties it and lets the scanner in",
         [](FakeHost& h, InputRouter::Device&) {
             // Text "4711" with scan method 2: Backspace held starts timer 101 for 800 ms, and its
             // tick runs action 3, lets the barcode reader in, sets indicator 2, empties the input
             // and kills the timer.
             h.hasInput = true;
             h.input = {"4711", 2, 0};
         },
         {{Down(platform::VK_BACK), false, "Key_Push 0x8|monitor 100 8|timer 101 800|page down 8"},
          {Down(platform::VK_BACK), false, "Key_Push 0x8|monitor 100 8|page down 8"},  // repeat: timer runs
          {Tick(101), false, "action 3|barcode|indicator 2|empty|kill 101"}}},
        {"long press of C on a picture input sets indicator 0",
         [](FakeHost& h, InputRouter::Device&) {
             // Scan method 3 with third field 7 gives indicator 0 in place of the method's number.
             h.hasInput = true;
             h.input = {"x", 3, 7};
         },
         {{Down('C'), false, "Key_Push C|monitor 100 43|timer 101 800|page down 43"},
          {Tick(101), false, "action 3|barcode|indicator 0|empty|kill 101"}}},
        {"long press with scan method 4 lets the RFID reader in",
         [](FakeHost& h, InputRouter::Device&) {
             // Scan method 4 lets the RFID reader in instead of the barcode reader and sets no
             // indicator.
             h.hasInput = true;
             h.input = {"x", 4, 0};
         },
         {{Down('C'), false, "Key_Push C|monitor 100 43|timer 101 800|page down 43"},
          {Tick(101), false, "action 3|rfid|empty|kill 101"}}},
        {"long press with ScanLimit leaves the scanner alone",
         [](FakeHost& h, InputRouter::Device&) {
             // ScanLimit set to 1 leaves out both readers; the input is still emptied.
             h.config().SetNumber(cfg::ScanLimit, 1);
             h.hasInput = true;
             h.input = {"x", 4, 0};
         },
         {{Down('C'), false, "Key_Push C|monitor 100 43|timer 101 800|page down 43"},
          {Tick(101), false, "action 3|empty|kill 101"}}},
        {"a key let go before the long-press time clears nothing",
         [](FakeHost& h, InputRouter::Device&) {
             // The key up comes before the tick, so the tick finds no long press and only kills
             // its timer.
             h.hasInput = true;
             h.input = {"4711", 4, 0};
         },
         {{Down(platform::VK_BACK), false, "Key_Push 0x8|monitor 100 8|timer 101 800|page down 8"},
          {Up(platform::VK_BACK), false, "Key_Release 0x8|monitor 101 8|page up 8"},
          {Tick(101), false, "kill 101"}}},
        {"long press on an empty input does nothing",
         [](FakeHost& h, InputRouter::Device&) {
             // With no text to clear, the tick only kills the timer, with no action, reader or
             // indicator.
             h.hasInput = true;
             h.input = {"", 2, 0};
         },
         {{Down('C'), false, "Key_Push C|monitor 100 43|timer 101 800|page down 43"},
          {Tick(101), false, "kill 101"}}},
        {"other timers: the page's mark, and only 10000..10003 keep ticking",
         nullptr,
         {{Tick(9999), false, "page timer 9999|kill 9999"},
          {Tick(10000), false, "page timer 10000"},
          {Tick(10003), false, "page timer 10003"},
          {Tick(10004), false, "page timer 10004|kill 10004"}}},
    };
    // Every case starts from fresh objects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        InputRouter::Device device;
        // setUp runs before the router exists, so the configuration the constructor reads and the
        // Device passed to SetDevice already carry the case's values.
        if (c.setUp) c.setUp(host, device);
        InputRouter router(host);
        router.SetDevice(device);
        // Called after setUp, so Hot_Key settings written there are in force.
        router.StartHotKeys();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(router.PreTranslateMessage(step.message), step.swallowed) << "step " << i;
            // Take() drains the log, so every step is compared only with the effects it caused
            // itself.
            EXPECT_EQ(host.Take(), step.effects) << "step " << i;
        }
    }
}

// With AutoCommit set, a key down in the last ten seconds before the scheduled power-off is
// swallowed and the power key is switched off.
TEST(InputRouter, KeysJustBeforeThePowerOffAreRefused) {
    // A local time of 11:59:50, ten seconds before noon; tm_year counts from 1900, tm_mon from 0,
    // and tm_isdst -1 lets mktime work out daylight saving.
    std::tm noon{};
    noon.tm_year = 2024 - 1900;
    noon.tm_mon = 4;
    noon.tm_mday = 31;
    noon.tm_hour = 11;
    noon.tm_min = 59;
    noon.tm_sec = 50;
    noon.tm_isdst = -1;
    const std::time_t tenBefore = std::mktime(&noon);
    struct Case {
        const char* name;
        bool autoCommit;
        TimedRequest::Schedule schedule;
        std::time_t now;
        bool refused;
    };
    // tenBefore + 12 hours is 23:59:50, ten seconds before the next midnight of the first
    // schedule; against the day-31 noon schedule, +9 is 11:59:59 and refused, -1 is 11:59:49 and
    // passes, and +10 is noon itself and passes.
    const Case cases[] = {
        {"ten seconds before", true, {"", 2024, 6, 1, 0, 0, 0}, tenBefore + 12 * 3600, true},
        {"one second before, by day of the month", true, {"", 0, 0, 31, 12, 0, 0}, tenBefore + 9, true},
        {"eleven seconds before", true, {"", 0, 0, 31, 12, 0, 0}, tenBefore - 1, false},
        {"at the minute itself", true, {"", 0, 0, 31, 12, 0, 0}, tenBefore + 10, false},
        {"without AutoCommit", false, {"", 0, 0, 31, 12, 0, 0}, tenBefore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        // Without this value the schedule is ignored, as the last case shows.
        if (c.autoCommit) host.config().SetText(cfg::AutoCommit, "menu.hap;1200");
        host.schedule = true;
        host.powerOff = c.schedule;
        host.now = c.now;
        // No device or hot keys are needed here; the power-off check works from the host alone.
        InputRouter router(host);
        EXPECT_EQ(router.PreTranslateMessage(Down('A')), c.refused);
        // A refused key must also switch off the power key, and a passed one must not.
        EXPECT_EQ(host.Take().find("power key off") != std::string::npos, c.refused);
    }
}

// The device library's notification lists: callbacks get their messages and decide.
struct Lists {
    static inline KEY_OPERATION keyAnswer = KEY_PASS;
    static inline std::uint32_t shellAnswer = 0;
    static inline std::vector<std::string> calls;
    // Writes 'Z' into the message, so a passed key shows whether the router goes on with the
    // rewritten message or the original.
    static KEY_OPERATION Key(perix::Msg* msg, _FocusData*) {
        calls.push_back("key " + hex(msg->message));
        msg->wParam = 'Z';  // the callback may rewrite the message
        return keyAnswer;
    }
    static std::uint32_t Shell(const perix::Msg* msg) {
        calls.push_back("shell " + hex(msg->message));
        return shellAnswer;
    }
    static void Barcode(const perix::Msg* msg) { calls.push_back("barcode " + hex(msg->message)); }
};

TEST(InputRouter, NotificationListsOfTheDeviceLibrary) {
    FakeHost host;
    // Without a page, keys stop after the monitor, which keeps the expected effects short.
    host.hasPage = false;
    host.config().SetText(cfg::ResumeToIndex, "again.hap");
    InputRouter::Device device;
    // Only key downs go to the key callback, and only key ups and the middle button to the barcode
    // callback.
    device.keyOperationMessages = {platform::WM_KEYDOWN};
    device.keyOperationCallback = &Lists::Key;
    device.shellMessages = {shell::WM_RBUTTONDOWN};
    device.shellCallback = &Lists::Shell;
    device.barcodeMessages = {shell::WM_MBUTTONDOWN, platform::WM_KEYUP};
    device.barcodeCallback = &Lists::Barcode;
    InputRouter router(host);
    router.SetDevice(device);

    // A consumed key is swallowed before the router logs anything, so the host hears nothing at
    // all.
    Lists::keyAnswer = KEY_CONSUMED;
    EXPECT_TRUE(router.PreTranslateMessage(Down('A')));
    EXPECT_EQ(host.Take(), "");
    Lists::keyAnswer = KEY_PASS;
    // Passed on, the key continues as rewritten: logged as "Z" and monitored as 5a.
    EXPECT_FALSE(router.PreTranslateMessage(Down('A')));
    EXPECT_EQ(host.Take(), "Key_Push Z|monitor 100 5a") << "the rewritten key goes on";
    // The key up is logged and monitored first, then the barcode list takes it and the router
    // swallows it.
    EXPECT_TRUE(router.PreTranslateMessage(Up('A')));
    EXPECT_EQ(host.Take(), "Key_Release A|monitor 101 41") << "then the barcode list takes it";

    struct ShellCase {
        std::uint32_t answer;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        const char* resumePage;
        const char* effects;
    };
    const ShellCase shellCases[] = {
        {3, 0, 0, "again.hap", "clear scan|reload|resume"},
        {4, 0, 0, "again.hap", "block 2|wake"},
        {1, 1, 2, "again.hap", "request 1 again.hap"},
        {2, 1, 2, "again.hap", "later 8000"},
        {2, 1, 2, "file://again", "request 1 file://again"},
        {1, 1, 1, "again.hap", ""},
        {1, 1, 2, "2", ""},
        {0, 0, 0, "again.hap", ""},
    };
    for (const ShellCase& c : shellCases) {
        SCOPED_TRACE(std::to_string(c.answer) + " " + c.resumePage);
        // Answer 4 sets block state 2, under which only the monitor would see the next message, so
        // each case starts unblocked.
        host.blockState = 0;
        host.config().SetText(cfg::ResumeToIndex, c.resumePage);
        Lists::shellAnswer = c.answer;
        Lists::calls.clear();
        // The message is in the shell list, so it is swallowed whatever the callback answers.
        EXPECT_TRUE(router.PreTranslateMessage(Msg(shell::WM_RBUTTONDOWN, c.wParam, c.lParam)));
        EXPECT_EQ(host.Take(), c.effects);
        // The shell callback runs once for each message, whatever its answer.
        EXPECT_EQ(Lists::calls, std::vector<std::string>{"shell 204"});
    }
    // Only the answer-2 case with a ".hap" page left delayed work, and its delay must be
    // kResumeDelayMs.
    ASSERT_EQ(host.later.size(), 1u);
    EXPECT_EQ(host.later[0].first, InputRouter::kResumeDelayMs);
    // Running the stored work now stands for the delay running out; the page request is posted
    // only then.
    host.later[0].second();
    EXPECT_EQ(host.Take(), "request 1 again.hap") << "the delayed load of the resume page";

    Lists::calls.clear();
    // The middle button is only in the barcode list, so the barcode callback takes it and the
    // router swallows it.
    EXPECT_TRUE(router.PreTranslateMessage(Msg(shell::WM_MBUTTONDOWN)));
    EXPECT_EQ(Lists::calls, std::vector<std::string>{"barcode 207"});
    // The left button is in no list and goes on its default way.
    EXPECT_FALSE(router.PreTranslateMessage(Msg(shell::WM_LBUTTONDOWN)));
}

// ---- The real window ----

class AboutCountingParts : public CTovikShellParts {
  public:
    // Counts instead of showing anything, so the real-window test can wait for the chord of action
    // 100 to arrive here.
    platform::LRESULT OnAbout(platform::WPARAM, platform::LPARAM) override {
        ++abouts;
        return 0;
    }
    int abouts = 0;
};

// Keyboard-wedge scanners, on recorded timings. Each key of `keys` goes down at the time of the
// same index in `times` (ms) and up again: '\n' is Enter, '^' Shift, '<' the left arrow; a
// character the filter passes on is typed into the field, as the input would.
TEST(InputRouter, KeyboardWedgeBurstsAreScans) {
    // n times starting at `start`, `step` apart: every(1000, 4, 14) gives 1000, 1004, up to 1052.
    auto every = [](std::uint32_t start, std::uint32_t step, std::size_t n) {
        std::vector<std::uint32_t> times;
        for (std::size_t i = 0; i < n; ++i) times.push_back(start + static_cast<std::uint32_t>(i) * step);
        return times;
    };
    // `a` is a copy, so the caller's vectors stay unchanged.
    auto join = [](std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::uint32_t> times;
        int gapSetting;  // -1: the default
        bool scanAllowed;
        std::vector<std::string> scans;
        std::string field;
    };
    // From 0xFFFFFFF8 in steps of 5, the wrap case runs 0xFFFFFFF8, 0xFFFFFFFD, 2, 7, 12 as the
    // 32-bit value overflows; a burst of three characters is too short in these cases, while four
    // such as "AAAA" makes a scan.
    const Case cases[] = {
        {"a fast burst ending in Enter is one scan",
         "4912345678904\n",
         every(1000, 4, 14),
         -1,
         true,
         {"4912345678904"},
         ""},
        {"a person's typing stays typing", "1234\n", every(1000, 140, 5), -1, true, {}, "1234"},
        {"a fast typist is still slower than the gap",
         "ABCD\n",
         {1000, 1045, 1080, 1130, 1170},
         -1,
         true,
         {},
         "ABCD"},
        {"typed first, then scanned: only the burst is the scan",
         "12ABC123\n",
         join({1000, 1300}, every(2000, 5, 7)),
         -1,
         true,
         {"ABC123"},
         "12"},
        {"scanned, then Enter pressed by hand",
         "ABC123\n",
         join(every(1000, 5, 6), {1400}),
         -1,
         true,
         {},
         "ABC123"},
        {"too short for a scan", "123\n", every(1000, 3, 4), -1, true, {}, "123"},
        {"a pause inside the burst leaves too few for a scan",
         "ABCDEF\n",
         join(every(1000, 5, 4), every(1200, 5, 3)),
         -1,
         true,
         {},
         "ABCDEF"},
        {"capitals with Shift are one burst", "^A^B12\n", every(1000, 3, 7), -1, true, {"AB12"}, ""},
        {"another key breaks the burst", "AB<CD1\n", every(1000, 3, 7), -1, true, {}, "ABCD1"},
        {"two scans one after the other",
         "AAAA\nBBBB\n",
         join(every(1000, 5, 5), every(3000, 5, 5)),
         -1,
         true,
         {"AAAA", "BBBB"},
         ""},
        {"a control that takes no scans gets the keys",
         "4912345678904\n",
         every(1000, 4, 14),
         -1,
         false,
         {},
         "4912345678904"},
        {"the gap of 0 turns the detection off",
         "4912345678904\n",
         every(1000, 4, 14),
         0,
         true,
         {},
         "4912345678904"},
        {"a wider gap makes slower bursts scans", "ABCD\n", every(1000, 80, 5), 100, true, {"ABCD"}, ""},
        {"the clock wrapping around inside a burst",
         "WRAP\n",
         every(0xFFFFFFF8u, 5, 5),
         -1,
         true,
         {"WRAP"},
         ""},
        {"keys made by a program carry no time and are never a scan",
         "4912345678904\n",
         every(0, 0, 14),
         -1,
         true,
         {},
         "4912345678904"},
        {"a key without a time breaks a burst", "ABCD\n", {1000, 1003, 0, 1009, 1012}, -1, true, {}, "ABCD"},
    };
    for (const Case& c : cases) {
        // Each key needs its own time, or the loop would read past the end of `times`.
        ASSERT_EQ(c.keys.size(), c.times.size()) << c.name;
        FakeHost host;
        host.scanAllowed = c.scanAllowed;
        // Without a setting the router uses its default gap; 0 turns detection off and 100 widens
        // it.
        if (c.gapSetting >= 0) host.config().SetNumber(cfg::WedgeScanGap, c.gapSetting);
        InputRouter router(host);
        std::size_t enters = 0, swallowedEnters = 0;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const char k = c.keys[i];
            // For digits and capital letters the character code is also the virtual key code; the
            // three marker characters are mapped to their keys next.
            std::uint32_t vk = static_cast<unsigned char>(k);
            std::string text(1, k);
            // Enter types "\r", while Shift and the left arrow type no text, so they are never
            // added to the field.
            if (k == '\n') vk = platform::VK_RETURN, text = "\r";
            if (k == '^') vk = platform::VK_SHIFT, text.clear();
            if (k == '<') vk = platform::VK_LEFT, text.clear();
            InputMessage down = Down(vk);
            down.time = c.times[i];
            down.text = text;
            InputMessage up = Up(vk);
            // Each key comes up one millisecond after it went down, well inside any gap.
            up.time = c.times[i] + 1;
            const bool swallowed = router.PreTranslateMessage(down);
            if (k == '\n') {
                ++enters;
                if (swallowed) ++swallowedEnters;
            } else if (!swallowed && text.size() == 1) {
                host.field += text;
            }
            const bool upSwallowed = router.PreTranslateMessage(up);
            if (k == '\n') {
                // The router must treat an Enter's key up as it treated its key down, so a scan's
                // Enter does not leak half of itself.
                EXPECT_EQ(upSwallowed, swallowed) << c.name << ": the Enter's key up goes with it";
            }
        }
        EXPECT_EQ(host.scans, c.scans) << c.name;
        EXPECT_EQ(host.field, c.field) << c.name;
        // Each scan must swallow exactly one Enter, and every Enter that ends no scan goes on.
        EXPECT_EQ(swallowedEnters, c.scans.size()) << c.name << ": " << enters << " Enter keys";
    }
}

TEST(InputRouter, RealKeysOfTheWindowGoThroughTheFilter) {
    browserrun::BrowserHome home;
    ASSERT_TRUE(home.Valid());
    // A chord setting whose action is expected to reach OnAbout of the counting parts.
    ASSERT_TRUE(home.WriteSettings([](Config& config) { config.SetText(cfg::Hot_Key_1, "100:AB:"); }));
    {
        // A start page with two buttons: focus starts on "one" and Tab moves it to "two", which
        // the test uses to see whether keys reached the page.
        pagestreams::Stream s = pagestreams::startPage();
        pagestreams::placedButton(s, 1, 1, "one");
        pagestreams::placedButton(s, 1, 3, "two");
        ASSERT_TRUE(home.WriteCachedPage("start", s.bytes));
    }

    AboutCountingParts parts;
    std::vector<QString> questions;
    bool answer = false;
    CTovikBrowserDlg::Options options = browserrun::WindowOptions(home, parts, {"-page", "file://start"});
    // Records each question and answers with `answer`, so no dialog waits for a click; the title
    // is checked on every call.
    options.askYesNo = [&](const QString& title, const QString& text) {
        EXPECT_EQ(title, QStringLiteral("TovikBrowser"));
        questions.push_back(text);
        return answer;
    };
    {
        // `started` ends with this block, so the window is gone before the final check that the
        // page engine has stopped.
        const auto started = browserrun::StartWindow(std::move(options), parts);
        CTovikBrowserDlg& window = *started;
        ASSERT_TRUE(browserrun::WaitForStartPage(window));
        CTovikPage* page = CTovikPage::Current();
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->FocusedControl(), nullptr);
        EXPECT_EQ(page->FocusedControl()->name, "one");
        // Makes the window active so that the QTest key events reach it.
        window.activateWindow();
        // Gives the test the window's device module to make functions fail and to read the calls
        // made.
        fakeperix::Control device(window.DeviceModule());
        ASSERT_TRUE(device.valid());

        // The device's exit sequence (Alt with keypad 4) asks first; No changes nothing.
        QTest::keyPress(&window, Qt::Key_4, Qt::AltModifier | Qt::KeypadModifier);
        // Exactly one question must have come from the press and release, with the text of
        // kExitQuestion.
        QTest::keyRelease(&window, Qt::Key_4, Qt::AltModifier | Qt::KeypadModifier);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], parts.MessageText(InputRouter::kExitQuestion));
        // Lets queued events run, so a close that No failed to prevent would show before the
        // visibility check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
        // Focus moving to "two" proves that keys reach the page after the No.
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(page->FocusedControl()->name, "two") << "input goes on after No";

        // A chord: both keys of Hot_Key_1 held together.
        QTest::keyPress(&window, Qt::Key_A);
        QTest::keyPress(&window, Qt::Key_B);
        QTest::keyRelease(&window, Qt::Key_B);
        QTest::keyRelease(&window, Qt::Key_A);
        // The about arrives through the event loop, so the test waits for it rather than checking
        // at once.
        EXPECT_TRUE(browserrun::WaitUntil([&] { return parts.abouts == 1; }));

        // The device's key monitor sees the keys; when it keeps one, the page never gets it.
        device.Reset();
        // A failing Keyboard_Monitor keeps the key, so the Tab must leave focus on "two".
        device.Fail("Keyboard_Monitor");
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(page->FocusedControl()->name, "two");
        const std::vector<std::string> calls = device.Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Keyboard_Monitor"), calls.end());
        // Clears the failure so the exit sequence that follows passes the monitor.
        device.Reset();

        // Yes this time: a second question and then a hidden window are expected.
        answer = true;
        QTest::keyPress(&window, Qt::Key_4, Qt::AltModifier | Qt::KeypadModifier);
        EXPECT_EQ(questions.size(), 2u);
        EXPECT_TRUE(browserrun::WaitUntil([&] { return !window.isVisible(); })) << "Yes closes the window";
    }
    // After the window is gone the page engine must not be running any more.
    EXPECT_FALSE(CTovikPage::EngineRunning());
}

}  // namespace
