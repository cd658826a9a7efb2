/*
 * Looks up the user-visible text for a 32-bit result code and fills its placeholders itself, so no
 * table entry ever reaches printf as a format. A lookup first tries kCodeEntries for an exact
 * whole-code match, then maps the code through MessageIndex to its upper 16 bits and searches
 * kEntries; an index that is not listed gives an empty text. Entry::text picks the language
 * column. Fill walks the entry once and asks a callback for each placeholder by its position and
 * conversion letter: GetMessageText gives the code itself at position 0 through CodeText, and
 * FormatMessageText gives the caller's strings by position.
 */
#include "comm/messagecenter.h"

#include "page/texthelpers.h"

#include <QtGlobal>
#include <cstdio>
#include <optional>
#include <string_view>

namespace comm {
namespace {

// One table row: the index it answers to (an upper-16-bit index in kEntries, a whole code in
// kCodeEntries) and one text per language; the one-text constructor puts the same text in all four
// columns.
struct Entry {
    unsigned index;
    const char* english;
    const char* simplified;
    const char* traditional;
    const char* japanese;

    constexpr Entry(unsigned i, const char* all)
        : index(i), english(all), simplified(all), traditional(all), japanese(all) {}
    constexpr Entry(unsigned i, const char* en, const char* zhs, const char* zht, const char* ja)
        : index(i), english(en), simplified(zhs), traditional(zht), japanese(ja) {}

