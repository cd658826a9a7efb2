/*
 * Tests text helpers used for addresses and pages: percent-encoding within a byte limit, colour
 * parsing into a blue-green-red value, and key translation. It also covers splitting with "#N"
 * repeats, code-page-aware copying and conversion, date and time formatting with "#N" forms,
 * offsets and ":" pictures, and the local-address check. Each test runs a table of cases, and
 * those that need a code page set it themselves.
 */
#include "page/texthelpers.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace tovik;

// Reserved characters become uppercase hex. Tabs, DEL and high bytes pass through unless control
// is true, and then become lowercase hex. One byte of the capacity stays spare, and encoding stops
// at the first piece that does not fit. With 5, "ab" uses 2 and "%26" needs 3 plus the spare, so
// the result is "ab" and "c" is not added.
TEST(UrlEncode, ReservedCharactersAndControlBytes) {
    struct Case {
        std::string in;
        size_t capacity;
        bool control;
        std::string out;
    };
    const Case cases[] = {
        {"abc-_.!*()XYZ09", 100, false, "abc-_.!*()XYZ09"},
        {" \"#$%&'+/:;<=>?@", 100, false, "%20%22%23%24%25%26%27%2B%2F%3A%3B%3C%3D%3E%3F%40"},
        {"[]\\^`{}|~", 100, false, "%5B%5D%5C%5E%60%7B%7D%7C%7E"},
        {"a\tb\x7F\xE5", 100, false, "a\tb\x7F\xE5"},
        {"a\tb\x7F\xE5", 100, true, "a%09b%7f%e5"},
        {"ab&c", 5, false, "ab"},  // "%26" does not fit in the 2 bytes left: dropped whole
        {"ab&c", 6, false, "ab%26"},
        {"abcdef", 4, false, "abc"},
        {"abc", 1, false, ""},
        {"abc", 0, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.in, c.capacity, c.control), c.out) << c.in << " cap " << c.capacity;
}

// Up to six hex digits are read as 0xRRGGBB and returned as 0xBBGGRR, so "123456" gives 0x563412.
// Fewer digits are just a smaller number: "1" is 0x000001, which becomes 0x010000. Only
// ParseConfigColour accepts "#" and names in any case.
TEST(ParseColour, HexDigitsAndNames) {
    struct Case {
        const char* text;
        std::uint32_t (*parse)(std::string_view);
        std::uint32_t value;
    };
    const Case cases[] = {
        {"FF0000", ParseColour, 0x000000FF},
        {"00ff00", ParseColour, 0x0000FF00},
        {"123456", ParseColour, 0x00563412},
        {"FF", ParseColour, 0x00FF0000},  // fewer digits: the value 0x0000FF, blue
        {"1", ParseColour, 0x00010000},
        {"", ParseColour, kUnsetColour},
        {"1234567", ParseColour, kUnsetColour},
        {"12345g", ParseColour, kUnsetColour},
        {"#123456", ParseColour, kUnsetColour},
        {"#000080", ParseConfigColour, 0x00800000},
        {"navy", ParseConfigColour, 0x00800000},
        {"NaVy", ParseConfigColour, 0x00800000},
        {"lightgrey", ParseConfigColour, 0x00D3D3D3},
        {"lightgray", ParseConfigColour, kUnsetColour},  // only the spelling with e
        {"rebeccapurple", ParseConfigColour, kUnsetColour},
        {"#", ParseConfigColour, kUnsetColour},
        {"", ParseConfigColour, kUnsetColour},
    };
    for (const Case& c : cases) EXPECT_EQ(c.parse(c.text), c.value) << c.text;
}

