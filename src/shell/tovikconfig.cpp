/*
 * Holds the program's settings: one item per row of a fixed key table, guarded by a mutex, loaded
 * from and saved to a file of records. Each record is a start byte, a zero-padded name field, a
 * two-byte big-endian length, the value and an end byte. Beside it sit the command-line parser and
 * checker, which feed their values in through ApplyCommandLine, and the RFID settings splitter.
 * TimedRequest waits on a worker for a scheduled local time, using a generation counter so that
 * any reschedule or cancel voids a running wait; it then posts to a relay object whose handler
 * navigates. MemoryReadings takes /proc/meminfo figures when Debug_Mode is 2.
 */
#include "shell/tovikconfig.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/atomicfile.h"
#include "platform/autoresetevent.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/parkedworker.h"

namespace {

// A row's position is its cfg index, which IndexOf returns by name. ResetLocked takes each row's
// number flag and defaults, Serialize skips rows not marked as saved, and IsSecret reads the last
// flag. Reordering rows changes every index, so the table must stay in step with the cfg
// enumeration and its kKeyCount.
const ConfigKeyInfo kKeys[cfg::kKeyCount] = {
    {"ServerAddress", false, 0, "", true},        // 0
    {"ServerPort", true, 6667, "", true},         // 1
    {"_gi", true, -1, "", true},                  // 2
    {"AutoPowerOff", false, 0, "", true},         // 3
    {"GUIMode", true, 2, "", true},               // 4
    {"SIP", true, 1, "", true},                   // 5
    {"HalfRowMode", true, 1, "", true},           // 6
    {"_si", false, 0, "", true},                  // 7
    {"GPS_InterTime", true, 0, "", true},         // 8
    {"ReceiveTimeout", true, 18, "", true},       // 9
    {"UploadTimeout", true, 120, "", true},       // 10
    {"GetFocus", true, 0, "", true},              // 11
    {"Screen_Gap_Y", true, 0, "", true},          // 12
    {"IgnoreUPC-A", true, 1, "", true},           // 13
    {"IniParam", false, 0, "", false},            // 14
    {"ResumeToIndex", false, 0, "", true},        // 15
    {"Buzzer_Volume", true, 2, "", true},         // 16
    {"Buzzer_Pitch", true, 1, "", true},          // 17
    {"autobatch", true, 0, "", true},             // 18
    {"LoggingType", false, 0, "", true},          // 19
    {"ToolTip_Text", true, 0, "", true},          // 20
    {"Connect_Retry", true, 3, "", true},         // 21
    {"Connect_Timeout", true, 3, "", true},       // 22
    {"Font_Path", false, 0, "", true},            // 23
    {"Font_Name", false, 0, "", true},            // 24
    {"Font_Size", true, 1, "", true},             // 25
    {"Batch_Retry", true, 0, "", true},           // 26
    {"_cp", false, 0, "", true},                  // 27
    {"ScanLimit", true, 0, "", true},             // 28
    {"VKDownLimit", true, 0, "", true},           // 29
    {"VKUpClear", true, 0, "", true},             // 30
    {"ScreenTouch", true, 0, "", true},           // 31
    {"BKSPToC", true, 0, "", true},               // 32
    {"InputType9Btn", true, 0, "", true},         // 33
    {"ScanFormat", false, 0, "", false},          // 34
    {"NGIgnore", false, 0, "", true},             // 35
    {"ScanRepeat", false, 0, "", true},           // 36
    {"Error_F1_Key", false, 0, "", true},         // 37
    {"BuzzerKeyNG", false, 0, "", true},          // 38
    {"ScriptDebug", true, 0, "", true},           // 39
    {"UpdateAutoInstall", true, 0, "", true},     // 40
    {"AutoRequest", false, 0, "", true},          // 41
    {"Control_Size_Mode", true, 1, "", true},     // 42
    {"Logout", true, 1, "", true},                // 43
    {"CancelURL", false, 0, "", true},            // 44
    {"LogOffset", true, 0, "", true},             // 45
    {"NGValue", true, 0, "", true},               // 46
    {"ScriptFile", false, 0, "", true},           // 47
    {"Strobo_Stat", true, 0, "", true},           // 48
    {"ScanCLimit", true, 0, "", true},            // 49
    {"ErrorPage", false, 0, "", true},            // 50
    {"AutoCommit", false, 0, "", false},          // 51
    {"BuzzerKey", true, 0, "", true},             // 52
    {"CradleType", true, 1, "", true},            // 53
    {"_ui", false, 0, "", true},                  // 54
    {"Display_SerialNo", true, 1, "", true},      // 55
    {"Display_Battery", true, 1, "", true},       // 56
    {"Display_File_Style", true, 1, "", true},    // 57
    {"BLight_Bright", false, 0, "", true},        // 58
    {"Power_Enable", true, 1, "", true},          // 59
    {"TaskBar_InterTime", true, 10, "", true},    // 60
    {"URLAppend", false, 0, "", true},            // 61
    {"KeyLight_Bright", false, 0, "", true},      // 62
    {"Print_BTConnect", true, 0, "", true},       // 63
    {"NetworkPriority", true, 1, "", true},       // 64
    {"IME_Key", false, 0, "", true},              // 65
    {"PowerToIndex", false, 0, "", true},         // 66
    {"FtpServer", false, 0, "", true},            // 67
    {"BackSpaceKey", false, 0, "", true},         // 68
    {"ScanMode", true, 2, "", true},              // 69
    {"BuzzerFrequency", true, 1, "", true},       // 70
    {"Screen_Battery", false, 0, "", true},       // 71
    {"Screen_Time", false, 0, "", true},          // 72
    {"taskbar", false, 0, "", true},              // 73
    {"taskbar.caption", false, 0, "", true},      // 74
    {"taskbar.data", false, 0, "", true},         // 75
    {"taskbar.ime", false, 0, "", true},          // 76
    {"taskbar.bt", false, 0, "", true},           // 77
    {"taskbar.phone", false, 0, "", true},        // 78
    {"taskbar.wlan", false, 0, "", true},         // 79
    {"taskbar.battery", false, 0, "", true},      // 80
    {"taskbar.scan", false, 0, "", true},         // 81
    {"taskbar.time", false, 0, "", true},         // 82
    {"taskbar.minimize", false, 0, "", true},     // 83
    {"taskbar.maximize", false, 0, "", true},     // 84
    {"taskbar.closebox", false, 0, "", true},     // 85
    {"taskbar.title", false, 0, "", true},        // 86
    {"COMM_TVS_1", false, 0, "", true},           // 87
    {"COMM_TVS_2", false, 0, "", true},           // 88
    {"COMM_TVS_3", false, 0, "", true},           // 89
    {"COMM_TVS_4", false, 0, "", true},           // 90
    {"COMM_TVS_5", false, 0, "", true},           // 91
    {"COMM_TVS_6", false, 0, "", true},           // 92
    {"COMM_TVS_7", false, 0, "", true},           // 93
    {"COMM_TVS_8", false, 0, "", true},           // 94
    {"COMM_TVS_9", false, 0, "", true},           // 95
    {"COMM_TVS_10", false, 0, "", true},          // 96
    {"COMM_TVS_11", false, 0, "", true},          // 97
    {"COMM_TVS_12", false, 0, "", true},          // 98
    {"COMM_TVS_13", false, 0, "", true},          // 99
    {"COMM_TVS_14", false, 0, "", true},          // 100
    {"COMM_TVS_15", false, 0, "", true},          // 101
    {"COMM_TVS_16", false, 0, "", true},          // 102
    {"COMM_TVS_17", false, 0, "", true},          // 103
    {"COMM_TVS_18", false, 0, "", true},          // 104
    {"COMM_TVS_19", false, 0, "", true},          // 105
    {"COMM_TVS_20", false, 0, "", true},          // 106
    {"Rfid.channel", true, 29426704, "", true},   // 107
    {"Rfid.config", false, 0, "20,7,1,0", true},  // 108
    {"Page.scrollbar", true, 1, "", true},        // 109
    {"F2URLSetting", false, 0, "", true},         // 110
    {"_ri", true, 1, "", true},                   // 111
    {"Dns_Retry", true, 1, "", true},             // 112
    {"Debug_Mode", true, 1, "", true},            // 113
    {"Hot_Key", false, 0, "", true},              // 114
    {"Hot_Key_1", false, 0, "", true},            // 115
    {"Hot_Key_2", false, 0, "", true},            // 116
    {"Hot_Key_3", false, 0, "", true},            // 117
    {"Show_Barcode", true, 0, "", true},          // 118
    {"ButtonFocusBgColor", false, 0, "", true},   // 119
    {"InputFocusBgColor", false, 0, "", true},    // 120
    {"InputFocusFgColor", false, 0, "", true},    // 121
    {"Btn_Gradient_Color", true, 0, "", true},    // 122
    {"CameraIndex", true, 0, "", true},           // 123
    // Was built into the program; now a setting with the same value, so a site can change it.
    {"PageStreamKey", false, 0, "Qm7TzeLp2XwV8cBn4RyK9sHd3FgJ6vUa", true, true},  // 124
    {"Trace_File", false, 0, "", true, false},                                    // 125
    {"WedgeScanGap", true, 30, "", true},                                         // 126
    {"ScriptTimeLimit", true, 5, "", true},                                       // 127
    {"ScriptHeapLimit", true, 256, "", true},                                     // 128
    {"Page.zoom", false, 0, "100", true},                                         // 129
};

constexpr unsigned char kRecordStart = 0x02;
constexpr unsigned char kRecordEnd = 0x03;
// Example: with a name field of N bytes, a header is N+3 bytes: the start byte, the name field and
// the two length bytes.
constexpr std::size_t kHeaderSize = 1 + Config::kNameField + 2;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace

// Works like atoi but saturates. It skips leading whitespace, takes one optional sign, and reads
// digits up to the first non-digit; with no digits it gives 0. "12ab" gives 12, "+3000000000"
// gives 2147483647, and "-99999999999" gives -2147483648.
std::int32_t ParseConfigNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           (isBlank(text[i]) || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT32_MAX+1 keeps a long digit string from overflowing the 64-bit value, and
        // lets the negation reach INT32_MIN exactly.
        if (value > std::int64_t{INT32_MAX} + 1) value = std::int64_t{INT32_MAX} + 1;  // saturate
    }
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- Config ----

Config::Config(std::string path)
    : path_(path.empty() ? platform::DataRoot() + "setting.dat" : std::move(path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetLocked();
}

// Debug builds assert. Otherwise an index out of range falls back to the nearest row: -5 reads row
// 0.
const ConfigKeyInfo& Config::KeyInfo(int index) {
    assert(index >= 0 && index < cfg::kKeyCount);
    return kKeys[std::clamp(index, 0, cfg::kKeyCount - 1)];
}

// Caller holds mutex_. Every item is rebuilt from ConfigItem{} and then given its row's type and
// defaults, so second values and changed flags start over too.
void Config::ResetLocked() {
    items_.assign(cfg::kKeyCount, ConfigItem{});
    for (int i = 0; i < cfg::kKeyCount; ++i) {
        items_[i].isNumber = kKeys[i].isNumber;
        items_[i].number = kKeys[i].defaultNumber;
        items_[i].text = kKeys[i].defaultText;
    }
}

bool Config::IsSecret(int index) {
    return index >= 0 && index < cfg::kKeyCount && kKeys[index].secret;
}

// Exact, case-sensitive match; -1 for an unknown name.
int Config::IndexOf(std::string_view name) {
    for (int i = 0; i < cfg::kKeyCount; ++i)
        if (name == kKeys[i].name) return i;
    return -1;
}

// Items go back to the defaults first, so keys absent from the file keep them, and this happens
// even when the file cannot be opened. Reading stops at the first short or malformed record and
// keeps those before it; that still counts as success (0).
std::uint32_t Config::Load() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ResetLocked();
    }
    // Read and write, as the file is rewritten later on; created (owner-only) when missing.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return kLoadCannotOpen;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return kLoadCannotOpen;
    }

    // Records are parsed into a copy, which replaces items_ in one step at the end, so readers
    // never see a half-read set.
    std::vector<ConfigItem> loaded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loaded = items_;
    }
    unsigned char header[kHeaderSize];
    std::string value;
    // A short header or a first byte that is not kRecordStart ends the file, as a clean end of
    // file does.
    while (std::fread(header, 1, kHeaderSize, file) == kHeaderSize && header[0] == kRecordStart) {
        const char* nameField = reinterpret_cast<const char*>(header + 1);
        // A name that fills the whole field has no terminating zero, so its length is capped at
        // the field size.
        const std::string_view name(nameField, strnlen(nameField, kNameField));
        // Two bytes, high first: 0x01 0x2C gives 300. The largest value length is 65535.
        const std::size_t length = (std::size_t{header[1 + kNameField]} << 8) | header[2 + kNameField];
        const int index = IndexOf(name);
        if (index < 0) {
            // Unknown keys (from another version) are passed over whole; their end byte is not checked.
            if (std::fseek(file, static_cast<long>(length + 1), SEEK_CUR) != 0) break;
            continue;
        }
        // A value cut short or a wrong end byte stops reading; the records already read stay.
        value.resize(length);
        unsigned char end = 0;
        if (std::fread(value.data(), 1, length, file) != length || std::fread(&end, 1, 1, file) != 1 ||
            end != kRecordEnd)
            break;
        ConfigItem& item = loaded[index];
        // Number keys are parsed from their decimal text, and text keys are cut to kTextLimit.
        // When a key appears twice, the later record wins.
        if (item.isNumber)
            item.number = ParseConfigNumber(value);
        else
            item.text = cut(value, kTextLimit);
    }
    std::fclose(file);

    std::lock_guard<std::mutex> lock(mutex_);
    items_ = std::move(loaded);
    return 0;
}

