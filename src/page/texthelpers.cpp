/*
 * Provides text helpers for the page engine that hold no page state beyond two process-wide
 * atomics. One is the program code page, which SharedData sets and which every byte/wide
 * conversion and cut here uses; the other is an optional forced language class. On top of them sit
 * splitting, bounded URL encoding, colour parsing into BGR, a mapping of key codes to single
 * characters, date and time formatting with offsets or a picture, a local-address test and JSON
 * quoting. A capacity argument counts a terminating unit: results longer than capacity - 1 are
 * either cut (CopyText, UrlEncode) or returned empty (ToWide, ToMultibyte).
 */
#include "page/texthelpers.h"

#include <QLocale>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "page/shareddata.h"
#include "platform/codepage.h"
#include "platform/messages.h"

namespace tovik {
namespace {

// UTF-8 until SetProgramCodePage is called; -1 in the override means the system locale decides.
std::atomic<int> g_codePage{platform::CP_UTF8};
std::atomic<int> g_languageOverride{-1};

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Swaps the red and blue bytes: 0x112233 becomes 0x332211, the layout the colour parsers return.
constexpr std::uint32_t bgr(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

struct NamedColour {
    const char* name;
    std::uint32_t rgb;
};

// The web colour names of the X11 list as browsers accept them ("lightgrey" is the one grey with e).
constexpr NamedColour kColourNames[] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};
static_assert(sizeof kColourNames / sizeof kColourNames[0] == 140, "the web colour list has 140 names");

// Reads an optional sign and digits at `pos`; false when there are no digits.
bool readNumber(std::string_view text, size_t& pos, long& value) {
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    size_t digitsStart = p;
    long n = 0;
    // At most nine digits are read, so the value always fits a 32-bit long; a tenth digit is left
    // for the caller. On failure `pos` is not moved, even past a sign.
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && p - digitsStart < 9)
        n = n * 10 + (text[p++] - '0');
    if (p == digitsStart) return false;
    value = negative ? -n : n;
    pos = p;
    return true;
}

// "#" and a format number of one or two digits; the offsets that follow go to `onOffset`.
template <typename OnOffset>
int readFormat(std::string_view spec, OnOffset onOffset) {
    // Starts after the "#", and `pos < 3` stops the format at two digits. Each signed number
    // followed by one character is then an offset: "#2+1M-3d" gives format 2 and the calls ('M',
    // 1) and ('d', -3). Parsing stops at the first character that does not start a number, and a
    // trailing number without a unit is dropped. No digits after "#" gives format 0.
    size_t pos = 1;
    int format = 0;
    while (pos < spec.size() && pos < 3 && std::isdigit(static_cast<unsigned char>(spec[pos])))
        format = format * 10 + (spec[pos++] - '0');
    long value = 0;
    while (pos < spec.size() && readNumber(spec, pos, value)) {
        if (pos >= spec.size()) break;
        onOffset(spec[pos++], value);
    }
    return format;
}

// The last occurrences of each letter in the picture take the digits of its value, from the right.
std::string fillPicture(std::string_view picture, const std::vector<std::pair<char, std::string>>& values) {
    std::string out(picture);
    for (const auto& [letter, digits] : values) {
        size_t next = digits.size();
        // Walks the picture right to left, so the rightmost occurrences get the last digits.
        // Digits "1234" in "yy" give "34", and in "yyyyy" give "01234": letters left over become
        // '0'.
        for (size_t i = out.size(); i-- > 0;) {
            if (out[i] != letter) continue;
            out[i] = next > 0 ? digits[--next] : '0';
        }
    }
    return out;
}

std::string two(int n) {
    char buffer[16];
    // Zero-padded to two digits; larger numbers keep all their digits.
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

}  // namespace

int ProgramCodePage() {
    return g_codePage.load();
}
void SetProgramCodePage(int codePage) {
    g_codePage.store(codePage);
}

int LanguageClass() {
    int forced = g_languageOverride.load();
    if (forced >= 0) return forced;
    const QLocale locale = QLocale::system();
    // Class 0 for Chinese outside Taiwan, 1 for Chinese in Taiwan, 2 for Japanese, 3 for every
    // other language; SelectCodePage maps the class to a default code page.
    if (locale.language() == QLocale::Chinese) return locale.country() == QLocale::Taiwan ? 1 : 0;
    if (locale.language() == QLocale::Japanese) return 2;
    return 3;
}

void OverrideLanguageClass(int languageClass) {
    g_languageOverride.store(languageClass);
}

std::string CopyText(std::string_view source, long length, std::size_t capacity) {
    // The result has at most capacity - 1 bytes. A negative length takes the whole source, and
    // either way the text ends at its first NUL. The cut goes through platform::CutText with the
    // program code page.
    if (capacity == 0) return std::string();
    if (length >= 0 && static_cast<size_t>(length) < source.size())
        source = source.substr(0, static_cast<size_t>(length));
    if (const size_t nul = source.find('\0'); nul != std::string_view::npos) source = source.substr(0, nul);
    return platform::CutText(source, capacity - 1, ProgramCodePage());
}

QString ToWide(std::string_view source, std::size_t capacity) {
    QString wide = platform::DecodeText(source, ProgramCodePage());
    // Text that is too long gives an empty result, not a shortened one; the +1 leaves room for a
    // terminator.
    if (static_cast<size_t>(wide.size()) + 1 > capacity) return QString();
    return wide;
}

std::string ToMultibyte(const QString& source, std::size_t capacity) {
    std::string bytes = platform::EncodeText(source, ProgramCodePage());
    if (bytes.size() + 1 > capacity) return std::string();
    return bytes;
}

std::vector<std::string> Split(std::string_view text, char separator, std::size_t maximum) {
    std::vector<std::string> parts;
    if (text.empty() || maximum == 0) return parts;
    // A separator of "#" also allows the repeat form "text#N": with exactly one "#" and 1–9 digits
    // after it, the result is N copies of text, at most `maximum`. Example: "ab#3" gives {"ab",
    // "ab", "ab"}, and "ab#0" gives none. "ab#" falls through to the plain split and gives {"ab",
    // ""}.
    if (separator == '#') {
        const size_t hash = text.find('#');
        if (hash != std::string_view::npos && text.find('#', hash + 1) == std::string_view::npos) {
            std::string_view count = text.substr(hash + 1);
            if (!count.empty() && count.size() <= 9 &&
                std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const size_t n = std::min<size_t>(std::stoul(std::string(count)), maximum);
                parts.assign(n, std::string(text.substr(0, hash)));
                return parts;
            }
        }
    }
    size_t start = 0;
    // Stops after `maximum` parts and drops the rest: "a,b,c" with maximum 2 gives {"a", "b"}. A
    // trailing separator yields a final empty part.
    while (parts.size() < maximum) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string UrlEncode(std::string_view source, std::size_t capacity, bool encodeControl) {
    static constexpr char kReserved[] = " \"#$%&'+/:;<=>?@[]\\^`{}|~";
    // A zero capacity is reported to the main window as an argument error (only while the shared
    // data exists) and gives an empty result.
    if (capacity == 0) {
        SharedData* shared = SharedData::Instance();
        if (shared)
            platform::PostMessage(shared->MainWindow(), platform::UM_COMM_ERROR, 0, kUrlEncodeArgumentError);
        return std::string();
    }
    std::string out;
    const size_t limit = capacity - 1;
    for (char ch : source) {
        const auto c = static_cast<unsigned char>(ch);
        char piece[4];
        size_t n = 1;
        // The c != 0 test keeps strchr from matching the list's own terminating NUL. Reserved
        // characters use upper-case hex (" " becomes "%20"). With encodeControl, control and
        // non-ASCII bytes use lower-case hex (0xE9 becomes "%e9"); without it they pass raw.
        if (c != 0 && std::strchr(kReserved, c)) {
            std::snprintf(piece, sizeof piece, "%%%02X", c);
            n = 3;
        } else if (encodeControl && (c < 0x20 || c > 0x7E)) {
            std::snprintf(piece, sizeof piece, "%%%02x", c);
            n = 3;
        } else {
            piece[0] = ch;
        }
        // A piece that no longer fits ends the output, so an escape is never cut in half. Callers
        // that must keep everything pass capacity 3 * size + 1.
        if (out.size() + n > limit) break;
        out.append(piece, n);
    }
    return out;
}

std::uint32_t ParseColour(std::string_view text) {
    // Accepts one to six hex digits, read as 0xRRGGBB and returned swapped: "FF0000" gives
    // 0x0000FF. Anything else gives kUnsetColour.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), isHex)) return kUnsetColour;
    return bgr(static_cast<std::uint32_t>(std::stoul(std::string(text), nullptr, 16)));
}

std::uint32_t ParseColourName(std::string_view name) {
    // Case-insensitive linear search over the 140 names.
    for (const NamedColour& colour : kColourNames)
        if (equalsIgnoreCase(name, colour.name)) return bgr(colour.rgb);
    return kUnsetColour;
}

std::uint32_t ParseConfigColour(std::string_view text) {
    // "#" followed by hex, else a colour name; "#" alone gives kUnsetColour.
    if (!text.empty() && text.front() == '#') return ParseColour(text.substr(1));
    return ParseColourName(text);
}

std::uint16_t TranslateKey(std::uint32_t vk) {
    // Codes above 0xFF give 0xFFFF. Listed codes map to fixed characters, some sharing one (0x1B
    // and 0x7E both give 'Q'). 0x00, 0x09, 0x45 and 0x60–0x6B give 0. Codes that are neither
    // listed nor in a range come back unchanged.
    if (vk > 0xFF) return 0xFFFF;
    switch (vk) {
        case 0x00:
        case 0x09:
        case 0x45:
            return 0;
        case 0x08:
            return 'B';
        case 0x0D:
            return 'e';
        case 0x10:
            return 'F';
        case 0x1B:
            return 'Q';
        case 0x20:
            return 'N';
        case 0x25:
            return '<';
        case 0x26:
            return '^';
        case 0x27:
            return '>';
        case 0x28:
            return 'v';
        case 0x6C:
            return 'l';
        case 0x6D:
            return 'm';
        case 0x6E:
            return 'n';
        case 0x6F:
            return 'o';
        case 0x74:
            return 'E';
        case 0x7C:
            return 'T';
        case 0x7D:
            return 'V';
        case 0x7E:
            return 'Q';
        case 0x7F:
            return 'U';
        case 0x85:
            return 'l';
        default:
            break;
    }
    if (vk >= 0x60 && vk <= 0x6B) return 0;
    // The three ranges map onto consecutive letters: 0x72 gives 'c', 0x77 gives 'h', 0xE3 gives
    // 's'. 0x74 sits between the first two ranges and is handled by the switch.
    if (vk >= 0x70 && vk <= 0x73) return static_cast<std::uint16_t>('a' + (vk - 0x70));
    if (vk >= 0x75 && vk <= 0x7B) return static_cast<std::uint16_t>('f' + (vk - 0x75));
    if (vk >= 0xE0 && vk <= 0xEA) return static_cast<std::uint16_t>('p' + (vk - 0xE0));
    return static_cast<std::uint16_t>(vk);
}

std::string FormatDate(std::string_view reference, const QDateTime& now) {
    const QDate today = now.date();
    // A reference starting with ":" is a picture: its d, M and y letters are filled from the
    // current day, month and full year through fillPicture.
    if (!reference.empty() && reference.front() == ':') {
        return fillPicture(
            reference.substr(1),
            {{'d', two(today.day())}, {'M', two(today.month())}, {'y', std::to_string(today.year())}});
    }
    long years = 0, months = 0, days = 0;
    int format = 1;
    // Without "#" the format stays 1. A "#" reference gives its format number and its y, M and d
    // offsets, which are summed when a unit repeats.
    if (!reference.empty() && reference.front() == '#') {
        format = readFormat(reference, [&](char unit, long value) {
            if (unit == 'y')
                years += value;
            else if (unit == 'M')
                months += value;
            else if (unit == 'd')
                days += value;
        });
    }
    // Years and months first; days then run over month ends into the neighbouring months.
    long monthIndex = today.year() * 12L + (today.month() - 1) + years * 12 + months;
    const int year = static_cast<int>(monthIndex / 12);
    const int month = static_cast<int>(monthIndex % 12) + 1;
    // The day offset is added from the first of the target month, so the day itself can overflow.
    // The 31st plus "1M", when the next month has 30 days, becomes the 1st of the month after.
    const QDate date = QDate(year, month, 1).addDays(today.day() - 1 + days);

    const std::string yyyy = std::to_string(date.year());
    const std::string yy = std::to_string(date.year() % 100);
    const std::string mm = two(date.month());
    const std::string dd = two(date.day());
    // Unknown formats, including 0 and 1, give yyyymmdd. Formats 2–12 are full or partial dates
    // with "-", "/" or no separator; 21–24 give a single field.
    switch (format) {
        case 2:
            return yyyy + "-" + mm + "-" + dd;
        case 3:
            return yyyy + "/" + mm + "/" + dd;
        case 4:
            return yy + mm + dd;
        case 5:
            return yy + "-" + mm + "-" + dd;
        case 6:
            return yy + "/" + mm + "/" + dd;
        case 7:
            return mm + dd;
        case 8:
            return mm + "/" + dd;
        case 9:
            return mm + "-" + dd;
        case 10:
            return yyyy + mm;
        case 11:
            return yyyy + "/" + mm;
        case 12:
            return yyyy + "-" + mm;
        case 21:
            return yyyy;
        case 22:
            return mm;
        case 23:
            return dd;
        case 24:
            return yy;
        default:
            return yyyy + mm + dd;
    }
}

std::string FormatTime(std::string_view reference, const QDateTime& now) {
    const QTime time = now.time();
    if (!reference.empty() && reference.front() == ':') {
        // The picture letters are s, m and H here: lower-case m for minutes, unlike the date
        // picture's M.
        return fillPicture(reference.substr(1),
                           {{'s', two(time.second())}, {'m', two(time.minute())}, {'H', two(time.hour())}});
    }
    long seconds = 0;
    int format = 1;
    if (!reference.empty() && reference.front() == '#') {
        format = readFormat(reference, [&](char unit, long value) {
            if (unit == 'H' || unit == 'h')
                seconds += value * 3600;
            else if (unit == 'M' || unit == 'm')
                seconds += value * 60;
            else if (unit == 'S' || unit == 's')
                seconds += value;
        });
    }
    // Offsets may be negative or larger than a day; the double modulo keeps the total in 0–86399.
    // Example: 30 seconds past midnight with "#-1m" gives -30, then 86370, shown as 235930 since
    // that reference has format 0.
    long total = ((time.msecsSinceStartOfDay() / 1000 + seconds) % 86400 + 86400) % 86400;
    const std::string hh = two(static_cast<int>(total / 3600));
    const std::string mi = two(static_cast<int>(total / 60 % 60));
    const std::string ss = two(static_cast<int>(total % 60));
    // Formats 0, 1 and unknown ones give hhmmss; 2–5 combine fields with or without ":", and 11–13
    // give one field.
    switch (format) {
        case 2:
            return hh + ":" + mi + ":" + ss;
        case 3:
            return hh + ":" + mi;
        case 4:
            return mi + ":" + ss;
        case 5:
            return hh + mi;
        case 11:
            return hh;
        case 12:
            return mi;
        case 13:
            return ss;
        default:
            return hh + mi + ss;
    }
}

bool IsLocalAddress(std::string_view address) {
    // Only these four prefixes count; anything else, including an empty address, is not local.
    for (std::string_view prefix : {"127.", "10.", "192.168.", "169.254."})
        if (address.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// JSON string escapes; bytes at and above 0x80 pass as they are (the text is UTF-8 already).
std::string QuoteJson(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tovik
