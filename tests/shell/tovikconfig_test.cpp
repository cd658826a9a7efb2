/*
 * Checks the settings table behind Config and the helpers built on it. It covers name and index
 * lookup, defaults, typed and clipped setters, and number parsing; the binary record file as it is
 * loaded, damaged, saved, left out and compared byte for byte with a golden file; command-line
 * options; and the RFID parts string. It also covers the timed-request worker, driven by a fake
 * clock and hooks that record what fires, and the memory readings. Each test works in its own
 * temporary folder, records are built by hand with Record, and local time is pinned to UTC before
 * any test runs, so dates mean the same on every machine.
 */
#include "shell/tovikconfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"

namespace fs = std::filesystem;

namespace {

// Local time is fixed so that dates in the tests mean the same everywhere.
const bool kFixedZone = [] {
    // Runs during static initialisation, before any test, so mktime in Local and the timed
    // request's date arithmetic both see UTC without daylight saving.
    setenv("TZ", "UTC0", 1);
    tzset();
    return true;
}();

class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in place, which is why the pattern's own writable buffer is
        // passed.
        std::string pattern = (fs::temp_directory_path() / "tovikconfig.XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // Removes the whole tree, including any file a test left in it.
    ~TempDir() { fs::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Raw bytes; a file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // The temporary stream truncates the file and closes it at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One record of the settings file, built by hand from its layout.
std::string Record(const std::string& name, const std::string& value, char start = 0x02, char end = 0x03) {
    // Layout: a start byte (0x02 by default), the name padded with NULs to 48 bytes, a two-byte
    // big-endian value length, the value, and an end byte (0x03 by default). Record("ServerPort",
    // "7000") is 1 + 48 + 2 + 4 + 1 = 56 bytes, with length bytes 0x00 and 0x04. A 48-character
    // name gets no padding, and so no terminator.
    std::string r(1, start);
    r += name;
    r.append(48 - name.size(), '\0');
    r.push_back(static_cast<char>(value.size() >> 8));
    r.push_back(static_cast<char>(value.size() & 0xFF));
    return r + value + std::string(1, end);
}

std::time_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // −1 lets mktime decide daylight saving; under the fixed UTC zone there is none. Out-of-range
    // fields are normalised by mktime.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

// ---- The table ----

TEST(ConfigTable, NamesAndNumbersAgree) {
    EXPECT_EQ(Config::IndexOf("ServerAddress"), cfg::ServerAddress);
    EXPECT_EQ(Config::IndexOf("IgnoreUPC-A"), cfg::IgnoreUPC_A);
    EXPECT_EQ(Config::IndexOf("taskbar.title"), cfg::taskbar_title);
    EXPECT_EQ(Config::IndexOf("COMM_TVS_1"), cfg::COMM_TVS_1);
    EXPECT_EQ(Config::IndexOf("COMM_TVS_20"), cfg::COMM_TVS_20);
    EXPECT_EQ(Config::IndexOf("Rfid.channel"), 107);
    EXPECT_EQ(Config::IndexOf("CameraIndex"), 123);
    // Lookup is exact and case-sensitive; names with dots or dashes map to enum names with
    // underscores.
    EXPECT_EQ(Config::IndexOf("serveraddress"), -1);
    EXPECT_EQ(Config::IndexOf(""), -1);
    // Every index maps to a name, and that name maps back to the same index.
    for (int i = 0; i < cfg::kKeyCount; ++i) EXPECT_EQ(Config::IndexOf(Config::KeyInfo(i).name), i);
}

TEST(ConfigTable, DefaultsAndTypes) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    EXPECT_EQ(config.Number(cfg::ServerPort), 6667);
    EXPECT_EQ(config.Number(cfg::_gi), -1);
    EXPECT_EQ(config.Number(cfg::Rfid_channel), 0x1C10410);
    EXPECT_EQ(config.Text(cfg::Rfid_config), "20,7,1,0");
    EXPECT_EQ(config.Number(cfg::TaskBar_InterTime), 10);
    EXPECT_EQ(config.Number(cfg::Display_File_Style), 1);
    EXPECT_EQ(config.Text(cfg::ServerAddress), "");
    // A value still at its default is not marked changed.
    EXPECT_FALSE(config.Item(cfg::ServerPort).changed);
    EXPECT_FALSE(config.IsSet(cfg::ServerAddress));

    // By name, as the page engine and scripts see it.
    EXPECT_EQ(config.Value("ServerPort"), "6667");
    EXPECT_EQ(config.Value("NoSuchKey"), kInvalidValue);
    // A text given by name to a number key is parsed by its leading digits, following the
    // ParseConfigNumber rules: "7000x" becomes 7000. Writes to an unknown name are dropped.
    config.SetValue("ServerPort", "7000x");
    EXPECT_EQ(config.Number(cfg::ServerPort), 7000);
    config.SetValue("_ui", "10.0.0.1");
    EXPECT_EQ(config.Text(cfg::_ui), "10.0.0.1");
    config.SetValue("NoSuchKey", "1");
    EXPECT_EQ(config.Value("NoSuchKey"), kInvalidValue);

    // Setting the invalid-value sentinel leaves the key unset.
    config.SetText(cfg::Font_Name, kInvalidValue);
    EXPECT_FALSE(config.IsSet(cfg::Font_Name));
}

TEST(ConfigTable, SettersCheckTypeAndLimits) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    // Setters refuse a value of the wrong type and any index outside 0 to kKeyCount − 1, and they
    // leave the stored value untouched.
    EXPECT_FALSE(config.SetText(cfg::ServerPort, "1"));
    EXPECT_FALSE(config.SetNumber(cfg::ServerAddress, 1));
    EXPECT_FALSE(config.SetNumber(-1, 1));
    EXPECT_FALSE(config.SetText(cfg::kKeyCount, "x"));
    EXPECT_EQ(config.Number(cfg::ServerPort), 6667);

    EXPECT_TRUE(config.SetText(cfg::ScriptFile, std::string(5000, 'a')));
    // Text is clipped to kTextLimit rather than refused.
    EXPECT_EQ(config.Text(cfg::ScriptFile).size(), Config::kTextLimit);

    const std::string second(20, '9');
    EXPECT_TRUE(config.SetText(cfg::AutoPowerOff, "0", &second));
    // The second value is clipped to 16 characters.
    EXPECT_EQ(config.Second(cfg::AutoPowerOff), std::string(16, '9'));
    EXPECT_TRUE(config.Item(cfg::AutoPowerOff).changed);
}

TEST(ConfigTable, ConnectionChangedByServerKeysOnly) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    config.SetNumber(cfg::GUIMode, 1);
    config.SetText(cfg::_ui, "x");
    // Other keys never raise the flag. Each of the three server keys raises it once, and taking it
    // clears it.
    EXPECT_FALSE(config.TakeConnectionChanged());
    for (int key : {cfg::ServerAddress, cfg::ServerPort, cfg::_gi}) {
        if (config.IsNumber(key))
            config.SetNumber(key, 5);
        else
            config.SetText(key, "host");
        EXPECT_TRUE(config.TakeConnectionChanged()) << key;
        EXPECT_FALSE(config.TakeConnectionChanged()) << key;
    }
}