    // An empty column is returned as it is and does not fall back to English, so traditional
    // Chinese gets an empty text for index 0x28; any value outside the four enumerators gets the
    // English text.
    const char* text(MessageLanguage language) const {
        switch (language) {
            case MessageLanguage::SimplifiedChinese:
                return simplified;
            case MessageLanguage::TraditionalChinese:
                return traditional;
            case MessageLanguage::Japanese:
                return japanese;
            case MessageLanguage::English:
                break;
        }
        return english;
    }
};

// The texts stand exactly as the system has always shown them, odd spellings included. Indices not
// listed are empty in every language.
constexpr Entry kEntries[] = {
    {0x01, "Common error occurs.\r\nError Code: 0x%X"},
    {0x02, "Error occurs when loading \"Perix.dll\", please reinstall the program!"},
    {0x03, "Error occurs when verifying \"Perix.dll\", please reinstall the program!"},
    {0x04, "Error occurs when initialing system resource.\r\nError Code: 0x%X"},
    {0x11, "RF-connecting error", "无线发送错误", "RF-connecting error", "無線送信エラー"},
    {0x12, "RF-sending error", "无线发送错误", "RF-sending error", "無線送信エラー "},
    {0x13, "RF-receiving error", "无线接收错误", "RF-receiving error", "無線受信エラー"},
    {0x14, "RF-sending timeout", "无线发送超时", "RF-sending timeout", "無線送信タイムアウト"},
    {0x15, "RF-receiving timeout", "无线接收超时", "RF-receiving timeout", "無線受信タイムアウト"},
    {0x16, "Data error(%X)", "数据逻辑错误(%X)", "Data error(%X)", "データエラー(%X)"},
    {0x17, "COMPARE syntax error(%X)", "COMPARE语法错误(%X)", "COMPARE語法錯誤(%X)", "COMPARE文法エラー(%X)"},
    {0x1E, "The terminal killed by server", "该终端停止使用", "該終端停止使用", "当該端末使用停止"},
    {0x1F, "XML syntax error", "XML语法错误", "XML語法錯誤", "XML-文法ｴﾗｰ"},
    {0x20, "Application error", "应用程序错误", "應用程式錯誤", "ｱﾌﾟﾘｹｰｼｮﾝ例外"},
    {0x21, "Web server timeout", "Web服务器超时", "Web伺服器超時", "Webｻｰﾊﾞｰﾀｲﾑｱｳﾄ"},
    {0x22, "initial error", "初始化出错", "初始化出錯", "初期化エラー"},
    {0x23, "IP duplicated", "IP设定重复", "IP設定重複", "IP設定重複"},
    {0x24, "No more terminal available", "连接数超出", "連接數超出", "接続数ｵｰﾊﾞｰ"},
    {0x25, "Web server error", "Web服务器异常", "Web伺服器異常", "Webｻｰﾊﾞｰｴﾗｰ"},
    {0x26, "No internet permission", "不允许Internet通讯", "不允許Internet通訊", "インターネット許諾無し"},
    {0x27, "File not exist", "文件不存在", "檔不存在", "ﾌｧｲﾙは存在しません"},
    {0x28, "@Tovik server error", "@Tovik服务器异常", "", "＠Tovikサーバー例外"},
    {0x29, "Cache Empty", "Cache Empty", "", "Cache Empty"},
    {0x33, "Initialing system resources...", "Initialing system resources...",
     "Initialing system resource(s)...", "Initialing system resource(s)..."},
    {0x34, "Initialing barcode device..."},
    {0x35, "Initialing bluetooth device..."},
    {0x36, "Communicating(connect)..."},
    {0x37, "Communicating(send)..."},
    {0x38, "Communicating(receive)..."},
    {0x39, "Communicating(parser)..."},
    {0x3A, "Communicating(DNS)..."},
    {0x3B, "Really want to exit the browser?"},
    {0x3C, "Really want to warmboot the device?"},
    {0x3D, "Downloading file(s) %s..."},
    {0x3E, "Uploading file(s)..."},
    {0x3F,
     "Detected a new version(%s) was available, do you want to update it now? Administrator privileges are "
     "required."},
    {0x40, "Error occurs when updating the program."},
    {0x41, "Version Updating(Communicating)..."},
    {0x42, "Version Updating(Downloading)..."},
    {0x43, "Version Updating(Unzip files)..."},
    {0x46, "[%s]\nBatch data saved\n(%d batch)", "[%s]\nBatch数据已保存\n(%d条)",
     "[%s]\nBatch數據已保存\n(%d條)", "[%s]\nﾊﾞｯﾁﾃﾞｰﾀを保存しました\n(%dﾊﾞｯﾁ)"},
    {0x47, "[%s]\nBatch data sending...\n(%d/%d)", "[%s]\nBatch数据送信中...\n(%d/%d)",
     "[%s]\nBatch數據送信中...\n(%d/%d)", "[%s]\nﾊﾞｯﾁﾃﾞｰﾀ送信中…\n(%d/%d)"},
    {0x48, "[%s]\nMore data to be sent\n[%d Batch]\nNothing allowed until\nall data sent", "[%s]\n有%d条数据",
     "[%s]\n有%d條數據", "[%s]\n未送信ﾃﾞｰﾀ有り\n[%dﾊﾞｯﾁ]\n送信完了まで\n他処理できません"},
    {0x49, "No data to be sent", "HT内已无数据", "HT內已無數據", "未送信ﾃﾞｰﾀ無し"},
    {0x4A,
     "[%s]\nCan't start with normal mode \nbecause the batch data\nis not sent yet.\nPlease choose \"Upload "
     "data\"\nor \"Batch mode\".\n(%dBatch)",
     "%s中有\n%d条数据", "%s中有\n%d條數據",
     "[%s]\n未送信ﾃﾞｰﾀがある為\n通常ﾓｰﾄﾞでは\n起動できません\n「送信」か「ﾊﾞｯﾁﾓｰﾄﾞ」を\n選択してください\n(%"
     "dﾊﾞｯﾁ)"},
    {0x4B, "The batch data sent just now \nwasn't accepted successfully\n(%d/%d)", "数据提交出错\n(%d/%d)",
     "數據提交出錯\n(%d/%d)", "ただ今送ったﾊﾞｯﾁﾃﾞｰﾀは\n正しく受け付けられません\nでした\n(%d/%d)"},
    {0x4C, "Continue", "提交下一条", "提交下一條", "送信続行"},
    {0x4D, "Upload data", "数据提交", "數據提交", "送信"},
    {0x4E, "Batch mode", "Batch mode", "Batch mode", "ﾊﾞｯﾁﾓｰﾄﾞ"},
    {0x4F, "Menu"},
    {0x50, "Retry", "Retry", "Retry", "ﾘﾄﾗｲ"},
    {0x51, "Next batch", "继续操作", "繼續操作", "次ﾊﾞｯﾁへ"},
    {0x52, "Failed to open file", "文件打开失败", "Failed to open file", "バッチ画面が存在しません"},
    {0x53, "", "文件大小超过了上限（16MB）", "", "ファイルサイズが所定の上限（16MB）を超えています"},
};

// Whole codes with a text of their own; the rest of their group keeps the group's text. A page
// reply whose compressed data ends early is no page too large.
constexpr Entry kCodeEntries[] = {
    {0x160325, "Data error(%X)\r\nThe page data arrived incomplete", "数据逻辑错误(%X)\r\n页面数据不完整",
     "數據邏輯錯誤(%X)\r\n頁面數據不完整", "データエラー(%X)\r\nページデータが途中で切れています"},
};

// A linear search in which the first matching row wins. The view points into the static table, so
// it stays valid after the call; an index without a row gives an empty view.
std::string_view EntryText(unsigned index, MessageLanguage language) {
    for (const Entry& entry : kEntries)
        if (entry.index == index) return entry.text(language);
    return {};
}

// A whole-code row wins over the group row: 0x160325 gets its own text, while 0x160001 goes
// through MessageIndex to 0x16 and gets the group's "Data error(%X)".
std::string_view EntryOfCode(std::uint32_t code, MessageLanguage language) {
    for (const Entry& entry : kCodeEntries)
        if (entry.index == code) return entry.text(language);
    return EntryText(MessageIndex(code), language);
}

// Only these six letters count, so flags and widths are not understood: in "%5d" the '%' is
// copied, then '5' and 'd' as plain characters.
bool IsPlaceholder(char conversion) {
    switch (conversion) {
        case 's':
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            return true;
        default:
            return false;
    }
}

// Copies `entry`, replacing each placeholder by what `valueFor(position, conversion)` gives; a
// placeholder without a value stays as written. Values are appended, never scanned.
template <typename ValueFor>
std::string Fill(std::string_view entry, ValueFor valueFor) {
    std::string out;
    out.reserve(entry.size() + 16);
    unsigned position = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        // A '%' that is the last character has nothing after it and is copied as it stands.
        if (c != '%' || i + 1 == entry.size()) {
            out += c;
            continue;
        }
        const char conversion = entry[i + 1];
        // The second '%' is skipped, so it cannot start a placeholder of its own.
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if (IsPlaceholder(conversion)) {
            // The position counts placeholders, not values, and it advances even when no value
            // comes back: in "[%s]\n(%d/%d)" the three placeholders are positions 0, 1 and 2.
            if (std::optional<std::string> value = valueFor(position++, conversion))
                out += *value;
            else
                out.append(entry.substr(i, 2));
            ++i;
        } else {
            // Only the '%' is emitted here; the following character is copied on the next pass of
            // the loop.
            out += c;
        }
    }
    return out;
}

// Sixteen bytes hold the longest result, ten decimal digits or eight hexadecimal digits plus the
// terminator. For example, 0x160325 gives "160325" for %X and %s, and "1442597" for %d, %i and %u.
std::string CodeText(std::uint32_t code, char conversion) {
    char buffer[16];
    const char* format = "%X";  // %X, and %s, which would otherwise read the code as a pointer
    if (conversion == 'x') format = "%x";
    if (conversion == 'd' || conversion == 'i' || conversion == 'u') format = "%u";
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(code));
    return buffer;
}

}  // namespace

