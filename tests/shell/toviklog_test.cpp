/*
 * Tests the fixed-size activity log in two ways: the record formatter on its own, and ActivityLog
 * instances built in a fresh temporary folder. Each instance gets a configuration file and
 * callback sources whose answers the tests steer through fixture fields. Every record is
 * kRecordSize bytes. A day's file is named after month, day and device identifier, and it grows by
 * appending until the next record would pass kFileLimit. After that it overwrites from a ring
 * position kept in the configuration as LogOffset. The tests also cover script-set fields,
 * password masking, the installed log, the flag file and removal of old day files.
 */
#include "shell/toviklog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tovikconfig.h"

namespace fs = std::filesystem;

namespace {

// Pins the process time zone to UTC with no daylight saving before any test runs, so Local() and
// the dates the log derives from now_ agree on every machine.
const bool kFixedZone = [] {
    setenv("TZ", "UTC0", 1);
    tzset();
    return true;
}();

constexpr std::int64_t kRecord = ActivityLog::kRecordSize;
constexpr std::int64_t kLimit = ActivityLog::kFileLimit;
constexpr std::int64_t kFullFile = (kLimit / kRecord) * kRecord;  // the most whole records that fit

// Builds a calendar time in the fixed zone. A tm_isdst of -1 lets mktime decide daylight saving,
// which never applies under UTC0, so Local(2024, 3, 5, 10, 20, 30) is exactly 10:20:30 on 5 March.
std::time_t Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns up to size bytes from offset. gcount trims the result, so a read that runs past the end
// yields fewer bytes, and none when offset lies beyond the file.
std::string ReadAt(const std::string& path, std::int64_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Gives -1 instead of throwing when the file is missing, which the tests use to check that nothing
// was written.
std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// A file of `size` bytes (sparse, so large ones cost nothing).
void MakeFile(const std::string& path, std::int64_t size) {
    // ftruncate fills the new file with zero bytes. On failure the ASSERT macros return only from
    // this helper, so the calling test goes on without the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Builds the record expected for a line that already ends in its own newline. Spaces fill it up to
// kRecordSize - 1 bytes and a final newline closes it, so a record holds two newlines. The line
// must be shorter than a record.
std::string Padded(const std::string& line) {
    std::string record = line;
    record.resize(kRecord - 1, ' ');
    return record + "\n";
}

// Gives each test its own temporary folder and configuration, with Logout set to 2, which turns
// logging on. The fields below decide what the sources return.
class LogTest : public ::testing::Test {
  protected:
    LogTest() {
        std::string pattern = (fs::temp_directory_path() / "toviklog.XXXXXX").string();
        folder_ = std::string(mkdtemp(pattern.data())) + "/";
        config_ = std::make_unique<Config>(folder_ + "setting.dat");
        config_->SetNumber(cfg::Logout, 2);
    }
    ~LogTest() override { fs::remove_all(folder_); }

    // The callbacks read the fixture fields at each call, so a test can change now_, id_, idWorks_
    // or passwordFocused_ between events. The fixed request index 7 and tick 123456 show up in
    // records as 7 and 3456.
    ActivityLogSources Sources() {
        ActivityLogSources sources;
        sources.uniqueId = [this](std::string* id) {
            if (!idWorks_) return false;
            *id = id_;
            return true;
        };
        sources.requestIndex = [] { return 7u; };
        sources.passwordFocused = [this] { return passwordFocused_; };
        sources.now = [this] { return now_; };
        sources.tickCount = [] { return 123456u; };
        return sources;
    }
    // Creates the log on first use, after the test has adjusted the configuration. log_.reset()
    // makes the next call build a new log that rereads its settings.
    ActivityLog& Log() {
        if (!log_) log_ = std::make_unique<ActivityLog>(*config_, folder_, Sources());
        return *log_;
    }
    // The file for the default now_ (5 March, so 0305) and identifier TERM01.
    std::string Today() const { return folder_ + "0305_TERM01.LOG"; }
    // The last record of the file, which is the newest one only while the log is still appending.
    std::string LastRecord(const std::string& path) { return ReadAt(path, SizeOf(path) - kRecord, kRecord); }

    std::string folder_;
    std::unique_ptr<Config> config_;
    std::unique_ptr<ActivityLog> log_;
    std::time_t now_ = Local(2024, 3, 5, 10, 20, 30);
    std::string id_ = "TERM01";
    bool idWorks_ = true;
    bool passwordFocused_ = false;
};

}  // namespace

// Tests FormatLogRecord alone, with 9 passed as the request index. The tick is printed as four
// digits modulo 10000, so 42 gives 0042 and 123456789 gives 6789.
TEST(LogRecord, AlwaysOneFixedSizeLine) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 8;
    t.tm_sec = 7;
    const std::string twenty5 = "abcdefghijklmnopqrstuvwxy";
    const struct {
        const char* name;
        std::string terminal, page, event, text, text2;
        std::uint32_t tick;
        std::string line;  // what comes before the padding; the record is cut to its size
    } cases[] = {
        {"plain", "T1", "main.hap", "BU_TOUCH", "", "OK", 42,
         "20240305,090807,0042,T1,9,main.hap,BU_TOUCH,,OK\n"},
        {"tick modulo 10000", "T1", "p", "e", "a", "b", 123456789, "20240305,090807,6789,T1,9,p,e,a,b\n"},
        {"fields cut to 20 bytes", "T1", twenty5, twenty5, twenty5, twenty5, 0,
         "20240305,090807,0000,T1,9,abcdefghijklmnopqrst,abcdefghijklmnopqrst,abcdefghijklmnopqrst,"
         "abcdefghijklmnopqrst\n"},
        {"line breaks in texts", "T1", "p", "e", "a\nb", "c\rd", 0,
         "20240305,090807,0000,T1,9,p,e,a b,c d\n"},
        {"text ends at a NUL", "T1", "p", "e", std::string("ab\0cd", 5), "", 0,
         "20240305,090807,0000,T1,9,p,e,ab,\n"},
        {"line longer than the record", std::string(40, 'T'), twenty5, twenty5, twenty5, twenty5, 0,
         "20240305,090807,0000," + std::string(32, 'T') +
             ",9,abcdefghijklmnopqrst,abcdefghijklmnopqrst,abcdefghijklmnopqrst,abcdefghijklmnopqrst\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record =
            FormatLogRecord(t, c.tick, c.terminal, 9, c.page, c.event, c.text, c.text2);
        ASSERT_EQ(record.size(), ActivityLog::kRecordSize);
        EXPECT_EQ(record.back(), '\n');
        // The first newline ends the line, so a line of N bytes puts it at N - 1. An overlong line
        // loses its own newline, and the record's last byte becomes the first newline.
        EXPECT_EQ(record.find('\n'), std::min<std::size_t>(c.line.size() - 1, kRecord - 1));
        // A short line is space-padded. A long one is cut to kRecordSize - 1 bytes before the
        // closing newline, as in the case where a 40-byte terminal becomes 32 bytes and the other
        // fields keep 20.
        if (c.line.size() < static_cast<std::size_t>(kRecord))
            EXPECT_EQ(record, Padded(c.line));
        else
            EXPECT_EQ(record, c.line.substr(0, kRecord - 1) + "\n");
    }
}

// Two events become two records in today's file, which is created with mode 0600. A later date
// switches to a new file and leaves the old one as it was.
TEST_F(LogTest, WritesTheDaysFile) {
    Log().LogEvent("main.hap", "TovikON");
    Log().LogEvent("main.hap", "BU_TOUCH", "", "OK");
    ASSERT_EQ(SizeOf(Today()), 2 * kRecord);
    EXPECT_EQ(LastRecord(Today()), Padded("20240305,102030,3456,TERM01,7,main.hap,BU_TOUCH,,OK\n"));
    struct stat info {};
    ASSERT_EQ(stat(Today().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new day, a new file.
    now_ = Local(2024, 3, 6, 0, 0, 1);
    // 0:00:01 on 6 March already counts as the new day.
    Log().LogEvent("main.hap", "send");
    EXPECT_EQ(SizeOf(folder_ + "0306_TERM01.LOG"), kRecord);
    EXPECT_EQ(SizeOf(Today()), 2 * kRecord);
}

// Logout 2 turns logging on and 1 turns it off. The value is read when the log is built or reset,
// not at each event.
TEST_F(LogTest, OffUnlessLogoutWasTwoAtSetUp) {
    config_->SetNumber(cfg::Logout, 1);
    Log().LogEvent("p", "TovikON");
    EXPECT_EQ(SizeOf(Today()), -1);

    // A change of Logout counts once the log is reset (as the setting control does).
    config_->SetNumber(cfg::Logout, 2);
    Log().LogEvent("p", "Key_Push", "a");
    EXPECT_EQ(SizeOf(Today()), -1);
    Log().ResetLog();
    Log().LogEvent("p", "Key_Push", "a");
    EXPECT_EQ(SizeOf(Today()), kRecord);

    config_->SetNumber(cfg::Logout, 1);
    // Turning logging off again with a reset stops further records, while the existing file stays.
    Log().ResetLog();
    Log().LogEvent("p", "Key_Push", "b");
    EXPECT_EQ(SizeOf(Today()), kRecord);
}

// With an empty folder nothing is written. The checks look in the working directory, since names
// joined to an empty folder are relative.
TEST_F(LogTest, NoFolderNoFile) {
    ActivityLog log(*config_, "", Sources());
    log.LogEvent("p", "TovikON");
    log.WriteLogFlagFile("1");
    log.RemoveOldLogs();
    EXPECT_FALSE(fs::exists("0305_TERM01.LOG"));
    EXPECT_FALSE(fs::exists(ActivityLog::kFlagFileName));
}

// SetLogField returns 0 for indices 1 and 5 and 1 for index 3. A set field replaces the terminal
// (2), page (3) or event (4) column, and an empty value clears it so the caller's value is used
// again.
TEST_F(LogTest, ScriptFieldsReplaceTerminalPageAndEvent) {
    EXPECT_EQ(Log().SetLogField(1, "x"), 0);
    EXPECT_EQ(Log().SetLogField(5, "x"), 0);
    EXPECT_FALSE(Log().GetLogField(1));
    EXPECT_FALSE(Log().GetLogField(3));

    EXPECT_EQ(Log().SetLogField(3, "ABC"), 1);
    EXPECT_EQ(Log().GetLogField(3), std::optional<std::string>("ABC"));
    Log().LogEvent("main.hap", "Key_Push", "a");
    EXPECT_EQ(LastRecord(Today()), Padded("20240305,102030,3456,TERM01,7,ABC,Key_Push,a,\n"));

    EXPECT_EQ(Log().SetLogField(3, ""), 1);
    EXPECT_FALSE(Log().GetLogField(3));
    Log().SetLogField(4, "EVT");
    Log().LogEvent("main.hap", "Key_Push", "b");
    EXPECT_EQ(LastRecord(Today()), Padded("20240305,102030,3456,TERM01,7,main.hap,EVT,b,\n"));

    // A terminal field goes into the record but not into the file name; it is cut to 31 bytes.
    Log().SetLogField(2, std::string(40, 'Z'));
    // A 40-byte value is stored cut to kFieldLimit bytes. The file name still uses the device
    // identifier, so Today() reaches three records.
    EXPECT_EQ(Log().GetLogField(2)->size(), ActivityLog::kFieldLimit);
    Log().LogEvent("main.hap", "x");
    EXPECT_EQ(SizeOf(Today()), 3 * kRecord);
    EXPECT_NE(LastRecord(Today()).find(",3456," + std::string(31, 'Z') + ",7,"), std::string::npos);
}

// LogActivity writes only through the installed log. The log uninstalls itself when destroyed,
// after which calls do nothing.
TEST_F(LogTest, InstalledLog) {
    LogActivity("p", "before");  // no log yet: nothing happens
    {
        ActivityLog log(*config_, folder_, Sources());
        ActivityLog::Install(&log);
        LogActivity("p", "send");
        EXPECT_EQ(SizeOf(Today()), kRecord);
    }
    EXPECT_EQ(ActivityLog::Installed(), nullptr);
    LogActivity("p", "after");
    EXPECT_EQ(SizeOf(Today()), kRecord);
}

// The event save is dropped whether it comes from the caller or from a script-set event field.
// Clearing that field lets events through again.
TEST_F(LogTest, SaveIsNeverWritten) {
    Log().LogEvent("p", "TovikOFF");
    Log().LogEvent("p", "save");
    EXPECT_EQ(SizeOf(Today()), kRecord);

    // A script that sets the event field to "save" silences the log.
    Log().SetLogField(4, "save");
    Log().LogEvent("p", "Key_Push", "a");
    Log().LogEvent("p", "send");
    EXPECT_EQ(SizeOf(Today()), kRecord);
    Log().SetLogField(4, "");
    Log().LogEvent("p", "send");
    EXPECT_EQ(SizeOf(Today()), 2 * kRecord);
}

// IN_param while the password field is focused, or BU_param marked secret, masks text2. Key_Push
// and Key_Release while focused, and SC_ENTER marked secret, mask text. An empty value stays
// empty, and TO_param is not masked even when focused.
TEST_F(LogTest, PasswordValuesAreMasked) {
    const struct {
        const char* event;
        const char* text;
        const char* text2;
        bool focused, secret;
        const char* logged;  // text,text2
    } cases[] = {
        {"IN_param", "pin", "1234", true, false, "pin,****"},
        {"BU_param", "pin", "1234", false, true, "pin,****"},
        {"BU_param", "pin", "1234", false, false, "pin,1234"},
        {"Key_Push", "7", "", true, false, "****,"},
        {"Key_Release", "7", "", true, false, "****,"},
        {"SC_ENTER", "4901234567894", "", false, true, "****,"},
        {"IN_param", "pin", "", true, false, "pin,"},
        {"TO_param", "check", "Yes", true, false, "check,Yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.focused ? " focused" : "") + (c.secret ? " secret" : ""));
        passwordFocused_ = c.focused;
        // The focus callback is asked at each event, so each case can set its own focus.
        Log().LogEvent("p", c.event, c.text, c.text2, c.secret);
        EXPECT_EQ(LastRecord(Today()),
                  Padded(std::string("20240305,102030,3456,TERM01,7,p,") + c.event + "," + c.logged + "\n"));
    }
}

// A failed identifier call reuses TERM01, so event b still goes to 0305_TERM01.LOG. Slashes in an
// identifier become underscores, giving 0305_.._x_y.LOG inside the folder.
TEST_F(LogTest, DeviceIdentifier) {
    // A failed call keeps the identifier of the last good one.
    Log().LogEvent("p", "a");
    idWorks_ = false;
    id_ = "OTHER";
    Log().LogEvent("p", "b");
    EXPECT_EQ(SizeOf(Today()), 2 * kRecord);

    // An identifier that looks like a path stays one file name in the folder.
    idWorks_ = true;
    id_ = "../x/y";
    Log().LogEvent("p", "c");
    EXPECT_EQ(SizeOf(folder_ + "0305_.._x_y.LOG"), kRecord);
}

TEST_F(LogTest, FullFileOverwritesTheRingWithoutStraddling) {
    // Two records short of full: they are appended, the third goes to the ring.
    MakeFile(Today(), kFullFile - 2 * kRecord);
    // e0 and e1 fill the last two slots. One more record would pass the limit, so e2 goes to
    // offset 0 and LogOffset stores kRecord as the next slot.
    for (int i = 0; i < 3; ++i) Log().LogEvent("p", "e" + std::to_string(i));
    EXPECT_EQ(SizeOf(Today()), kFullFile);
    EXPECT_EQ(ReadAt(Today(), kFullFile - kRecord, kRecord),
              Padded("20240305,102030,3456,TERM01,7,p,e1,,\n"));
    EXPECT_EQ(ReadAt(Today(), 0, kRecord), Padded("20240305,102030,3456,TERM01,7,p,e2,,\n"));
    EXPECT_EQ(config_->Number(cfg::LogOffset), kRecord);

    // The ring continues from the stored position, putting e3 at kRecord with the next slot at 2 *
    // kRecord, and the file never grows.
    Log().LogEvent("p", "e3");
    EXPECT_EQ(ReadAt(Today(), kRecord, kRecord), Padded("20240305,102030,3456,TERM01,7,p,e3,,\n"));
    EXPECT_EQ(config_->Number(cfg::LogOffset), 2 * kRecord);
    EXPECT_EQ(SizeOf(Today()), kFullFile);
}

// Checks how the stored LogOffset is read when a run starts. The last slot is used and then wraps
// to 0. A file of kLimit - kRecord + 1 bytes has no room for another record, so the ring starts at
// 0. An offset of 256, off the record grid, is written at 254. Offsets at or past the limit, and
// negative ones, restart at 0.
TEST_F(LogTest, RingPositionFromTheConfiguration) {
    const struct {
        const char* name;
        std::int64_t fileSize;
        std::int32_t stored;
        std::int64_t writtenAt;
        std::int32_t next;
    } cases[] = {
        {"last slot wraps", kFullFile, static_cast<std::int32_t>(kFullFile - kRecord), kFullFile - kRecord,
         0},
        {"one byte short of room", kLimit - kRecord + 1, 0, 0, static_cast<std::int32_t>(kRecord)},
        {"older step of 128", kFullFile, 256, 254, 254 + static_cast<std::int32_t>(kRecord)},
        {"past the limit", kFullFile, static_cast<std::int32_t>(kLimit), 0,
         static_cast<std::int32_t>(kRecord)},
        {"negative", kFullFile, -5, 0, static_cast<std::int32_t>(kRecord)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.reset();  // the position is read at the first event of a run
        config_->SetNumber(cfg::LogOffset, c.stored);
        MakeFile(Today(), c.fileSize);
        Log().LogEvent("p", "ring");
        // A ring write inside the file leaves its size unchanged, and no case may grow it past
        // kLimit.
        EXPECT_EQ(SizeOf(Today()), std::max(c.fileSize, c.writtenAt + kRecord));
        EXPECT_LE(SizeOf(Today()), kLimit);
        EXPECT_EQ(ReadAt(Today(), c.writtenAt, kRecord), Padded("20240305,102030,3456,TERM01,7,p,ring,,\n"));
        EXPECT_EQ(config_->Number(cfg::LogOffset), c.next);
    }
}

// Two writers share one log near the end of the file while a third thread toggles the page field.
// The 100 free slots take 100 appends and the other 700 records go to the ring from 0, so
// LogOffset ends at 700 * kRecord.
TEST_F(LogTest, TwoThreadsLeaveWholeRecords) {
    constexpr int kEach = 400;
    // Close to full, so that both appending and the ring are raced over.
    MakeFile(Today(), kFullFile - 100 * kRecord);
    auto writer = [this](const char* event) {
        for (int i = 0; i < kEach; ++i) Log().LogEvent("page", event, std::to_string(i), "x");
    };
    // Creates the log before the threads start, since the lazy creation in Log() would otherwise
    // race on log_.
    Log();
    std::thread a(writer, "send");
    std::thread b(writer, "receive");
    std::thread fields([this] {
        for (int i = 0; i < kEach; ++i) Log().SetLogField(3, i % 2 ? "P" : "");
    });
    a.join();
    b.join();
    fields.join();
    EXPECT_EQ(SizeOf(Today()), kFullFile);
    EXPECT_EQ(config_->Number(cfg::LogOffset), (2 * kEach - 100) * kRecord);
    // Every slot that was written holds one whole record.
    const std::string tail = ReadAt(Today(), kFullFile - 100 * kRecord, 100 * kRecord);
    const std::string head = ReadAt(Today(), 0, (2 * kEach - 100) * kRecord);
    // Each slot must start with the date and end with a newline; interleaved writes would break
    // one of these.
    for (const std::string* part : {&tail, &head}) {
        for (std::size_t at = 0; at < part->size(); at += kRecord) {
            ASSERT_EQ(part->compare(at, 9, "20240305,"), 0) << at;
            ASSERT_EQ((*part)[at + kRecord - 1], '\n') << at;
        }
    }
}

// The flag file holds exactly the given text, even an empty one. Writing it resets the log, and it
// is written even with Logout at 1.
TEST_F(LogTest, FlagFile) {
    const std::string flag = folder_ + ActivityLog::kFlagFileName;
    Log().SetLogField(3, "ABC");
    Log().WriteLogFlagFile("2");
    EXPECT_EQ(ReadAll(flag), "2");
    EXPECT_FALSE(Log().GetLogField(3)) << "writing the flag file resets the log";
    Log().WriteLogFlagFile("");
    EXPECT_TRUE(fs::exists(flag));
    EXPECT_EQ(ReadAll(flag), "");

    config_->SetNumber(cfg::Logout, 1);
    Log().WriteLogFlagFile("type 3");
    EXPECT_EQ(ReadAll(flag), "type 3");
}

TEST_F(LogTest, RemoveOldLogsKeepsTodayAndYesterday) {
    const struct {
        std::time_t now;
        const char* name;
        bool kept;
    } cases[] = {
        {Local(2024, 1, 1), "0101_x.log", true},  {Local(2024, 1, 2), "0101_x.log", true},
        {Local(2024, 1, 3), "0101_x.log", false}, {Local(2024, 1, 1), "1231_x.LOG", true},
        {Local(2024, 1, 1), "1230_x.LOG", false}, {Local(2024, 3, 1), "0229_x.LOG", true},
        {Local(2024, 1, 1), "0102_x.log", false}, {Local(2024, 1, 1), "Tovik1.log", true},
        {Local(2024, 1, 1), "Tovik2.log", true},  {Local(2024, 1, 1), "tovik1.log", false},
        {Local(2024, 1, 1), "x.Log", false},      {Local(2024, 1, 1), "01.log", false},
        {Local(2024, 1, 1), "notes.txt", true},   {Local(2024, 1, 1), "1230_x.LOG.bak", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now_ = c.now;
        const std::string path = folder_ + c.name;
        // Creates a one-byte file. Each case runs alone and removes its file afterwards.
        std::ofstream(path) << "x";
        Log().RemoveOldLogs();
        EXPECT_EQ(fs::exists(path), c.kept);
        fs::remove(path);
    }

    // Folders are left alone, whatever their name.
    fs::create_directory(folder_ + "1230_dir.log");
    Log().RemoveOldLogs();
    EXPECT_TRUE(fs::exists(folder_ + "1230_dir.log"));
    // With logging off, old files still go.
    config_->SetNumber(cfg::Logout, 1);
    // Rebuilt so that Logout 1 is read; removal still runs.
    log_.reset();
    std::ofstream(folder_ + "1229_x.LOG") << "x";
    Log().RemoveOldLogs();
    EXPECT_FALSE(fs::exists(folder_ + "1229_x.LOG"));
}
