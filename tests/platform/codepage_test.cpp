#include "platform/codepage.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The iconv command is the oracle: same tables, different code path.
std::string iconvCommand(const std::string& input, const char* from, const char* to) {
    char inName[] = "/tmp/tovik-iconv-XXXXXX";
    int fd = mkstemp(inName);
    if (fd < 0) return "<mkstemp failed>";
    FILE* in = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), in);
    fclose(in);
    std::string command = std::string("iconv -f ") + from + " -t " + to + " " + inName;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    std::remove(inName);
    return status == 0 ? out : "<iconv failed>";
}

struct Sample {
    int codePage;
    const char* utf8;
};

const Sample kSamples[] = {
    {932, "在庫数 ﾊﾝｶｸ ｶﾅ ＡＢＣ ①② ～ abc 123"},
    {932, "表示・ソフト・能力"},  // second bytes 0x5C: the backslash trap of this code page
    {936, "库存数量 条码扫描 €"},
    {950, "庫存數量 條碼掃描 許功蓋"},  // second bytes 0x5C again
    {1252, "Größe – café € “quoted”"},
    {28591, "Größe café ±½"},
    {65001, "mixed 在庫 庫存 Größe 😀"},
};

}  // namespace

TEST(CodePage, EncodeAndDecodeMatchTheIconvCommand) {
    for (const Sample& s : kSamples) {
        const QString text = QString::fromUtf8(s.utf8);
        const std::string expected = iconvCommand(s.utf8, "UTF-8", IconvName(s.codePage));
        EXPECT_EQ(EncodeText(text, s.codePage), expected) << "code page " << s.codePage;
        EXPECT_EQ(DecodeText(expected, s.codePage), text) << "code page " << s.codePage;
    }
}

TEST(CodePage, UnmappableAndBrokenInputIsReplacedNotDropped) {
    EXPECT_EQ(EncodeText(QString::fromUtf8("a€b"), 932), "a?b");
    EXPECT_EQ(EncodeText(QString::fromUtf8("x😀y"), 1252), "x?y");  // a surrogate pair is one '?'
    // A lone lead byte at the end and an invalid UTF-8 byte in the middle.
    EXPECT_EQ(DecodeText(std::string("ab\x82", 3), 932), QString::fromUtf8("ab\xEF\xBF\xBD"));
    EXPECT_EQ(DecodeText(std::string("a\xFF"
                                     "b",
                                     3),
                         CP_UTF8),
              QString::fromUtf8("a\xEF\xBF\xBD"
                                "b"));
    EXPECT_EQ(DecodeText("", 932), QString());
}

TEST(CodePage, CutsNeverSplitACharacter) {
    struct Case {
        int codePage;
        const char* utf8;
        size_t limit;
        size_t expected;
    };
    const Case cases[] = {
        {932, "aあい", 2, 1},                       // "a" + half of "あ": only "a"
        {932, "aあい", 3, 3},  {932, "ｱｲｳ", 2, 2},  // half-width katakana are single bytes
        {936, "库存", 3, 2},   {950, "庫存", 1, 0},     {65001, "aé€😀", 2, 1}, {65001, "aé€😀", 6, 6},
        {65001, "aé€😀", 9, 6}, {65001, "aé€😀", 10, 10}, {1252, "Größe", 3, 3}, {932, "abc", 100, 3},
    };
    for (const Case& c : cases) {
        const std::string bytes = EncodeText(QString::fromUtf8(c.utf8), c.codePage);
        EXPECT_EQ(CutLength(bytes, c.limit, c.codePage), c.expected)
            << c.utf8 << " in " << c.codePage << " cut at " << c.limit;
        // Whatever the limit, the cut text reads back without a broken character.
        const std::string cut = CutText(bytes, c.limit, c.codePage);
        EXPECT_FALSE(DecodeText(cut, c.codePage).contains(QChar(0xFFFD)));
    }
}