// Keys are written in table order, rows not marked as saved are left out, and numbers are written
// as decimal text. Example: ServerPort 6667 becomes 0x02, "ServerPort" padded with zeros to
// kNameField, 0x00 0x04, "6667", 0x03.
std::string Config::Serialize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (int i = 0; i < cfg::kKeyCount; ++i) {
        const ConfigItem& item = items_[i];
        if (!kKeys[i].saved) continue;
        // Power-off switched off on both values is not kept: the next run starts without it.
        if (i == cfg::AutoPowerOff && item.text == "0" && item.second == "0") continue;
        const std::string value = item.isNumber ? std::to_string(item.number) : cut(item.text, kTextLimit);
        const std::size_t nameLength = std::strlen(kKeys[i].name);
        out.push_back(static_cast<char>(kRecordStart));
        out.append(kKeys[i].name, nameLength);
        out.append(kNameField - nameLength, '\0');
        out.push_back(static_cast<char>((value.size() >> 8) & 0xFF));
        out.push_back(static_cast<char>(value.size() & 0xFF));
        out.append(value);
        out.push_back(static_cast<char>(kRecordEnd));
    }
    return out;
}

std::uint32_t Config::Save() {
    return Save(platform::AtomicWriteOptions{});
}

// The caller's options are copied, but the file mode is always 0600. Returns 0 or kSaveCannotOpen.
std::uint32_t Config::Save(const platform::AtomicWriteOptions& options) {
    platform::AtomicWriteOptions owned = options;
    owned.mode = 0600;  // the file may hold server addresses and user texts
    return platform::WriteFileAtomically(path_, Serialize(), nullptr, owned) ? 0 : kSaveCannotOpen;
}

