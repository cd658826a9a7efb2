#pragma once
// The configuration table: every setting of the program, addressed by key number (the index in
// the table) and, for the file and for scripts, by name. Also the command line that overrides it,
// the timed request, the RFID reader settings and the memory readings used for diagnostics.

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/configsource.h"

namespace platform {
class ParkedWorker;
struct AtomicWriteOptions;
}  // namespace platform

// Key numbers. Names that are not identifiers ("IgnoreUPC-A", "taskbar.caption") use "_".
namespace cfg {
enum Key : int {
    ServerAddress = 0,
    ServerPort,
    _gi,
    AutoPowerOff,
    GUIMode,
    SIP,
    HalfRowMode,
    _si,
    GPS_InterTime,
    ReceiveTimeout,
    UploadTimeout,  // 10
    GetFocus,
    Screen_Gap_Y,
    IgnoreUPC_A,
    IniParam,
    ResumeToIndex,
    Buzzer_Volume,
    Buzzer_Pitch,
    autobatch,
    LoggingType,
    ToolTip_Text,  // 20
    Connect_Retry,
    Connect_Timeout,
    Font_Path,
    Font_Name,
    Font_Size,
    Batch_Retry,
    _cp,
    ScanLimit,
    VKDownLimit,
    VKUpClear,  // 30
    ScreenTouch,
    BKSPToC,
    InputType9Btn,
    ScanFormat,
    NGIgnore,
    ScanRepeat,
    Error_F1_Key,
    BuzzerKeyNG,
    ScriptDebug,
    UpdateAutoInstall,  // 40
    AutoRequest,
    Control_Size_Mode,
    Logout,
    CancelURL,
    LogOffset,
    NGValue,
    ScriptFile,
    Strobo_Stat,
    ScanCLimit,
    ErrorPage,  // 50
    AutoCommit,
    BuzzerKey,
    CradleType,
    _ui,
    Display_SerialNo,
    Display_Battery,
    Display_File_Style,
    BLight_Bright,
    Power_Enable,
    TaskBar_InterTime,  // 60
    URLAppend,
    KeyLight_Bright,
    Print_BTConnect,
    NetworkPriority,
    IME_Key,
    PowerToIndex,
    FtpServer,
    BackSpaceKey,
    ScanMode,
    BuzzerFrequency,  // 70
    Screen_Battery,
    Screen_Time,
    taskbar,
    taskbar_caption,
    taskbar_data,
    taskbar_ime,
    taskbar_bt,
    taskbar_phone,
    taskbar_wlan,
    taskbar_battery,  // 80
    taskbar_scan,
    taskbar_time,
    taskbar_minimize,
    taskbar_maximize,
    taskbar_closebox,
    taskbar_title,
    COMM_TVS_1,  // 87; COMM_TVS_n is COMM_TVS_1 + n - 1
    COMM_TVS_20 = COMM_TVS_1 + 19,
    Rfid_channel,  // 107
    Rfid_config,
    Page_scrollbar,
    F2URLSetting,  // 110
    _ri,
    Dns_Retry,
    Debug_Mode,
    Hot_Key,
    Hot_Key_1,
    Hot_Key_2,
    Hot_Key_3,
    Show_Barcode,
    ButtonFocusBgColor,
    InputFocusBgColor,  // 120
    InputFocusFgColor,
    Btn_Gradient_Color,
    CameraIndex,
    PageStreamKey,  // 124: the page stream's AES key (a secret: never logged or shown)
    Trace_File,     // 125: the trace's file (README.md); never written by name from a page or script
    WedgeScanGap,   // 126: milliseconds between a keyboard-wedge scanner's keys at most (0: off)
    // 127: seconds of processor time that one entry into a page script may take; 128: megabytes
    // that the program may grow by while a script runs
    ScriptTimeLimit,
    ScriptHeapLimit,
    Page_zoom,  // 129: "fit" (pages fill the window) or a percentage of the device's own size
    kKeyCount   // 130
};
}  // namespace cfg

// Readers of many keys take this text as "not set".
inline constexpr const char* kInvalidValue = "#invalid";

struct ConfigItem {
    bool isNumber = false;
    std::int32_t number = 0;  // number keys
    std::string text;         // text keys
    std::string second;       // a second value given with some keys (16 characters at most)
    bool changed = false;     // set while the program ran
};

// Fixed facts about one key.
struct ConfigKeyInfo {
    const char* name;
    bool isNumber;
    std::int32_t defaultNumber;
    const char* defaultText;
    bool saved;           // false: the value lasts only for the run
    bool secret = false;  // never read or written by name (pages, scripts); see InternalValue
};

// A leading decimal integer: blanks and a sign allowed, reading stops at the first other
// character ("12abc" is 12), 0 without digits; clamped to 32 bits.
std::int32_t ParseConfigNumber(std::string_view text);

