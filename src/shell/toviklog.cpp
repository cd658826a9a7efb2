/*
 * Writes the operator-activity log as fixed-size text records in per-day files. LogEvent settles
 * masking outside the lock. Under mutex_ it then loads the ring position from LogOffset once and
 * sets up the folder, which reads Logout. It formats the record and either appends it to the day's
 * file or, once the file is full, overwrites at ringPosition_ and stores the advanced position
 * back in the configuration. SetLogField overrides replace the terminal, page or event of later
 * records until ResetLog clears them, and WriteLogFlagFile and ResetLog make the next event set up
 * again. LogActivity reaches the one instance held in an atomic slot.
 */
#include "shell/toviklog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/autoresetevent.h"
#include "shell/tovikconfig.h"

namespace {

// Caps of the record's fields: 32 bytes for the terminal, 20 for page, event and both texts.
constexpr std::size_t kTerminalBytes = 32;
constexpr std::size_t kTextBytes = 20;
// LogEvent cuts the identifier it receives to this many bytes.
constexpr std::size_t kIdentifierBytes = 63;  // the device fills a 64-byte buffer

// A field of the record: C-text semantics (ends at a NUL), at most `limit` bytes, and no line
// breaks, so that every record stays one line.
struct Piece {
    // 40 bytes hold the largest cap, 32, plus the NUL; the loop stops at 39 bytes in any case.
    char bytes[40];
    // Copying stops at the first of four points: the end of the text, `limit`, 39 bytes, or an
    // embedded NUL. With limit 20, "ab\ncd" becomes "ab cd".
    Piece(std::string_view text, std::size_t limit) {
        std::size_t n = 0;
        for (; n < text.size() && n < limit && n < sizeof bytes - 1 && text[n] != '\0'; ++n)
            bytes[n] = text[n] == '\n' || text[n] == '\r' ? ' ' : text[n];
        bytes[n] = '\0';
    }
};

// The record into `out`: the line, blanks up to the last byte, and a line feed there. A line
// longer than the record is cut so that the record keeps its size.
void formatRecord(char (&out)[ActivityLog::kRecordSize], const std::tm& local, std::uint32_t tick,
                  std::string_view terminal, std::uint32_t requestIndex, std::string_view page,
                  std::string_view event, std::string_view text, std::string_view text2) {
    char line[256];
    // The fields are capped, so the line here stays far below 256 bytes. `tick % 10000` keeps the
    // last four digits: tick 1234567 gives "4567".
    int n = std::snprintf(line, sizeof line, "%04d%02d%02d,%02d%02d%02d,%04u,%s,%u,%s,%s,%s,%s\n",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, tick % 10000, Piece(terminal, kTerminalBytes).bytes, requestIndex,
                          Piece(page, kTextBytes).bytes, Piece(event, kTextBytes).bytes,
                          Piece(text, kTextBytes).bytes, Piece(text2, kTextBytes).bytes);
    // An encoding error from snprintf counts as an empty line, which gives a record of blanks
    // ending in the line feed.
    if (n < 0) n = 0;
    // n includes the format's own '\n'. At most 126 bytes are copied, so a longer line loses its
    // tail, and the blanks and the final line feed always bring the record to exactly kRecordSize
    // bytes.
    const std::size_t body = std::min<std::size_t>(static_cast<std::size_t>(n), ActivityLog::kRecordSize - 1);
    std::memcpy(out, line, body);
    std::memset(out + body, ' ', ActivityLog::kRecordSize - 1 - body);
    out[ActivityLog::kRecordSize - 1] = '\n';
}

// Says which events carry values that may be typed password text; maskText applies to `text`,
// maskText2 to `text2`.
bool isPasswordSensitive(std::string_view event, bool* maskText, bool* maskText2) {
    *maskText = event == "Key_Push" || event == "Key_Release" || event == "SC_ENTER";
    *maskText2 = event == "IN_param" || event == "BU_param";
    return *maskText || *maskText2;
}

// pwrite writes at an explicit offset and leaves the descriptor's position alone. Partial writes
// continue, EINTR retries, and an error or a zero-byte write returns false.
bool writeAll(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Needs two readable bytes at p; RemoveOldLogs checks the name's length before calling.
bool twoDigits(const char* p, int* value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    *value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

bool endsWithLogIgnoringCase(const char* name) {
    const std::size_t n = std::strlen(name);
    // Names shorter than four bytes never match; the ".LOG" names made by FileNameLocked do match.
    return n >= 4 && strcasecmp(name + n - 4, ".log") == 0;
}

// Atomic so that Install, Installed and the destructor need no lock between threads.
std::atomic<ActivityLog*> g_installed{nullptr};

}  // namespace

void ActivityLog::Install(ActivityLog* log) {
    g_installed.store(log);
}

ActivityLog* ActivityLog::Installed() {
    return g_installed.load();
}

ActivityLog::~ActivityLog() {
    ActivityLog* self = this;
    // Clears the slot only if it still holds this log; a log installed later stays installed.
    g_installed.compare_exchange_strong(self, nullptr);
}

void LogActivity(std::string_view page, std::string_view event, std::string_view text, std::string_view text2,
                 bool secret) {
    if (ActivityLog* log = ActivityLog::Installed()) log->LogEvent(page, event, text, text2, secret);
}

std::string FormatLogRecord(const std::tm& local, std::uint32_t tick, std::string_view terminal,
                            std::uint32_t requestIndex, std::string_view page, std::string_view event,
                            std::string_view text, std::string_view text2) {
    char record[ActivityLog::kRecordSize];
    formatRecord(record, local, tick, terminal, requestIndex, page, event, text, text2);
    // The explicit size keeps all 127 bytes, blanks included.
    return std::string(record, sizeof record);
}

ActivityLog::ActivityLog(Config& config, std::string cacheFolder, ActivityLogSources sources)
    : config_(config), cacheFolder_(std::move(cacheFolder)), sources_(std::move(sources)) {
    // With these defaults, LogEvent and RemoveOldLogs can call both clocks without checks.
    if (!sources_.now) sources_.now = [] { return std::time(nullptr); };
    if (!sources_.tickCount) sources_.tickCount = platform::TickCount;
}

// Runs only while logFolder_ is empty, so Logout is read once per setup. This never sets
// loggingEnabled_ to false; it stays false from construction or ResetLog unless Logout is 2.
void ActivityLog::SetUpLocked() {
    if (!logFolder_.empty()) return;
    logFolder_ = cacheFolder_;
    if (logFolder_.empty()) return;  // no folder yet: nothing can be written
    if (logFolder_.back() != '/') logFolder_.push_back('/');
    if (config_.Number(cfg::Logout) == 2) loggingEnabled_ = true;
}

// The caller holds mutex_, because identifier_ is read. On March 7 with identifier "T01", the name
// is "0307_T01.LOG".
std::string ActivityLog::FileNameLocked(const std::tm& local) const {
    // The identifier comes from the device: it must stay one file name inside the folder.
    std::string id = identifier_;
    for (char& c : id)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d%02d_", local.tm_mon + 1, local.tm_mday);
    return prefix + id + ".LOG";
}

std::string ActivityLog::FileNameFor(std::time_t when) const {
    std::tm local{};
    // The time is converted before the lock is taken; the identifier used is whatever the last
    // LogEvent stored.
    localtime_r(&when, &local);
    std::lock_guard<std::mutex> lock(mutex_);
    return FileNameLocked(local);
}

void ActivityLog::LogEvent(std::string_view page, std::string_view event, std::string_view text,
                           std::string_view text2, bool secret) {
    bool maskText = false, maskText2 = false;
    // A value is masked only for the listed events, and only when the caller marked it secret or a
    // password input has the focus.
    if (isPasswordSensitive(event, &maskText, &maskText2)) {
        // Asked outside the lock: the answer comes from the page.
        if (!secret && sources_.passwordFocused) secret = sources_.passwordFocused();
        if (!secret) maskText = maskText2 = false;
    } else {
        maskText = maskText2 = false;
    }
    const std::uint32_t requestIndex = sources_.requestIndex ? sources_.requestIndex() : 0;

    std::lock_guard<std::mutex> lock(mutex_);
    // The ring position is loaded once per object, even while logging is off; ResetLog does not
    // load it again.
    if (!ringLoaded_) {
        ringLoaded_ = true;
        // Stored by this or an older build: kept on a record boundary inside the limit.
        std::int64_t position = config_.Number(cfg::LogOffset);
        // A stored 500 becomes 381, the start of the fourth record (500 - 500 % 127). A negative
        // value, or one whose record would pass the limit, becomes 0.
        if (position < 0 || position + static_cast<std::int64_t>(kRecordSize) > kFileLimit) position = 0;
        ringPosition_ = position - position % static_cast<std::int64_t>(kRecordSize);
    }
    SetUpLocked();
    if (!loggingEnabled_ || logFolder_.empty()) return;

    // fields_[0..2] hold SetLogField indices 2, 3 and 4.
    const Field& eventField = fields_[2];
    const Field& terminalField = fields_[0];
    const Field& pageField = fields_[1];
    const std::string_view eventText = eventField.set ? std::string_view(eventField.text) : event;
    if (sources_.uniqueId) {
        std::string id;
        // A failed call keeps the previous identifier.
        if (sources_.uniqueId(&id)) identifier_ = id.substr(0, kIdentifierBytes);
    }
    const std::string_view terminal = terminalField.set ? std::string_view(terminalField.text) : identifier_;
    const std::string_view pageText = pageField.set ? std::string_view(pageField.text) : page;

    const std::time_t now = sources_.now();
    std::tm local{};
    localtime_r(&now, &local);
    const std::uint32_t tick = sources_.tickCount();

    char record[kRecordSize];
    // The event is cut to 20 bytes here, matching the "save" test below. An empty value stays
    // empty even when masked.
    formatRecord(record, local, tick, terminal, requestIndex, pageText, eventText.substr(0, kTextBytes),
                 maskText && !text.empty() ? std::string_view(kMasked) : text,
                 maskText2 && !text2.empty() ? std::string_view(kMasked) : text2);
    // "save" closes the run's records without a line of its own.
    if (eventText.substr(0, kTextBytes) == "save") return;

    // The day's file follows the local time of this record, while every file shares the one ring
    // position.
    const std::string path = logFolder_ + FileNameLocked(local);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        const std::int64_t size = info.st_size;
        // Appends go on while a record fits. 33026 records make 4194302 bytes, and the next record
        // would pass 4194304, so from then on the ring is used.
        if (size + static_cast<std::int64_t>(kRecordSize) <= kFileLimit) {
            // A failed append is taken back, so the file stays a whole number of records.
            if (!writeAll(fd, record, kRecordSize, static_cast<off_t>(size))) (void)::ftruncate(fd, size);
        } else {
            // The position advances one record and wraps to 0 once the next record would pass the
            // limit. Saving it each time lets the next run continue the ring.
            writeAll(fd, record, kRecordSize, static_cast<off_t>(ringPosition_));
            ringPosition_ += kRecordSize;
            if (ringPosition_ + static_cast<std::int64_t>(kRecordSize) > kFileLimit) ringPosition_ = 0;
            config_.SetNumber(cfg::LogOffset, static_cast<std::int32_t>(ringPosition_));
        }
    }
    ::close(fd);
}

// Works from cacheFolder_ directly, so it runs without setup and while logging is off.
void ActivityLog::RemoveOldLogs() {
    const std::time_t now = sources_.now();
    const std::time_t before = now - 24 * 60 * 60;
    std::tm today{}, yesterday{};
    localtime_r(&now, &today);
    localtime_r(&before, &yesterday);

    std::string folder = cacheFolder_;
    if (folder.empty()) return;
    if (folder.back() != '/') folder.push_back('/');
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!endsWithLogIgnoringCase(name)) continue;
        const std::string path = folder + name;
        struct stat info {};
        // lstat judges a link itself, so the link is what gets unlinked; directories are skipped.
        if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (std::strcmp(name, "Tovik1.log") == 0 || std::strcmp(name, "Tovik2.log") == 0) continue;
        int month = 0, day = 0;
        // Only month and day are compared, so a file from the same day of another year is kept
        // too. Names without four leading digits are deleted.
        if (std::strlen(name) >= 4 && twoDigits(name, &month) && twoDigits(name + 2, &day) &&
            ((month == today.tm_mon + 1 && day == today.tm_mday) ||
             (month == yesterday.tm_mon + 1 && day == yesterday.tm_mday)))
            continue;
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}