// Deletes the regular files in the settings folder whose names start with the settings file's name
// plus ".tmp.". For /data/setting.dat, /data/setting.dat.tmp.42 goes. A path without a slash means
// the current folder.
void Config::RemoveLeftoverTemporaries() const {
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path_ : path_.substr(slash + 1)) + ".tmp.";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        // Only files we could have written; a folder or a link of that name is not ours.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

// The font hook runs before the save, and the save's result is not checked. The items then go back
// to the defaults.
void Config::Shutdown(const std::function<void()>& removeFont) {
    if (removeFont) removeFont();
    Save();
    std::lock_guard<std::mutex> lock(mutex_);
    ResetLocked();
}

// Debug builds assert on a bad index; otherwise it returns an empty item.
ConfigItem Config::Item(int index) const {
    assert(Valid(index));
    if (!Valid(index)) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return items_[index];
}

std::int32_t Config::Number(int index) const {
    assert(Valid(index) && kKeys[index].isNumber);
    if (!Valid(index)) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return items_[index].number;
}

std::string Config::Text(int index) const {
    assert(Valid(index) && !kKeys[index].isNumber);
    if (!Valid(index)) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return items_[index].text;
}

std::string Config::Second(int index) const {
    if (!Valid(index)) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return items_[index].second;
}

bool Config::IsNumber(int index) const {
    return Valid(index) && kKeys[index].isNumber;
}