// Qt's colours are packed the same way, red lowest, and compared in both directions. Requiring
// more than 100 matches keeps the reverse loop from passing just because no name was found.
TEST(ParseColour, EveryNameAgreesWithQtsColourTable) {
    const char* names[] = {"aliceblue",
                           "darkseagreen",
                           "lightgoldenrodyellow",
                           "mediumslateblue",
                           "papayawhip",
                           "yellowgreen",
                           "dimgray",
                           "fuchsia",
                           "navajowhite",
                           "teal",
                           "burlywood",
                           "lightgrey"};
    for (const char* name : names) {
        QColor qt(QString::fromLatin1(name));
        ASSERT_TRUE(qt.isValid()) << name;
        const std::uint32_t bgr =
            static_cast<std::uint32_t>(qt.red() | (qt.green() << 8) | (qt.blue() << 16));
        EXPECT_EQ(ParseColourName(name), bgr) << name;
    }
    // And the other way round: every name Qt knows that is on our list has the same value.
    int matched = 0;
    for (const QString& name : QColor::colorNames()) {
        const std::uint32_t ours = ParseColourName(name.toStdString());
        if (ours == kUnsetColour) continue;
        QColor qt(name);
        EXPECT_EQ(ours, static_cast<std::uint32_t>(qt.red() | (qt.green() << 8) | (qt.blue() << 16)))
            << name.toStdString();
        ++matched;
    }
    EXPECT_GT(matched, 100);
}