// Negative classes and classes above 2 both give English.
MessageLanguage MessageLanguageOf(int languageClass) {
    switch (languageClass) {
        case 0:
            return MessageLanguage::SimplifiedChinese;
        case 1:
            return MessageLanguage::TraditionalChinese;
        case 2:
            return MessageLanguage::Japanese;
        default:
            return MessageLanguage::English;
    }
}

MessageLanguage CurrentMessageLanguage() {
    return MessageLanguageOf(tovik::LanguageClass());
}

// For example, 0x160325 gives 0x16 and 0x53FFFF gives 0x53, while 0xFFFF and 0x540000 lie outside
// the range and give 1.
unsigned MessageIndex(std::uint32_t code) {
    if (code < kFirstMessageCode || code > kLastMessageCode) return 1;
    return code >> 16;
}

// The language is read at each call, so a change of language class applies to the next text.
std::string GetMessageText(std::uint32_t code, bool withCode) {
    return GetMessageText(code, withCode, CurrentMessageLanguage());
}

std::string GetMessageText(std::uint32_t code, bool withCode, MessageLanguage language) {
    // Codes such as the link's 0x210 and 0x211 can reach here: report, then show the common entry.
    if (code < kFirstMessageCode || code > kLastMessageCode)
        qWarning("GetMessageText: code 0x%X has no entry of its own", static_cast<unsigned>(code));
    const std::string_view entry = EntryOfCode(code, language);
    // Placeholders stay as written here, so 0x160000 gives "Data error(%X)".
    if (!withCode) return std::string(entry);
    // Only position 0 receives the code. In the batch notice "[%s]...(%d batch)", the code goes
    // into %s and "%d" is left as written.
    return Fill(entry, [code](unsigned position, char conversion) -> std::optional<std::string> {
        if (position != 0) return std::nullopt;
        return CodeText(code, conversion);
    });
}

std::string FormatMessageText(std::uint32_t code, const std::vector<std::string>& values) {
    return FormatMessageText(code, values, CurrentMessageLanguage());
}

std::string FormatMessageText(std::uint32_t code, const std::vector<std::string>& values,
                              MessageLanguage language) {
    // The conversion letter is ignored, so each value is inserted whatever letter its placeholder
    // has. With values {"A", "3"}, code 0x460000 gives "[A]\nBatch data saved\n(3 batch)" in
    // English.
    return Fill(EntryOfCode(code, language),
                [&values](unsigned position, char) -> std::optional<std::string> {
                    if (position >= values.size()) return std::nullopt;
                    return values[position];
                });
}

}  // namespace comm