TEST(ConfigTable, NumberTexts) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"  42", 42},
        {"-5", -5},
        {"+7", 7},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"0x10", 0},
        {"3 4", 3},
    };
    // Leading spaces are skipped, one sign is allowed, and decimal digits are read up to the first
    // other character. Results saturate at the int32 limits. "0x10" gives 0 because reading stops
    // at the x.
    for (const auto& c : cases) EXPECT_EQ(ParseConfigNumber(c.text), c.value) << c.text;
}

// ---- Loading ----

TEST(ConfigLoad, DamagedAndOddFiles) {
    // Loading recovers as follows. An unknown key is skipped by its length, even when its end byte
    // is wrong. A bad start or end byte on a known key stops loading: records before it are kept,
    // that key and the later ones stay at their defaults (GUIMode stays 2 instead of 5). A record
    // cut short leaves its key at the default.
    const std::string address = Record("ServerAddress", "srv");
    const std::string port = Record("ServerPort", "7000");
    const std::string mode = Record("GUIMode", "5");
    // Exactly 48 characters, so Record adds no padding.
    const std::string longName(48, 'N');  // fills the name field without a terminator
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::pair<int, std::string>> expect;  // key → value by name
    } cases[] = {
        {"empty file", "", {{cfg::ServerAddress, ""}, {cfg::ServerPort, "6667"}}},
        {"unknown key in the middle",
         address + Record("NoSuchKey", "zzz") + port,
         {{cfg::ServerAddress, "srv"}, {cfg::ServerPort, "7000"}}},
        {"unknown key with a bad end byte is passed over",
         address + Record("NoSuchKey", "zzz", 0x02, 0x07) + port,
         {{cfg::ServerAddress, "srv"}, {cfg::ServerPort, "7000"}}},
        {"name without terminator is unknown", Record(longName, "x") + port, {{cfg::ServerPort, "7000"}}},
        {"bad end byte stops loading",
         address + Record("ServerPort", "7000", 0x02, 0x04) + mode,
         {{cfg::ServerAddress, "srv"}, {cfg::ServerPort, "6667"}, {cfg::GUIMode, "2"}}},
        {"bad start byte stops loading",
         address + Record("ServerPort", "7000", 0x05) + mode,
         {{cfg::ServerAddress, "srv"}, {cfg::ServerPort, "6667"}, {cfg::GUIMode, "2"}}},
        {"short header",
         address + port.substr(0, 30),
         {{cfg::ServerAddress, "srv"}, {cfg::ServerPort, "6667"}}},
        {"value shorter than its length",
         address + port.substr(0, port.size() - 3),
         {{cfg::ServerAddress, "srv"}, {cfg::ServerPort, "6667"}}},
        {"missing end byte", address + port.substr(0, port.size() - 1), {{cfg::ServerPort, "6667"}}},
        {"unknown key cut short at the end",
         address + Record("NoSuchKey", "zzzz").substr(0, 53),
         {{cfg::ServerAddress, "srv"}}},
        {"value longer than the limit",
         Record("Font_Name", std::string(5000, 'f')) + port,
         {{cfg::Font_Name, std::string(4096, 'f')}, {cfg::ServerPort, "7000"}}},
        {"duplicate keys: the last wins",
         address + Record("ServerAddress", "second") + port + Record("ServerPort", "7100"),
         {{cfg::ServerAddress, "second"}, {cfg::ServerPort, "7100"}}},
        {"number texts",
         Record("ServerPort", "12abc") + Record("GUIMode", "x") + Record("_gi", "-3"),
         {{cfg::ServerPort, "12"}, {cfg::GUIMode, "0"}, {cfg::_gi, "-3"}}},
        {"empty values",
         Record("Rfid.config", "") + Record("ServerPort", ""),
         {{cfg::Rfid_config, ""}, {cfg::ServerPort, "0"}}},
        {"never-saved keys are still read", Record("IniParam", "a=1"), {{cfg::IniParam, "a=1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteAll(dir.File("setting.dat"), c.bytes);
        // Every one of these files loads with status 0, and loading never marks a key changed.
        Config config(dir.File("setting.dat"));
        ASSERT_EQ(config.Load(), 0u);
        // Compared by name through Value, so numbers are checked as their text.
        for (const auto& [key, value] : c.expect) EXPECT_EQ(config.Value(Config::KeyInfo(key).name), value);
        EXPECT_FALSE(config.Item(cfg::ServerPort).changed);
    }
}

TEST(ConfigLoad, ReloadStartsFromDefaults) {
    TempDir dir;
    WriteAll(dir.File("setting.dat"), Record("ServerPort", "7000"));
    Config config(dir.File("setting.dat"));
    config.SetText(cfg::ServerAddress, "changed in the run");
    // Load first restores every default, so an unsaved change made in memory is lost.
    ASSERT_EQ(config.Load(), 0u);
    EXPECT_EQ(config.Text(cfg::ServerAddress), "");
    EXPECT_EQ(config.Number(cfg::ServerPort), 7000);
}

TEST(ConfigLoad, MissingFileIsCreatedForTheOwnerOnly) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    ASSERT_EQ(config.Load(), 0u);
    struct stat info {};
    ASSERT_EQ(stat(dir.File("setting.dat").c_str(), &info), 0);
    // A missing file is created empty, readable and writable by the owner only, and the defaults
    // stay.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(config.Number(cfg::ServerPort), 6667);
}

TEST(ConfigLoad, UnopenableFile) {
    TempDir dir;
    Config config(dir.File("no/such/folder/setting.dat"));
    // A path under missing folders: Load reports it cannot open, the defaults are kept, and Save
    // fails the same way.
    EXPECT_EQ(config.Load(), Config::kLoadCannotOpen);
    EXPECT_EQ(config.Number(cfg::ServerPort), 6667);
    EXPECT_EQ(config.Save(), Config::kSaveCannotOpen);
}

// ---- Saving ----

TEST(ConfigSave, RoundTripKeepsEveryValue) {
    TempDir dir;
    Config first(dir.File("setting.dat"));
    for (int i = 0; i < cfg::kKeyCount; ++i) {
        // Every key gets a distinct value. Numbers start at −50000 for key 0, so negatives are
        // covered. Texts carry multi-byte UTF-8, separator characters and byte 0x01, so the record
        // framing must rest on the length field alone.
        if (first.IsNumber(i))
            first.SetNumber(i, i * 1000 - 50000);
        else
            first.SetText(i, "value " + std::to_string(i) + " \xE3\x81\x82,;=&\x01");
    }
    // One value at 4096 bytes exercises the largest length, 0x10 0x00.
    first.SetText(cfg::COMM_TVS_1 + 2, std::string(4096, 'x'));
    ASSERT_EQ(first.Save(), 0u);

    Config second(dir.File("setting.dat"));
    ASSERT_EQ(second.Load(), 0u);
    for (int i = 0; i < cfg::kKeyCount; ++i) {
        const ConfigItem a = first.Item(i);
        const ConfigItem b = second.Item(i);
        // Keys that are not saved come back with their default text.
        if (!Config::KeyInfo(i).saved) {
            EXPECT_EQ(b.text, Config::KeyInfo(i).defaultText) << Config::KeyInfo(i).name;
            continue;
        }
        EXPECT_EQ(a.number, b.number) << Config::KeyInfo(i).name;
        EXPECT_EQ(a.text, b.text) << Config::KeyInfo(i).name;
    }
    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(second.Serialize(), first.Serialize());
}

TEST(ConfigSave, KeysLeftOut) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    // -arg fills IniParam.
    ApplyCommandLine(config, ParseCommandLine("-arg a=1"));
    config.SetText(cfg::ScanFormat, "fmt");
    config.SetText(cfg::AutoCommit, "page;0800");
    const std::string zero = "0";
    // AutoPowerOff is left out when both its text and its second value are "0".
    config.SetText(cfg::AutoPowerOff, "0", &zero);
    ASSERT_EQ(config.Save(), 0u);
    const std::string saved = ReadAll(dir.File("setting.dat"));
    for (const char* name : {"IniParam", "ScanFormat", "AutoCommit", "AutoPowerOff"})
        EXPECT_EQ(saved.find(name), std::string::npos) << name;

    Config next(dir.File("setting.dat"));
    ASSERT_EQ(next.Load(), 0u);
    EXPECT_EQ(next.Text(cfg::IniParam), "");
    EXPECT_EQ(next.Text(cfg::AutoPowerOff), "");

    // Either value other than "0" keeps it.
    const std::string five = "5";
    config.SetText(cfg::AutoPowerOff, "0", &five);
    ASSERT_EQ(config.Save(), 0u);
    ASSERT_EQ(next.Load(), 0u);
    EXPECT_EQ(next.Text(cfg::AutoPowerOff), "0");
}