// Keys map to a fixed shortcut character, to 0, or to their own code (0x41 gives 'A' and 0x86
// gives 0x86, yet 0x45 gives 0). Any value above 0xFF gives 0xFFFF.
TEST(TranslateKey, ShortcutCharacters) {
    struct Case {
        std::uint32_t vk;
        std::uint16_t ch;
    };
    const Case cases[] = {
        {0x00, 0},   {0x09, 0},   {0x45, 0},   {0x60, 0},   {0x6B, 0},    {0x08, 'B'},  {0x0D, 'e'},
        {0x10, 'F'}, {0x1B, 'Q'}, {0x20, 'N'}, {0x25, '<'}, {0x26, '^'},  {0x27, '>'},  {0x28, 'v'},
        {0x6C, 'l'}, {0x6D, 'm'}, {0x6E, 'n'}, {0x6F, 'o'}, {0x70, 'a'},  {0x73, 'd'},  {0x74, 'E'},
        {0x75, 'f'}, {0x7B, 'l'}, {0x7C, 'T'}, {0x7D, 'V'}, {0x7E, 'Q'},  {0x7F, 'U'},  {0x85, 'l'},
        {0xE0, 'p'}, {0xEA, 'z'}, {0x41, 'A'}, {0x31, '1'}, {0x86, 0x86}, {0xFF, 0xFF}, {0x100, 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslateKey(c.vk), c.ch) << "vk 0x" << std::hex << c.vk;
}

// Empty pieces, trailing ones included, are kept, and empty text gives none. With "#" and a
// numeric second piece, the first piece is repeated, still capped by maximum ("x#30" with 4 gives
// four copies). Otherwise "#" splits like any other separator.
TEST(Split, PiecesAndRepeats) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        char separator;
        size_t maximum;
        V pieces;
    };
    const Case cases[] = {
        {"a,b,c", ',', 10, {"a", "b", "c"}},
        {"a,,c,", ',', 10, {"a", "", "c", ""}},
        {"a,b,c,d", ',', 2, {"a", "b"}},
        {"", ',', 10, {}},
        {"abc", ',', 10, {"abc"}},
        {"x#3", '#', 10, {"x", "x", "x"}},
        {"x#30", '#', 4, {"x", "x", "x", "x"}},
        {"x#y", '#', 10, {"x", "y"}},
        {"x#3#4", '#', 10, {"x", "3", "4"}},
        {"1,2", '#', 10, {"1,2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.separator, c.maximum), c.pieces) << c.text;
}

// The limit counts a terminator and never splits a double-byte character. 4 bytes of room leave 3,
// which hold only the first two-byte character. A length of -1 copies up to the first NUL. ToWide
// and ToMultibyte return empty when the whole text plus terminator does not fit.
TEST(CopyAndConvert, LimitsCutOnCharactersOrGiveEmpty) {
    SetProgramCodePage(932);
    const std::string sjis = "\x82\xA0\x82\xA2";   // two double-byte characters
    EXPECT_EQ(CopyText(sjis, -1, 4), "\x82\xA0");  // 3 bytes of room: never half a character
    EXPECT_EQ(CopyText(sjis, -1, 5), sjis);
    EXPECT_EQ(CopyText("abcdef", 3, 100), "abc");
    EXPECT_EQ(CopyText("abcdef", -1, 1), "");
    EXPECT_EQ(CopyText(std::string("ab\0cd", 5), -1, 100), "ab");
    EXPECT_EQ(ToWide(sjis, 3), QString::fromUtf8("あい"));
    EXPECT_EQ(ToWide(sjis, 2), QString());  // does not fit with its terminator: empty, not cut
    EXPECT_EQ(ToMultibyte(QString::fromUtf8("あい"), 5), sjis);
    EXPECT_EQ(ToMultibyte(QString::fromUtf8("あい"), 4), "");
    SetProgramCodePage(65001);
    EXPECT_EQ(ToMultibyte(QString::fromUtf8("あい"), 7), "あい");
}

// "#N" picks a format, and empty or unknown numbers fall back to "#1". Take 2005-01-31 plus a
// month: it gives 31 February, which runs 3 days past 28 into 2005-03-03. 2024-03-01 plus 400 days
// is 2025-04-05, which "#7" shows as "0405".
TEST(FormatDate, FormatsOffsetsAndPictures) {
    const QDateTime leapMarch(QDate(2024, 3, 1), QTime(7, 5, 9));
    const QDateTime newYear(QDate(2005, 1, 31), QTime(23, 59, 58));
    struct Case {
        QDateTime now;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {leapMarch, "#2-1d", "2024-02-29"},
        {leapMarch, "#1", "20240301"},
        {leapMarch, "", "20240301"},
        {leapMarch, "#99", "20240301"},
        {leapMarch, "#3+1y-1d", "2025/02/28"},
        {leapMarch, "#10-3M", "202312"},
        {leapMarch, "#7+400d", "0405"},
        {newYear, "#2+1M", "2005-03-03"},  // 31 February runs over into March
        {newYear, "#4", "50131"},          // yy has no leading zero
        {newYear, "#5", "5-01-31"},
        {newYear, "#6", "5/01/31"},
        {newYear, "#8", "01/31"},
        {newYear, "#9", "01-31"},
        {newYear, "#11", "2005/01"},
        {newYear, "#12", "2005-01"},
        {newYear, "#21", "2005"},
        {newYear, "#22", "01"},
        {newYear, "#23", "31"},
        {newYear, "#24", "5"},
        {newYear, "#2+1d", "2005-02-01"},
        {newYear, ":yyyy.MM.dd", "2005.01.31"},
        {newYear, ":dd/MM/yy", "31/01/05"},
        {newYear, ":Tag d", "Tag 1"},  // only the last d takes a digit
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDate(c.reference, c.now), c.expected) << c.reference;
}

// Offsets wrap at midnight without a date, so 07 less 8 hours is 23. Adding 51 seconds to 08:00:09
// makes a full minute, which gives 08:01:00.
TEST(FormatTime, FormatsOffsetsAndPictures) {
    const QDateTime now(QDate(2024, 3, 1), QTime(7, 5, 9));
    struct Case {
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"#11", "07"},
        {"#1", "070509"},
        {"", "070509"},
        {"#2", "07:05:09"},
        {"#3", "07:05"},
        {"#4", "05:09"},
        {"#5", "0705"},
        {"#12", "05"},
        {"#13", "09"},
        {"#2+1H", "08:05:09"},
        {"#2-8H", "23:05:09"},
        {"#2+55m+51s", "08:01:00"},
        {":HH-mm-ss", "07-05-09"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.reference, now), c.expected) << c.reference;
}

// Only 127., 10., 192.168. and 169.254. count as local, so 172.16.x does not. "1127.0.0.1" fails,
// so the match starts at the first character.
TEST(IsLocalAddress, PrivateAndLoopbackPrefixes) {
    for (const char* yes : {"127.0.0.1", "10.1.2.3", "192.168.0.9", "169.254.1.1"})
        EXPECT_TRUE(IsLocalAddress(yes));
    for (const char* no : {"172.16.0.1", "8.8.8.8", "server.example", "1127.0.0.1", ""})
        EXPECT_FALSE(IsLocalAddress(no));
}