class Config : public ConfigSource {
  public:
    static constexpr std::size_t kTextLimit = 4096;  // bytes of a text value
    static constexpr std::size_t kSecondLimit = 16;  // characters of the second value
    static constexpr std::size_t kNameLimit = 31;    // characters of a key name in the file
    static constexpr std::size_t kNameField = 48;    // bytes of the name field of a record
    static constexpr std::uint32_t kLoadCannotOpen = 0x40201;
    static constexpr std::uint32_t kLoadNoMemory = 0x40202;
    static constexpr std::uint32_t kSaveCannotOpen = 0x40210;

    // `path` of the settings file; empty: "setting.dat" in the data root.
    explicit Config(std::string path = {});

    static const ConfigKeyInfo& KeyInfo(int index);  // index 0..123
    const std::string& Path() const { return path_; }

    // Back to the defaults, then the file's records; a missing file is created (owner-only).
    // Loading stops at the first damaged record and keeps what came before it.
    std::uint32_t Load();
    // Replaces the file as a whole (temporary file, sync, rename), readable only by its owner.
    std::uint32_t Save();
    std::uint32_t Save(const platform::AtomicWriteOptions& options);  // with a write seam for tests
    // The record bytes that Save writes.
    std::string Serialize() const;
    // `removeFont` undoes the font added from Font_Path; then saves and resets the table.
    void Shutdown(const std::function<void()>& removeFont = {});

    static int IndexOf(std::string_view name);  // -1 for an unknown name
    // Keys that hold secrets (the page-stream key): the program reads them by number or through
    // InternalValue; by name, Value reads "#invalid" and SetValue leaves them as they are.
    static bool IsSecret(int index);

    ConfigItem Item(int index) const;  // a copy; readers on any thread
    std::int32_t Number(int index) const;
    std::string Text(int index) const;
    std::string Second(int index) const;
    bool IsNumber(int index) const;
    // A text key that is neither empty nor "#invalid".
    bool IsSet(int index) const;

    // Both set `changed`; the wrong type or an index outside the table changes nothing and gives false.
    bool SetNumber(int index, std::int32_t value, const std::string* second = nullptr);
    // The text is cut to kTextLimit bytes; pass an rvalue to hand the buffer over.
    bool SetText(int index, std::string text, const std::string* second = nullptr);

    // True once after ServerAddress, ServerPort or _gi was set.
    bool TakeConnectionChanged() { return connectionChanged_.exchange(false); }

    // ConfigSource: by key name, numbers as decimal text; an unknown name reads "#invalid".
    // Pages and scripts come this way, so a secret key reads "#invalid" and is never set.
    std::string Value(const std::string& key) const override;
    void SetValue(const std::string& key, const std::string& value) override;
    // The program's own readers: every key, secrets included.
    std::string InternalValue(const std::string& key) const override;

    // Deletes the temporary files that a save interrupted by a kill left beside the settings
    // file ("setting.dat.tmp.*"). Call at start, before anything saves.
    void RemoveLeftoverTemporaries() const;

  private:
    std::string ValueLocked(int index) const;
    void ResetLocked();
    bool Valid(int index) const { return index >= 0 && index < cfg::kKeyCount; }
    void Touched(int index);

    std::string path_;
    mutable std::mutex mutex_;
    std::vector<ConfigItem> items_;
    std::atomic<bool> connectionChanged_{false};
};

// ---- Command line ----

// Options count only at the start of a word and when no letter or digit follows them; the value
// begins one character after the option and runs to the next blank. "-arg" takes the rest of the
// line, blanks included, and options inside it are part of its text. Empty values are dropped.
struct CommandLine {
    std::optional<std::string> ip;
    std::optional<std::string> port;
    std::optional<std::string> gid;
    std::optional<std::string> arg;
};
CommandLine ParseCommandLine(std::string_view line);
CommandLine ParseCommandLine(int argc, const char* const* argv);  // argv[1..] joined by blanks
// ServerAddress, ServerPort and _gi (numbers other than 0 only), IniParam.
void ApplyCommandLine(Config& config, const CommandLine& line);
// Checks the values before anything runs: empty when they are usable, else a sentence that
// names the option ("-port" needs a number from 0 to 65535, ...). "-port" takes 0..65535 (0
// leaves the setting alone), "-gid" -1..9999, "-ip" a value that is not another option; an
// option given last without a value is refused too.
std::string CheckCommandLine(std::string_view line);
// The options, one a line, for --help.
std::string CommandLineUsage();

// ---- RFID reader settings ----