TEST(ConfigSave, MatchesHandMadeGoldenFile) {
    // TOVIK_SHELL_TEST_DATA names the test-data folder at build time; the saved file must equal it
    // byte for byte.
    const std::string golden = ReadAll((fs::path(TOVIK_SHELL_TEST_DATA) / "setting_golden.dat").string());
    ASSERT_FALSE(golden.empty());
    TempDir dir;
    Config config(dir.File("setting.dat"));
    config.SetText(cfg::ServerAddress, "127.0.0.1");
    config.SetNumber(cfg::ServerPort, 7001);
    config.SetNumber(cfg::_gi, 12);
    // A multi-byte UTF-8 font name, written into the file as raw bytes.
    config.SetText(cfg::Font_Name, "\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");
    config.SetText(cfg::COMM_TVS_20, "last one");
    config.SetText(cfg::IniParam, "not kept");
    const std::string zero = "0";
    config.SetText(cfg::AutoPowerOff, "0", &zero);
    ASSERT_EQ(config.Save(), 0u);
    EXPECT_EQ(ReadAll(dir.File("setting.dat")), golden);

    Config loaded(dir.File("setting.dat"));
    ASSERT_EQ(loaded.Load(), 0u);
    EXPECT_EQ(loaded.Number(cfg::ServerPort), 7001);
    EXPECT_EQ(loaded.Text(cfg::COMM_TVS_20), "last one");
}