// Text keys only: a number key, or an index out of range, is never set.
bool Config::IsSet(int index) const {
    if (!Valid(index) || kKeys[index].isNumber) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return IsSetValue(items_[index].text);
}

// Caller holds mutex_. The server address, port and _gi raise the connection-changed flag on every
// write, even when the value is the same.
void Config::Touched(int index) {
    items_[index].changed = true;
    if (index == cfg::ServerAddress || index == cfg::ServerPort || index == cfg::_gi)
        connectionChanged_.store(true);
}

// Fails for an index out of range or a text key. A null `second` keeps the stored second value;
// one that is given is cut to kSecondLimit.
bool Config::SetNumber(int index, std::int32_t value, const std::string* second) {
    if (!Valid(index) || !kKeys[index].isNumber) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    items_[index].number = value;
    if (second) items_[index].second = cut(*second, kSecondLimit);
    Touched(index);
    return true;
}

// The text is cut to kTextLimit before the lock is taken.
bool Config::SetText(int index, std::string text, const std::string* second) {
    if (!Valid(index) || kKeys[index].isNumber) return false;
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    std::lock_guard<std::mutex> lock(mutex_);
    items_[index].text = std::move(text);
    if (second) items_[index].second = cut(*second, kSecondLimit);
    Touched(index);
    return true;
}

// Caller holds mutex_. Numbers come back as decimal text.
std::string Config::ValueLocked(int index) const {
    const ConfigItem& item = items_[index];
    return item.isNumber ? std::to_string(item.number) : item.text;
}

// The value as a page may read it: unknown and secret keys both give kInvalidValue. InternalValue
// differs only in handing out secrets.
std::string Config::Value(const std::string& key) const {
    const int index = IndexOf(key);
    if (index < 0 || IsSecret(index)) return kInvalidValue;
    std::lock_guard<std::mutex> lock(mutex_);
    return ValueLocked(index);
}

