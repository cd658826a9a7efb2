/*
 * Tests the message table. GetMessageText picks an entry by code and language and, when the code
 * flag is set, fills the entry's first placeholder with the code. MessageIndex maps a code to its
 * table index and falls back to entry one outside the table. FormatMessageText fills placeholders
 * from a list of strings, in order. Without a language argument the text follows the language
 * class, which one test overrides through tovik::OverrideLanguageClass and sets to -1 when done.
 * Table cases run through one helper so that a failure names its case.
 */
#include "comm/messagecenter.h"

#include "page/texthelpers.h"

#include <gtest/gtest.h>

using namespace comm;

namespace {

// Short names keep each case on one line.
constexpr auto kEn = MessageLanguage::English;
constexpr auto kZhs = MessageLanguage::SimplifiedChinese;
constexpr auto kZht = MessageLanguage::TraditionalChinese;
constexpr auto kJa = MessageLanguage::Japanese;

// One expected lookup: the code, the language, whether the code is filled into the text, and the
// exact text that must come back.
struct TextCase {
    std::uint32_t code;
    MessageLanguage language;
    bool withCode;
    const char* text;
};

// EXPECT_EQ goes on after a mismatch, so one run reports every failing case, each labelled with
// its code in hex, its language and its flag.
void ExpectTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases)
        EXPECT_EQ(GetMessageText(c.code, c.withCode, c.language), c.text)
            << std::hex << "code 0x" << c.code << " language " << static_cast<int>(c.language) << " withCode "
            << c.withCode;
}

}  // namespace

// An entry without placeholders comes back unchanged whichever flag is given. Texts compare byte
// for byte, so a trailing space or half-width kana is part of the entry. 0x330000 shows that
// languages may share one text or differ by a word.
TEST(MessageText, TextsInEveryLanguage) {
    ExpectTexts({
        {0x110222, kEn, true, "RF-connecting error"},  // no placeholder: unchanged with the code flag
        {0x110222, kZhs, false, "无线发送错误"},
        {0x110222, kJa, false, "無線送信エラー"},
        {0x120223, kJa, false, "無線送信エラー "},  // the trailing space belongs to the text
        {0x1E0000, kZht, false, "該終端停止使用"},
        {0x1F0001, kJa, false, "XML-文法ｴﾗｰ"},
        {0x260000, kZhs, false, "不允许Internet通讯"},
        {0x280000, kJa, false, "＠Tovikサーバー例外"},
        {0x330000, kEn, false, "Initialing system resources..."},
        {0x330000, kZhs, false, "Initialing system resources..."},
        {0x330000, kZht, false, "Initialing system resource(s)..."},
        {0x330000, kJa, false, "Initialing system resource(s)..."},
        {0x020000, kJa, false, "Error occurs when loading \"Perix.dll\", please reinstall the program!"},
        {0x4F0000, kZht, false, "Menu"},
        {0x520000, kJa, false, "バッチ画面が存在しません"},
        {0x530000, kZhs, false, "文件大小超过了上限（16MB）"},
        {0x530000, kJa, false, "ファイルサイズが所定の上限（16MB）を超えています"},
        // Without the code flag an entry is copied with its placeholders.
        {0x160228, kEn, false, "Data error(%X)"},
        {0x460000, kZht, false, "[%s]\nBatch數據已保存\n(%d條)"},
    });
}

// 0x4B0001 shows %d taking the code as decimal: 0x4B × 65536 + 1 = 4915201. The second %d stays as
// written, because only the first placeholder is filled.
TEST(MessageText, EveryCodePlaceholderReceivesTheCode) {
    // %X as upper-case hex; %s (a text conversion) gets the same hex digits instead of reading the
    // code as a pointer; %d as decimal. Only the first placeholder is filled.
    ExpectTexts({
        {0x010005, kEn, true, "Common error occurs.\r\nError Code: 0x10005"},
        {0x04ABCD, kJa, true, "Error occurs when initialing system resource.\r\nError Code: 0x4ABCD"},
        {0x160228, kEn, true, "Data error(160228)"},
        {0x16022A, kZhs, true, "数据逻辑错误(16022A)"},
        {0x160311, kJa, true, "データエラー(160311)"},
        // A code with a text of its own in its group; its neighbours keep the group's.
        {0x160325, kEn, true, "Data error(160325)\r\nThe page data arrived incomplete"},
        {0x160325, kJa, true, "データエラー(160325)\r\nページデータが途中で切れています"},
        {0x160315, kEn, true, "Data error(160315)"},
        {0x170004, kZht, true, "COMPARE語法錯誤(170004)"},
        {0x3D0000, kEn, true, "Downloading file(s) 3D0000..."},
        {0x3F0001, kEn, true,
         "Detected a new version(3F0001) was available, do you want to update it now? Administrator "
         "privileges are required."},
        {0x460002, kEn, true, "[460002]\nBatch data saved\n(%d batch)"},
        {0x470003, kJa, true, "[470003]\nﾊﾞｯﾁﾃﾞｰﾀ送信中…\n(%d/%d)"},
        {0x480000, kZhs, true, "[480000]\n有%d条数据"},
        {0x4A0000, kEn, true,
         "[4A0000]\nCan't start with normal mode \nbecause the batch data\nis not sent yet.\nPlease "
         "choose \"Upload data\"\nor \"Batch mode\".\n(%dBatch)"},
        {0x4A0000, kZhs, true, "4A0000中有\n%d条数据"},
        {0x4B0001, kEn, true, "The batch data sent just now \nwasn't accepted successfully\n(4915201/%d)"},
        {0x4B0001, kZht, true, "數據提交出錯\n(4915201/%d)"},
    });
}