TEST(ConfigSave, CrashWhileSavingKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("setting.dat");
    const std::string old = Record("ServerAddress", "old");
    WriteAll(path, old);
    // Starts at 0644 so the final check shows that a save itself sets 0600.
    chmod(path.c_str(), 0644);

    Config config(path);
    ASSERT_EQ(config.Load(), 0u);
    config.SetText(cfg::ServerAddress, "new");

    // The write dies after a part of the data.
    platform::AtomicWriteOptions failing;
    std::size_t written = 0;
    // Passes at most 100 bytes through in total, splitting a larger write, and then fails every
    // further write with EIO.
    failing.write = [&](int fd, const void* data, size_t size) -> ssize_t {
        if (written >= 100) {
            errno = EIO;
            return -1;
        }
        const size_t part = std::min<size_t>(size, 100 - written);
        written += part;
        return ::write(fd, data, part);
    };
    EXPECT_EQ(config.Save(failing), Config::kSaveCannotOpen);
    EXPECT_EQ(ReadAll(path), old);
    // The old file is untouched, and the folder holds only setting.dat.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // A normal save afterwards replaces the file and leaves it at mode 0600.
    ASSERT_EQ(config.Save(), 0u);
    Config next(path);
    ASSERT_EQ(next.Load(), 0u);
    EXPECT_EQ(next.Text(cfg::ServerAddress), "new");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ConfigSave, ShutdownRemovesFontThenSaves) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    config.SetNumber(cfg::ServerPort, 7002);
    bool fontRemoved = false;
    config.Shutdown([&] { fontRemoved = true; });
    EXPECT_TRUE(fontRemoved);
    // After Shutdown the font hook has run and the in-memory table is back at its defaults; the
    // reload shows that 7002 was saved before that.
    EXPECT_EQ(config.Number(cfg::ServerPort), 6667);
    ASSERT_EQ(config.Load(), 0u);
    EXPECT_EQ(config.Number(cfg::ServerPort), 7002);
}