std::string Config::InternalValue(const std::string& key) const {
    const int index = IndexOf(key);
    if (index < 0) return kInvalidValue;
    std::lock_guard<std::mutex> lock(mutex_);
    return ValueLocked(index);
}

// Unknown keys are ignored without a word. For number keys the text is parsed, so "abc" stores 0.
void Config::SetValue(const std::string& key, const std::string& value) {
    const int index = IndexOf(key);
    // A page must not choose a file that the program appends to.
    if (index < 0 || IsSecret(index) || index == cfg::Trace_File) return;
    if (kKeys[index].isNumber)
        SetNumber(index, ParseConfigNumber(value));
    else
        SetText(index, value);
}

// ---- Command line ----

namespace {

// The first place where `option` stands at the start of a word and is not the start of a longer
// word ("-portal"); npos when there is none before `limit`.
std::size_t findOption(std::string_view line, std::string_view option, std::size_t limit) {
    // Example: in "-portal 5 -port 80", "-port" first matches at 0, but 'a' follows, so the word
    // goes on. The next match, at 10, has a blank before and after and is returned. "-port=80"
    // also matches, since '=' is not alphanumeric. Only the start must lie before `limit`.
    for (std::size_t pos = line.find(option); pos != std::string_view::npos && pos < limit;
         pos = line.find(option, pos + 1)) {
        const bool wordStart = pos == 0 || isBlank(line[pos - 1]);
        const std::size_t after = pos + option.size();
        const bool wordEnd = after >= line.size() || !std::isalnum(static_cast<unsigned char>(line[after]));
        if (wordStart && wordEnd) return pos;
    }
    return std::string_view::npos;
}

std::optional<std::string> valueAt(std::string_view line, std::size_t pos, std::size_t optionLength,
                                   bool toEnd) {
    if (pos == std::string_view::npos) return std::nullopt;
    const std::size_t start = pos + optionLength + 1;  // one separator after the option
    if (start >= line.size()) return std::nullopt;
    std::size_t end = line.size();
    if (!toEnd) {
        end = start;
        while (end < line.size() && !isBlank(line[end])) ++end;
    }
    if (end == start) return std::nullopt;
    return std::string(line.substr(start, end - start));
}

}  // namespace

CommandLine ParseCommandLine(std::string_view line) {
    CommandLine result;
    const std::size_t argPos = findOption(line, "-arg", line.size());
    // Whatever follows "-arg" is its value, not more options.
    const std::size_t limit = argPos == std::string_view::npos ? line.size() : argPos;
    result.ip = valueAt(line, findOption(line, "-ip", limit), 3, false);
    result.port = valueAt(line, findOption(line, "-port", limit), 5, false);
    result.gid = valueAt(line, findOption(line, "-gid", limit), 4, false);
    result.arg = valueAt(line, argPos, 4, true);
    return result;
}

// The arguments after the program name are joined with single blanks, so an argument holding
// blanks loses its boundaries. Null entries count as empty.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line.push_back(' ');
        line.append(argv[i] ? argv[i] : "");
    }
    return ParseCommandLine(line);
}

// A port or group that parses to 0 (including non-numeric text) leaves the stored value. The
// address and the query text are stored as given.
void ApplyCommandLine(Config& config, const CommandLine& line) {
    if (line.ip) config.SetText(cfg::ServerAddress, *line.ip);
    if (line.port) {
        const std::int32_t port = ParseConfigNumber(*line.port);
        if (port != 0) config.SetNumber(cfg::ServerPort, port);
    }
    if (line.gid) {
        const std::int32_t gid = ParseConfigNumber(*line.gid);
        if (gid != 0) config.SetNumber(cfg::_gi, gid);
    }
    if (line.arg) config.SetText(cfg::IniParam, *line.arg);
}

namespace {

// The raw value of an option found at `pos` (to the next blank, or to the end for "-arg").
std::string_view rawValue(std::string_view line, std::size_t pos, std::size_t optionLength, bool toEnd) {
    // Like valueAt, but an empty view stands for "no value".
    const std::size_t start = pos + optionLength + 1;
    if (start >= line.size()) return {};
    std::size_t end = line.size();
    if (!toEnd) {
        end = start;
        while (end < line.size() && !isBlank(line[end])) ++end;
    }
    return line.substr(start, end - start);
}

// A whole decimal number (an optional '-' when `negative`) within [low, high].
bool wholeNumber(std::string_view text, bool negative, long low, long high) {
    // At most six digits, so `long` cannot overflow. "-" alone and "" fail, "007" reads as 7, and
    // "-2" is rejected by a range of -1 to 9999.
    std::size_t i = negative && !text.empty() && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 6) return false;
    long value = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
        value = value * 10 + (text[j] - '0');
    }
    if (i == 1) value = -value;
    return value >= low && value <= high;
}

}  // namespace