// A code's group is its bits above the low 16, and a group without an entry of its own falls back
// to entry one. 0x0, 0x211 and 0xFFFF are in group 0, and 0x540000 lies past the last entry, 0x53.
// Entry one's %X then shows the whole code, or stays %X without the flag.
TEST(MessageText, CodesOutsideTheTableUseEntryOne) {
    ExpectTexts({
        {0x0, kEn, true, "Common error occurs.\r\nError Code: 0x0"},
        {0x211, kJa, true, "Common error occurs.\r\nError Code: 0x211"},
        {0xFFFF, kEn, false, "Common error occurs.\r\nError Code: 0x%X"},
        {0x53FFFF, kEn, false, ""},  // last code with an entry of its own (empty in English)
        {0x540000, kZhs, true, "Common error occurs.\r\nError Code: 0x540000"},
        {0xFFFFFFFF, kEn, true, "Common error occurs.\r\nError Code: 0xFFFFFFFF"},
    });
    // 0x10000 is in group 1, which is entry one itself, so it gives the same index as the
    // fallback.
    EXPECT_EQ(MessageIndex(0xFFFF), 1u);
    EXPECT_EQ(MessageIndex(0x10000), 1u);
    EXPECT_EQ(MessageIndex(0x53FFFF), 0x53u);
    EXPECT_EQ(MessageIndex(0x540000), 1u);
}

// An empty entry stays empty even with the code flag and does not fall back to entry one. This
// holds both for an index inside the table that was never listed and for a listed entry that is
// empty in one language.
TEST(MessageText, EmptyEntriesStayEmpty) {
    ExpectTexts({
        {0x050000, kEn, true, ""},  // indices never listed
        {0x180001, kJa, false, ""},
        {0x440000, kZhs, true, ""},
        {0x280000, kZht, true, ""},  // listed, but empty in this language
        {0x290000, kZht, false, ""},
        {0x530000, kEn, true, ""},
        {0x530000, kZht, false, ""},
    });
}

// Class 0 gives the Simplified Chinese text and 2 the Japanese one, while 1, 3 and 99 give the
// same text as English for this code. For each class, CurrentMessageLanguage must agree with
// MessageLanguageOf.
TEST(MessageText, LanguageFollowsTheLanguageClass) {
    struct Case {
        int languageClass;
        const char* text;
    };
    const Case cases[] = {
        {0, "数据逻辑错误(160228)"}, {1, "Data error(160228)"},  {2, "データエラー(160228)"},
        {3, "Data error(160228)"},   {99, "Data error(160228)"},
    };
    for (const Case& c : cases) {
        tovik::OverrideLanguageClass(c.languageClass);
        EXPECT_EQ(GetMessageText(0x160228, true), c.text) << "class " << c.languageClass;
        EXPECT_EQ(CurrentMessageLanguage(), MessageLanguageOf(c.languageClass));
    }
    // Setting -1 after the loop means the last class tried here, 99, is not what later tests see.
    tovik::OverrideLanguageClass(-1);
}

// Placeholders are filled left to right, whatever their conversion. %s and %d alike take the
// string as given, so "[%s]…(%d/%d)" with Stock, 2 and 5 becomes "[Stock]…(2/5)".
TEST(FormatMessageText, ValuesFillThePlaceholdersInOrder) {
    struct Case {
        std::uint32_t code;
        MessageLanguage language;
        std::vector<std::string> values;
        const char* text;
    };
    const Case cases[] = {
        {0x470000, kEn, {"Stock", "2", "5"}, "[Stock]\nBatch data sending...\n(2/5)"},
        {0x4A0000, kZht, {"盤點", "3"}, "盤點中有\n3條數據"},
        {0x3D0000, kJa, {"a.csv"}, "Downloading file(s) a.csv..."},
        // A value is inserted as it stands, never read again as a format.
        {0x3D0000, kEn, {"%s%d%%"}, "Downloading file(s) %s%d%%..."},
        // Missing values leave their placeholders; surplus values are ignored.
        {0x4B0000, kEn, {"1"}, "The batch data sent just now \nwasn't accepted successfully\n(1/%d)"},
        {0x110000, kEn, {"x"}, "RF-connecting error"},
        {0x050000, kEn, {"x"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMessageText(c.code, c.values, c.language), c.text) << std::hex << c.code;
}