// ---- Command line ----

TEST(ConfigCommandLine, Options) {
    using O = std::optional<std::string>;
    // An option counts only at the start of the line or after whitespace, and only as a whole word
    // ("x-ip" and "-ipx" do not). Its value follows one space, a tab or '='; two spaces give no
    // value. -arg takes the rest of the line verbatim, so options after it are not read. A later
    // -ip replaces an earlier one. Values are not checked while parsing.
    const struct {
        const char* line;
        O ip, port, gid, arg;
    } cases[] = {
        {"", {}, {}, {}, {}},
        {"-ip 10.1.2.3 -port 7000 -gid 5", "10.1.2.3", "7000", "5", {}},
        {"-gid 5 -ip 10.1.2.3", "10.1.2.3", {}, "5", {}},
        {"-ip=10.1.2.3", "10.1.2.3", {}, {}, {}},
        {"-ip\t10.1.2.3", "10.1.2.3", {}, {}, {}},
        {"-arg a=1&b=2 c  d", {}, {}, {}, "a=1&b=2 c  d"},
        {"-ip h -arg x -port 9 -ip other", "h", {}, {}, "x -port 9 -ip other"},
        {"x-ip 10.1.2.3 a-port 1", {}, {}, {}, {}},
        {"-ipx 10.1.2.3 -portal 80 -argument q", {}, {}, {}, {}},
        {"-ipx 1 -ip 2", "2", {}, {}, {}},
        {"-ip", {}, {}, {}, {}},
        {"-ip ", {}, {}, {}, {}},
        {"-ip  10.1.2.3", {}, {}, {}, {}},
        {"-arg", {}, {}, {}, {}},
        {"-arg ", {}, {}, {}, {}},
        {"-port 0 -gid abc", {}, "0", "abc", {}},
        {"prog.exe -port 1", {}, "1", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine parsed = ParseCommandLine(c.line);
        EXPECT_EQ(parsed.ip, c.ip);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.gid, c.gid);
        EXPECT_EQ(parsed.arg, c.arg);
    }
}