// Returns the first problem found, checking -ip, -port, -gid and -page in that order and then
// -arg; empty when there is none. An empty value is caught before `good` runs, so front() always
// has a character. "-ip -port 80" fails because "-port" starts with '-'.
std::string CheckCommandLine(std::string_view line) {
    const std::size_t argPos = findOption(line, "-arg", line.size());
    const std::size_t limit = argPos == std::string_view::npos ? line.size() : argPos;
    struct Option {
        const char* name;
        const char* wants;  // what a good value is, for the message
        bool (*good)(std::string_view);
    };
    static const Option kOptions[] = {
        {"-ip", "a server address", [](std::string_view v) { return v.front() != '-'; }},
        {"-port", "a port number from 0 to 65535",
         [](std::string_view v) { return wholeNumber(v, false, 0, 65535); }},
        {"-gid", "a group number from -1 to 9999",
         [](std::string_view v) { return wholeNumber(v, true, -1, 9999); }},
        {"-page", "a cached page address (file://NAME)", [](std::string_view v) { return v.front() != '-'; }},
    };
    for (const Option& option : kOptions) {
        const std::size_t length = std::strlen(option.name);
        const std::size_t pos = findOption(line, option.name, limit);
        if (pos == std::string_view::npos) continue;
        const std::string_view value = rawValue(line, pos, length, false);
        if (value.empty()) return std::string("option ") + option.name + " needs " + option.wants;
        if (!option.good(value))
            return std::string("option ") + option.name + ": \"" + std::string(value) + "\" is not " +
                   option.wants;
    }
    if (argPos != std::string_view::npos && rawValue(line, argPos, 4, true).empty())
        return "option -arg needs the query text to add to the first request";
    return {};
}

std::string CommandLineUsage() {
    return "Usage: TovikBrowser [options]\n"
           "  -ip ADDRESS        page server address (kept in setting.dat)\n"
           "  -port NUMBER       page server port, 1 to 65535 (0 keeps the stored port)\n"
           "  -gid NUMBER        group number sent with every request, -1 to 9999 (0 keeps the stored one)\n"
           "  -page file://NAME  show the cached page Cache/NAME.hap instead of asking the server\n"
           "  -arg TEXT          query text added to the first request: the rest of the line\n"
           "  --trace FILE       append one JSON line per page, dialog, request and error to FILE\n"
           "  --help             show this text and exit\n"
           "Environment:\n"
           "  TOVIK_HOME         folder of setting.dat, the cache and the logs; libPerix.so is looked\n"
           "                     for there first, then beside the program\n";
}

// ---- RFID ----

std::uint32_t ApplyRfidConfig(std::string_view text, const RfidSysSet& sysSet) {
    // The text is split at commas into at most four parts, each with its leading blanks removed. A
    // fifth comma and all text after it stay in the fourth part, and ParseConfigNumber reads only
    // its leading digits, so "1,2,3,4,5" sends 4.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (parts.size() < 4) {
        const std::size_t comma = text.find(',', start);
        std::string_view part =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        while (!part.empty() && isBlank(part.front())) part.remove_prefix(1);
        parts.push_back(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    std::uint32_t result = 0;
    // Part i goes to setting i+2. The default "20,7,1,0" calls (2,20), (3,7), (4,1) and (5,0).
    // Empty parts are passed over: "20,,1,0" calls 2, 4 and 5.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() || !sysSet) continue;
        result = sysSet(static_cast<std::uint32_t>(i + 2),
                        static_cast<std::uint32_t>(ParseConfigNumber(parts[i])));
    }
    // With fewer than four parts, 4 is returned even though the parts present were applied.
    // Otherwise the last call's result is returned, or 0 when no call was made.
    return parts.size() < 4 ? 4 : result;
}

// ---- Timed request ----

namespace {

class SystemClock : public TimedRequestClock {
  public:
    std::time_t Now() override { return std::time(nullptr); }
    // True only when the whole time passed without `woken` turning true. The final check also
    // counts a wake that lands at the very end as a wake.
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t seconds,
                 const std::function<bool()>& woken) override {
        // In pieces of a day, so that far schedules cannot overflow the clock's arithmetic.
        while (seconds > 0) {
            const std::int64_t piece = std::min<std::int64_t>(seconds, 86400);
            if (cv.wait_for(lock, std::chrono::seconds(piece), woken)) return false;
            seconds -= piece;
        }
        return !woken();
    }
};

constexpr std::uint32_t kDueMessage = 0x1480;  // private to the relay object

// Gregorian leap years; `month` must be 1 to 12.
int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::shared_ptr<TimedRequestClock> SystemTimedRequestClock() {
    return std::make_shared<SystemClock>();
}