// "a,b,c,d": the non-empty parts a, b, c go to items 2, 3, 4 and d to item 5. The result is 4
// without a fourth part, else the result of the last call (0 when none was made).
using RfidSysSet = std::function<std::uint32_t(std::uint32_t item, std::uint32_t value)>;
std::uint32_t ApplyRfidConfig(std::string_view text, const RfidSysSet& sysSet);

// ---- Timed request ----

// What the timed request asks of the rest of the program; all run on the window thread.
struct TimedRequestHooks {
    std::function<void()> enablePowerKey;              // device library
    std::function<void(const std::string&)> navigate;  // the current page goes to the address
    std::function<void()> clearSchedule;               // device library's wake-up schedule
};

// Time as the timed request sees it; tests replace it.
class TimedRequestClock {
  public:
    virtual ~TimedRequestClock() = default;
    virtual std::time_t Now() = 0;
    // Waits (with `lock` held on entry and exit) until `woken` is true or `seconds` have passed;
    // true when the time ran out.
    virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         std::int64_t seconds, const std::function<bool()>& woken) = 0;
};
std::shared_ptr<TimedRequestClock> SystemTimedRequestClock();

// Seconds from `now` until the local date and time given; negative when it has passed.
std::int64_t SecondsUntil(std::time_t now, int year, int month, int day, int hour, int minute);

// A page request at a set day and time. The worker only waits; when the time comes it posts to
// a helper object on the window thread, which calls the hooks.
class TimedRequest {
  public:
    // Construct on the window thread. `config` is where AutoCommit is emptied on cancel.
    TimedRequest(Config& config, TimedRequestHooks hooks,
                 std::shared_ptr<TimedRequestClock> clock = SystemTimedRequestClock());
    ~TimedRequest();
    TimedRequest(const TimedRequest&) = delete;
    TimedRequest& operator=(const TimedRequest&) = delete;

    struct Schedule {
        std::string address;  // at most 4096 bytes
        int year = 0;         // 0: by day of the month only
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int extra = 0;
    };
    // A full local date.
    void SetSchedule(const std::string& address, int year, int month, int day, int hour, int minute,
                     int extra = 0);
    // A day of the month: the next date with that day, counted from today (today included).
    void SetSchedule(const std::string& address, int day, int hour, int minute, int extra = 0);
    Schedule CurrentSchedule() const;

    // Starts waiting for the scheduled time (a wait already running is replaced).
    void ScheduleTimedRequest();
    // Ends a wait without acting, clears the device's schedule and empties AutoCommit.
    void CancelTimedRequest();
    // Restarts the wait of a schedule that has neither fired nor been cancelled (after the device
    // took over input, the clock may have jumped).
    void Wake();

    unsigned CompletedRuns() const;  // runs of the worker that have ended

  private:
    void Run(const std::function<bool()>& stopRequested);
    std::int64_t SecondsToScheduleLocked() const;
    void Fire(std::uint64_t generation);

    Config& config_;
    TimedRequestHooks hooks_;
    std::shared_ptr<TimedRequestClock> clock_;
    std::unique_ptr<QObject> relay_;  // lives on the window thread

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Schedule schedule_;
    std::uint64_t generation_ = 0;  // every schedule or cancel starts a new one
    bool armed_ = false;
    bool stopping_ = false;
    std::int64_t seconds_ = 0;
    std::string dueAddress_;
    std::uint64_t dueGeneration_ = 0;

    std::unique_ptr<platform::ParkedWorker> worker_;
};

// ---- Memory and timing readings ----

struct MemoryStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
};
// From /proc/meminfo; false when it cannot be read.
bool ReadSystemMemory(MemoryStatus* status);

class MemoryReadings {
  public:
    enum Point : unsigned { kStartup = 1, kTaskBar = 2, kSwitchStart = 4, kSwitchEnd = 8 };

    struct Reading {
        std::uint64_t totalKb = 0;
        std::uint64_t usedKb = 0;
        std::int64_t diffKb = 0;  // used now minus used at start-up
        double usedPercent = 0;
        std::uint32_t switchMs = 0;  // duration of the last page switch
    };

    using MemorySource = std::function<bool(MemoryStatus*)>;
    using TickSource = std::function<std::uint32_t()>;

    // Readings are taken only while Debug_Mode is 2.
    explicit MemoryReadings(const Config& config, MemorySource memory = ReadSystemMemory,
                            TickSource tick = {});

    // `points`: a combination of Point values.
    void TakeMemoryReading(unsigned points);
    Reading Last() const;
    // "%uK(%.2f%%),%dK,%dK,%dms": total, used percentage, used, difference, last switch.
    std::string Text() const;

  private:
    const Config& config_;
    MemorySource memory_;
    TickSource tick_;
    mutable std::mutex mutex_;
    Reading last_;
    std::uint64_t startupUsedKb_ = 0;
    bool haveStartup_ = false;
    std::uint32_t switchStart_ = 0;
};