TEST(ConfigCommandLine, AppliedToTheTable) {
    const char* argv[] = {"TovikBrowser", "-ip", "10.1.2.3", "-port", "0", "-gid", "-1", "-arg", "q=a b"};
    TempDir dir;
    Config config(dir.File("setting.dat"));
    config.SetNumber(cfg::_gi, 4);
    // The argc/argv form; element 0 is the program name.
    ApplyCommandLine(config, ParseCommandLine(9, argv));
    EXPECT_EQ(config.Text(cfg::ServerAddress), "10.1.2.3");
    // Port 0 is dropped, while -1 for the group replaces the 4 set above.
    EXPECT_EQ(config.Number(cfg::ServerPort), 6667) << "port 0 is ignored";
    EXPECT_EQ(config.Number(cfg::_gi), -1);
    EXPECT_EQ(config.Text(cfg::IniParam), "q=a b");

    Config other(dir.File("other.dat"));
    ApplyCommandLine(other, ParseCommandLine("-port 8080x -gid 0"));
    // The port is read by its leading digits. Group 0 is dropped, so the default −1 stays.
    EXPECT_EQ(other.Number(cfg::ServerPort), 8080);
    EXPECT_EQ(other.Number(cfg::_gi), -1) << "group 0 is ignored";
}

// ---- RFID ----