// A local time, with mktime settling daylight saving (tm_isdst -1) and rolling over out-of-range
// fields: 31 April becomes 1 May. Negative for a time already past. mktime's failure value of -1
// also gives a negative result.
std::int64_t SecondsUntil(std::time_t now, int year, int month, int day, int hour, int minute) {
    std::tm target{};
    target.tm_year = year - 1900;
    target.tm_mon = month - 1;
    target.tm_mday = day;
    target.tm_hour = hour;
    target.tm_min = minute;
    target.tm_isdst = -1;
    const std::time_t when = std::mktime(&target);
    return static_cast<std::int64_t>(when) - static_cast<std::int64_t>(now);
}

TimedRequest::TimedRequest(Config& config, TimedRequestHooks hooks, std::shared_ptr<TimedRequestClock> clock)
    : config_(config),
      hooks_(std::move(hooks)),
      clock_(std::move(clock)),
      relay_(std::make_unique<QObject>()) {
    // The relay object gets posted messages through this handler; only kDueMessage acts, passing
    // the generation it was posted with to Fire.
    platform::AttachMessageHandler(relay_.get(),
                                   [this](std::uint32_t msg, platform::WPARAM wParam, platform::LPARAM) {
                                       if (msg == kDueMessage) Fire(wParam);
                                       return platform::LRESULT{0};
                                   });
    worker_ = std::make_unique<platform::ParkedWorker>(
        [this](const std::function<bool()>& stopRequested) { Run(stopRequested); });
}

// stopping_ is set and the condition variable notified before the worker is stopped, so a Run
// still waiting returns at once rather than after its full time. The handler is detached only
// after the worker is gone.
TimedRequest::~TimedRequest() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    worker_->Stop();
    worker_.reset();
    platform::DetachMessageHandler(relay_.get());
}

// Only stores the schedule; nothing waits until ScheduleTimedRequest. A year of 0 (the day-only
// overload) means "this day of the month".
void TimedRequest::SetSchedule(const std::string& address, int year, int month, int day, int hour, int minute,
                               int extra) {
    std::lock_guard<std::mutex> lock(mutex_);
    schedule_ = Schedule{cut(address, Config::kTextLimit), year, month, day, hour, minute, extra};
}

void TimedRequest::SetSchedule(const std::string& address, int day, int hour, int minute, int extra) {
    SetSchedule(address, 0, 0, day, hour, minute, extra);
}

TimedRequest::Schedule TimedRequest::CurrentSchedule() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return schedule_;
}

// Caller holds mutex_. Example for a day-only schedule: on 31 January a day of 30 moves to
// February, and February's 28 or 29 days are too few, so it lands on 30 March. Today's day at an
// hour already past gives a negative count, which Run treats as never. A day outside 1 to 31 gives
// -1.
std::int64_t TimedRequest::SecondsToScheduleLocked() const {
    const std::time_t now = clock_->Now();
    if (schedule_.year != 0)
        return SecondsUntil(now, schedule_.year, schedule_.month, schedule_.day, schedule_.hour,
                            schedule_.minute);
    // A day of the month alone: the first date on or after today that has that day, so a
    // schedule made on the last day of a month for "tomorrow" lands in the next month.
    std::tm today{};
    localtime_r(&now, &today);
    int year = today.tm_year + 1900;
    int month = today.tm_mon + 1;
    if (schedule_.day < 1 || schedule_.day > 31) return -1;
    if (schedule_.day < today.tm_mday) {
        if (++month > 12) month = 1, ++year;
    }
    while (schedule_.day > daysInMonth(year, month)) {
        if (++month > 12) month = 1, ++year;
    }
    return SecondsUntil(now, year, month, schedule_.day, schedule_.hour, schedule_.minute);
}

// The count is taken now, once. The generation bump makes a running wait's predicate true, so that
// wait returns without firing, and Resume starts a fresh Run with the new count.
void TimedRequest::ScheduleTimedRequest() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seconds_ = SecondsToScheduleLocked();
        armed_ = true;
        ++generation_;
    }
    cv_.notify_all();  // a wait still running ends without acting; the new run takes over
    worker_->Resume();
}

// Disarms and voids any wait, or any due message already posted (Fire checks the generation). It
// then clears the stored schedule through the hook and empties AutoCommit.
void TimedRequest::CancelTimedRequest() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        ++generation_;
    }
    cv_.notify_all();
    if (hooks_.clearSchedule) hooks_.clearSchedule();
    config_.SetText(cfg::AutoCommit, std::string());
}

// Does nothing while unarmed. Otherwise the wait restarts with the count worked out again from the
// present time.
void TimedRequest::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!armed_) return;
        seconds_ = SecondsToScheduleLocked();
        ++generation_;
    }
    cv_.notify_all();
    worker_->Resume();
}

