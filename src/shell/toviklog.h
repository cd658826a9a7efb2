#pragma once
// The operator-activity log: one file per day of fixed-size text records in the cache folder,
// one record per user action or link event. A file stops growing at 4 MiB; from then on new
// records overwrite the oldest in a ring whose position is kept in the configuration (LogOffset),
// so it carries over to the next run. Safe to call from any thread.

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class Config;

// What the log asks of the rest of the program. Every member may be left empty.
struct ActivityLogSources {
    // The device's unique identifier; false when the device could not give one (the previous
    // identifier is kept then).
    std::function<bool(std::string* id)> uniqueId;
    // The request counter of the shared data.
    std::function<std::uint32_t()> requestIndex;
    // Whether the focused input hides what is typed; its values are then logged masked.
    std::function<bool()> passwordFocused;
    // Clocks; tests set them. Default: the system's.
    std::function<std::time_t()> now;
    std::function<std::uint32_t()> tickCount;
};

class ActivityLog {
  public:
    static constexpr std::size_t kRecordSize = 127;
    static constexpr std::int64_t kFileLimit = 0x400000;  // 4 MiB
    static constexpr std::size_t kFieldLimit = 31;        // bytes of a script's field text
    static constexpr const char* kFlagFileName = "logging.flg";
    static constexpr const char* kMasked = "****";

    // `cacheFolder`: where the log files and the flag file live.
    ActivityLog(Config& config, std::string cacheFolder, ActivityLogSources sources = {});

    // One record, unless logging is off (Logout not 2 when the log was set up). `secret` marks a
    // value from a password input: it is written masked, as it is while a password input has the
    // focus ("IN_param" and "BU_param" mask their value, "Key_Push", "Key_Release" and
    // "SC_ENTER" their text).
    void LogEvent(std::string_view page, std::string_view event, std::string_view text = {},
                  std::string_view text2 = {}, bool secret = false);

    // Deletes the "*.log" files (any case) of the cache folder except those of today and
    // yesterday and "Tovik1.log", "Tovik2.log".
    void RemoveOldLogs();

    // Index 2 (terminal), 3 (page) or 4 (event) → 1; a non-empty text replaces that field of
    // every later record (its first 31 bytes), an empty one restores it. Other indices → 0.
    int SetLogField(int index, std::string_view text);
    std::optional<std::string> GetLogField(int index) const;

    // Writes `text` as the whole content of "logging.flg", then resets the log.
    void WriteLogFlagFile(std::string_view text);
    // Forget the folder, switch logging off and clear the fields; the next event sets up again
    // and so reads Logout anew.
    void ResetLog();

    // The process's log, reached by LogActivity from any subsystem; a log that is destroyed
    // while installed takes itself out.
    static void Install(ActivityLog* log);
    static ActivityLog* Installed();
    ~ActivityLog();

    // Name of the file that a record written now would go to (for tests and diagnostics).
    std::string FileNameFor(std::time_t when) const;

  private:
    struct Field {
        bool set = false;
        std::string text;
    };

    void SetUpLocked();
    std::string FileNameLocked(const std::tm& local) const;

    Config& config_;
    const std::string cacheFolder_;
    ActivityLogSources sources_;

    mutable std::mutex mutex_;  // the state below and the files
    std::string logFolder_;
    bool loggingEnabled_ = false;
    bool ringLoaded_ = false;
    std::int64_t ringPosition_ = 0;
    Field fields_[3];  // indices 2..4
    std::string identifier_;
};

// LogEvent on the installed log; nothing before one is installed.
void LogActivity(std::string_view page, std::string_view event, std::string_view text = {},
                 std::string_view text2 = {}, bool secret = false);

// The record for these values: exactly kRecordSize bytes, the last a line feed.
std::string FormatLogRecord(const std::tm& local, std::uint32_t tick, std::string_view terminal,
                            std::uint32_t requestIndex, std::string_view page, std::string_view event,
                            std::string_view text, std::string_view text2);