TEST(ConfigRfid, Parts) {
    // The text is split at commas into at most four parts, which go to items 2 to 5 in order.
    // Blank parts are skipped but still use up their item number, spaces are trimmed, and parts
    // beyond four are ignored. With four parts the result is the last call's result, or 0 when no
    // call was made; with fewer than four parts it is 4.
    const struct {
        const char* text;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
        std::uint32_t result;
    } cases[] = {
        {"20,7,1,0", {{2, 20}, {3, 7}, {4, 1}, {5, 0}}, 50},
        {"20,7,1", {{2, 20}, {3, 7}, {4, 1}}, 4},
        {" 5, ,9,  3", {{2, 5}, {4, 9}, {5, 3}}, 50},
        {"1,2,3,", {{2, 1}, {3, 2}, {4, 3}}, 40},
        {",,,", {}, 0},
        {"", {}, 4},
        {"1,2,3,4,5", {{2, 1}, {3, 2}, {4, 3}, {5, 4}}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
        const std::uint32_t result = ApplyRfidConfig(c.text, [&](std::uint32_t item, std::uint32_t value) {
            calls.emplace_back(item, value);
            return item * 10;
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(result, c.result);
    }
}

// ---- Timed request ----

namespace {

// Time stands still; a wait either runs out at once (recording how long it was asked to be) or,
// while `block` is set, lasts until the request wakes it.
class FakeClock : public TimedRequestClock {
  public:
    // Time never advances unless a test moves `now`.
    std::time_t Now() override { return now; }
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t seconds,
                 const std::function<bool()>& woken) override {
        // Returns true (the wait ran out) at once when not blocked. When blocked, it holds until
        // the worker's `woken` predicate is true and returns false.
        waits.push_back(seconds);
        if (!block) return true;
        waiting = true;
        cv.wait(lock, woken);
        waiting = false;
        return false;
    }

    std::time_t now = 0;
    std::atomic<bool> block{false};
    std::atomic<bool> waiting{false};
    // Not atomic, so it is read only after Settle has seen the runs finish.
    std::vector<std::int64_t> waits;  // read after the worker's run has ended
};

struct Fired {
    std::vector<std::string> addresses;
    int powerKeys = 0;
    int cleared = 0;
    bool onWindowThread = true;
};

// Captures the id of the thread that calls this, the test thread. Hooks that the worker posts are
// run there by processEvents, and `onWindowThread` turns false if any runs elsewhere.
TimedRequestHooks HooksFor(Fired& fired) {
    const std::thread::id windowThread = std::this_thread::get_id();
    TimedRequestHooks hooks;
    hooks.enablePowerKey = [&fired, windowThread] {
        ++fired.powerKeys;
        fired.onWindowThread &= std::this_thread::get_id() == windowThread;
    };
    hooks.navigate = [&fired, windowThread](const std::string& address) {
        fired.addresses.push_back(address);
        fired.onWindowThread &= std::this_thread::get_id() == windowThread;
    };
    hooks.clearSchedule = [&fired] { ++fired.cleared; };
    return hooks;
}

// Lets the worker finish `runs` runs, then delivers what it posted.
void Settle(const TimedRequest& request, unsigned runs) {
    while (request.CompletedRuns() < runs) std::this_thread::yield();
    QCoreApplication::processEvents();
}

}  // namespace

TEST(ConfigTimedRequest, FiresAtTheRightTime) {
    const struct {
        const char* name;
        std::time_t now;
        bool byDay;
        int year, month, day, hour, minute;
        std::int64_t seconds;
    } cases[] = {
        {"later today", Local(2024, 6, 10, 9, 0, 15), true, 0, 0, 10, 9, 30, 30 * 60 - 15},
        {"month end, by day", Local(2024, 1, 31, 23, 50), true, 0, 0, 1, 0, 10, 20 * 60},
        {"month end, full date", Local(2024, 1, 31, 23, 50), false, 2024, 2, 1, 0, 10, 20 * 60},
        {"year end, by day", Local(2023, 12, 31, 23, 59, 30), true, 0, 0, 1, 0, 1, 90},
        {"year end, full date", Local(2023, 12, 31, 23, 59, 30), false, 2024, 1, 1, 0, 1, 90},
        {"leap day", Local(2024, 2, 28, 23, 0), true, 0, 0, 29, 0, 0, 3600},
        {"over a leap day", Local(2024, 2, 28, 23, 0), true, 0, 0, 1, 0, 0, 25 * 3600},
        {"no leap day", Local(2023, 2, 28, 23, 0), true, 0, 0, 1, 0, 0, 3600},
        {"day missing from the next month", Local(2023, 4, 30, 0, 0), true, 0, 0, 31, 0, 0, 31 * 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Config config(dir.File("setting.dat"));
        Fired fired;
        auto clock = std::make_shared<FakeClock>();
        clock->now = c.now;
        TimedRequest request(config, HooksFor(fired), clock);
        if (c.byDay)
            request.SetSchedule("file://next.hap", c.day, c.hour, c.minute);
        else
            request.SetSchedule("file://next.hap", c.year, c.month, c.day, c.hour, c.minute);
        request.ScheduleTimedRequest();
        Settle(request, 1);
        // Exactly one wait, of the computed number of seconds.
        EXPECT_EQ(clock->waits, std::vector<std::int64_t>{c.seconds});
        EXPECT_EQ(fired.addresses, std::vector<std::string>{"file://next.hap"});
        // One firing turns the power key on once, as well as navigating.
        EXPECT_EQ(fired.powerKeys, 1);
        EXPECT_TRUE(fired.onWindowThread);
    }
}

TEST(ConfigTimedRequest, PastOrEmptyNeverFires) {
    const struct {
        const char* name;
        std::string address;
        bool byDay;
        int year, day, hour, minute;
    } cases[] = {
        {"earlier today", "a", true, 0, 15, 11, 0},
        {"past full date", "a", false, 2024, 14, 12, 0},
        {"no address", "", true, 0, 15, 13, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Config config(dir.File("setting.dat"));
        Fired fired;
        auto clock = std::make_shared<FakeClock>();
        clock->now = Local(2024, 1, 15, 12, 0);
        TimedRequest request(config, HooksFor(fired), clock);
        if (c.byDay)
            request.SetSchedule(c.address, c.day, c.hour, c.minute);
        else
            request.SetSchedule(c.address, c.year, 1, c.day, c.hour, c.minute);
        request.ScheduleTimedRequest();
        Settle(request, 1);
        EXPECT_TRUE(fired.addresses.empty());
        EXPECT_EQ(fired.powerKeys, 0);
        // Waking does not bring back a schedule that has run its course.
        request.Wake();
        QCoreApplication::processEvents();
        // The worker ran once and fired nothing; waking afterwards starts no further run.
        EXPECT_EQ(request.CompletedRuns(), 1u);
    }
}

TEST(ConfigTimedRequest, CancelAndReplaceEndTheWait) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    config.SetText(cfg::AutoCommit, "page;0800");
    Fired fired;
    auto clock = std::make_shared<FakeClock>();
    clock->now = Local(2024, 3, 1, 8, 0);
    TimedRequest request(config, HooksFor(fired), clock);

    // Cancelled while waiting: nothing happens, the device's schedule and AutoCommit go.
    clock->block = true;
    // Day 1 at 09:00 while it is 08:00 on 1 Mar, so the worker blocks in its wait.
    request.SetSchedule("first", 1, 9, 0);
    request.ScheduleTimedRequest();
    while (!clock->waiting) std::this_thread::yield();
    request.CancelTimedRequest();
    Settle(request, 1);
    EXPECT_TRUE(fired.addresses.empty());
    // The device's schedule is cleared once, and AutoCommit is emptied.
    EXPECT_EQ(fired.cleared, 1);
    EXPECT_EQ(config.Text(cfg::AutoCommit), "");

    // A new schedule while one waits replaces it: only the new address fires.
    request.SetSchedule("second", 1, 9, 0);
    request.ScheduleTimedRequest();
    while (!clock->waiting) std::this_thread::yield();
    clock->block = false;
    request.SetSchedule("third", 1, 10, 0);
    request.ScheduleTimedRequest();
    // Three runs: the cancelled one, the one replaced while waiting, and the one that fires. 10:00
    // from 08:00 is the 7200 s wait.
    Settle(request, 3);
    EXPECT_EQ(fired.addresses, std::vector<std::string>{"third"});
    EXPECT_EQ(clock->waits.back(), 2 * 3600);
}

TEST(ConfigTimedRequest, WakeRestartsAnArmedWait) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    Fired fired;
    auto clock = std::make_shared<FakeClock>();
    clock->now = Local(2024, 3, 1, 8, 0);
    TimedRequest request(config, HooksFor(fired), clock);
    clock->block = true;
    request.SetSchedule("page", 2024, 3, 1, 9, 0);
    request.ScheduleTimedRequest();
    while (!clock->waiting) std::this_thread::yield();
    // The device slept for half an hour.
    clock->now = Local(2024, 3, 1, 8, 30);
    clock->block = false;
    request.Wake();
    Settle(request, 2);
    // The first wait of an hour ends at the wake and is recomputed from the new time as half an
    // hour; the second run fires.
    EXPECT_EQ(clock->waits, (std::vector<std::int64_t>{3600, 1800}));
    EXPECT_EQ(fired.addresses, std::vector<std::string>{"page"});
}

TEST(ConfigTimedRequest, DestroyedWhileWaiting) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    Fired fired;
    {
        // With the real system clock and a date in 2099, the worker is still waiting when the
        // request is destroyed. The destructor must end that wait, and nothing fires afterwards.
        TimedRequest request(config, HooksFor(fired));  // the system clock: a wait of an hour
        request.SetSchedule("page", 2099, 1, 1, 0, 0);
        request.ScheduleTimedRequest();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired.addresses.empty());
}

// ---- Memory readings ----

TEST(ConfigMemoryReadings, OnlyInDebugModeTwo) {
    TempDir dir;
    Config config(dir.File("setting.dat"));
    // 1000 KB in total with 600 KB free, so 400 KB in use, which is 40.00%.
    MemoryStatus status{1000 * 1024, 600 * 1024};
    std::uint32_t tick = 5000;
    MemoryReadings readings(
        config,
        [&](MemoryStatus* out) {
            *out = status;
            return true;
        },
        [&] { return tick; });

    readings.TakeMemoryReading(MemoryReadings::kStartup);
    EXPECT_EQ(readings.Last().totalKb, 0u) << "Debug_Mode 1 takes no readings";

    config.SetNumber(cfg::Debug_Mode, 2);
    readings.TakeMemoryReading(MemoryReadings::kStartup);
    // The text is total(used%), used, change, time. The change and time are 0 at the first
    // reading.
    EXPECT_EQ(readings.Text(), "1000K(40.00%),400K,0K,0ms");

    readings.TakeMemoryReading(MemoryReadings::kSwitchStart);
    status.availableBytes = 500 * 1024;
    tick = 5250;
    readings.TakeMemoryReading(MemoryReadings::kSwitchEnd);
    // 500 KB in use, 100 KB more than at the switch start, and 5250 − 5000 = 250 ms.
    EXPECT_EQ(readings.Text(), "1000K(50.00%),500K,100K,250ms");

    status.availableBytes = 700 * 1024;
    readings.TakeMemoryReading(MemoryReadings::kTaskBar);
    // 300 KB in use, 100 KB below the 400 KB of the start and switch-start readings; the tick is
    // still 250 ms past the switch start.
    EXPECT_EQ(readings.Text(), "1000K(30.00%),300K,-100K,250ms");
}

TEST(ConfigMemoryReadings, SystemMemoryIsReadable) {
    MemoryStatus status;
    // Reads the real machine, so only basic ordering is checked.
    ASSERT_TRUE(ReadSystemMemory(&status));
    EXPECT_GT(status.totalBytes, 0u);
    EXPECT_LE(status.availableBytes, status.totalBytes);
}