unsigned TimedRequest::CompletedRuns() const {
    return worker_->Runs();
}

// The mutex is held throughout; the condition variable releases it only while waiting. A Run whose
// generation has moved on before the end of its wait returns without disarming, because the newer
// Run owns the armed state.
void TimedRequest::Run(const std::function<bool()>& stopRequested) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!armed_ || stopping_ || stopRequested()) return;
    const std::uint64_t generation = generation_;
    const std::int64_t seconds = seconds_;
    // A time already past never fires.
    if (seconds < 0) {
        armed_ = false;
        return;
    }
    const bool timedOut =
        clock_->WaitFor(cv_, lock, seconds, [&] { return generation_ != generation || stopping_; });
    if (!timedOut || generation_ != generation || stopping_) return;
    armed_ = false;
    // An empty address disarms without posting anything.
    if (schedule_.address.empty()) return;
    dueAddress_ = schedule_.address;
    dueGeneration_ = generation;
    // The lock is released before posting, so the message is sent without holding mutex_.
    lock.unlock();
    platform::PostMessage(relay_.get(), kDueMessage, static_cast<platform::WPARAM>(generation));
}

// Runs on the relay object's thread. The swap empties dueAddress_, so a second delivery for the
// same generation finds nothing to do. The power key is enabled before navigating.
void TimedRequest::Fire(std::uint64_t generation) {
    std::string address;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cancelled or replaced between the worker's post and now.
        if (generation != dueGeneration_ || generation != generation_) return;
        address.swap(dueAddress_);
    }
    if (address.empty()) return;
    if (hooks_.enablePowerKey) hooks_.enablePowerKey();
    if (hooks_.navigate) hooks_.navigate(address);
}

// ---- Memory and timing readings ----

bool ReadSystemMemory(MemoryStatus* status) {
    // Values are read as kB and stored as bytes (×1024), with the rest of each line skipped. Both
    // keys must be found for success; a missing key leaves its field in `status` as it was.
    std::ifstream in("/proc/meminfo");
    if (!in) return false;
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    bool haveTotal = false, haveAvailable = false;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemTotal:") {
            status->totalBytes = value * 1024;
            haveTotal = true;
        } else if (key == "MemAvailable:") {
            status->availableBytes = value * 1024;
            haveAvailable = true;
        }
    }
    return haveTotal && haveAvailable;
}

// An empty tick source falls back to platform::TickCount.
MemoryReadings::MemoryReadings(const Config& config, MemorySource memory, TickSource tick)
    : config_(config),
      memory_(std::move(memory)),
      tick_(tick ? std::move(tick) : TickSource(platform::TickCount)) {}

// Only when Debug_Mode is 2. The switch timestamps are taken even when the memory read fails, and
// unsigned subtraction keeps switchMs right across a tick wrap. Example: 4,096,000 KiB in total
// with 1,024,000 available gives 3,072,000 used and 75.00%. Available is capped at the total so
// that the used figure cannot underflow. diffKb is measured from the last kStartup reading and
// stays 0 until there is one.
void MemoryReadings::TakeMemoryReading(unsigned points) {
    if (config_.Number(cfg::Debug_Mode) != 2) return;
    const std::uint32_t now = tick_();
    MemoryStatus status;
    const bool read = memory_ && memory_(&status) && status.totalBytes > 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (points & kSwitchStart) switchStart_ = now;
    if (points & kSwitchEnd) last_.switchMs = now - switchStart_;
    if (!read) return;
    last_.totalKb = status.totalBytes / 1024;
    const std::uint64_t available = std::min(status.availableBytes, status.totalBytes);
    last_.usedKb = (status.totalBytes - available) / 1024;
    last_.usedPercent =
        100.0 * static_cast<double>(status.totalBytes - available) / static_cast<double>(status.totalBytes);
    if (points & kStartup) {
        startupUsedKb_ = last_.usedKb;
        haveStartup_ = true;
    }
    last_.diffKb = haveStartup_
                       ? static_cast<std::int64_t>(last_.usedKb) - static_cast<std::int64_t>(startupUsedKb_)
                       : 0;
}

MemoryReadings::Reading MemoryReadings::Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

// Example: "4096000K(75.00%),3072000K,1200K,35ms" gives total, used percent, used, growth since
// start-up, and the last switch time.
std::string MemoryReadings::Text() const {
    const Reading r = Last();
    char text[128];
    std::snprintf(text, sizeof text, "%uK(%.2f%%),%dK,%dK,%dms", static_cast<unsigned>(r.totalKb),
                  r.usedPercent, static_cast<int>(r.usedKb), static_cast<int>(r.diffKb),
                  static_cast<int>(r.switchMs));
    return text;
}