// Index 2 maps to fields_[0]. The text is cut at a NUL and to 31 bytes, and an empty result unsets
// the field.
int ActivityLog::SetLogField(int index, std::string_view text) {
    if (index < 2 || index > 4) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    Field& field = fields_[index - 2];
    const std::size_t end = std::min(text.find('\0'), text.size());
    text = text.substr(0, std::min(end, kFieldLimit));
    field.set = !text.empty();
    field.text = std::string(text);
    return 1;
}

std::optional<std::string> ActivityLog::GetLogField(int index) const {
    if (index < 2 || index > 4) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    const Field& field = fields_[index - 2];
    if (!field.set) return std::nullopt;
    return field.text;
}

// The inner block releases mutex_ before ResetLog takes it again; std::mutex cannot be locked
// twice by one thread.
void ActivityLog::WriteLogFlagFile(std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SetUpLocked();
        if (!logFolder_.empty()) {
            const std::string path = logFolder_ + kFlagFileName;
            // O_TRUNC replaces the old content, so an empty `text` leaves an empty file.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (!text.empty()) writeAll(fd, text.data(), text.size(), 0);
                ::close(fd);
            }
        }
    }
    ResetLog();
}

// ringPosition_, ringLoaded_ and identifier_ are kept.
void ActivityLog::ResetLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    logFolder_.clear();
    loggingEnabled_ = false;
    for (Field& field : fields_) field = Field{};
}
