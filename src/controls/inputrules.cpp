#include "controls/inputrules.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace inputrules {

namespace {

constexpr const char* kHibcSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The length of an AI's data, the rest of a longer AI included; 0 when it ends at the next "(".
int predefinedLength(const std::string& ai) {
    if (ai.size() < 2) return 0;
    const int head = (ai[0] - '0') * 10 + (ai[1] - '0');
    const int rest = static_cast<int>(ai.size()) - 2;
    switch (head) {
        case 0:
            return 18;
        case 1:
        case 2:
            return 14;
        case 11:
        case 12:
        case 13:
        case 15:
        case 17:
            return 6;
        case 20:
            return 2;
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
            return 8 - rest;
        case 41:
            return 14 - rest;
        default:
            return 0;
    }
}

}  // namespace

CharClasses ClassesFor(std::uint8_t inputMode, std::uint8_t* imeMode) {
    CharClasses c = {};
    std::uint8_t mode = 0;
    if (inputMode & 0x80) {
        for (int i = 0; i < 4; ++i) c[static_cast<std::size_t>(i)] = (inputMode >> i) & 1;
        mode = (inputMode >> 5) & 3;
        // The mode's own class must be allowed; else the first allowed of classes 1..3.
        if (!c[mode]) {
            mode = 0;
            for (std::uint8_t i = 1; i <= 3; ++i)
                if (c[i]) {
                    mode = i;
                    break;
                }
        }
    } else {
        switch (inputMode == 10 ? 6 : inputMode) {
            case 1:
            case 5:
                c = {true, false, false, false};
                break;
            case 2:
                c = {true, true, false, false};
                break;
            case 3:
                c = {true, true, true, true};
                mode = 2;
                break;
            case 4:
                c = {false, true, false, false};
                mode = 1;
                break;
            case 6:
                c = {true, true, false, false};
                mode = 1;
                break;
            case 8:
                c = {false, false, false, true};
                mode = 3;
                break;
            default:  // 7 and any other value: nothing may be typed
                break;
        }
    }
    if (imeMode) *imeMode = mode;
    return c;
}

bool CharAllowed(const CharClasses& c, char16_t ch) {
    if (c[kAny]) return true;
    if (c[kDigits] && ((ch >= u'0' && ch <= u'9') || ch == u'.' || ch == u'-')) return true;
    if (c[kAscii] && ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x7E))) return true;
    if (c[kKatakana] && ((ch >= 0xFF61 && ch <= 0xFF9F) || ch == u'.')) return true;
    return false;
}

bool CheckDigit7Passes(const std::string& text) {
    if (text.size() < 2 || !allDigits(text)) return false;
    int remainder = 0;  // long numbers: the remainder digit by digit
    for (std::size_t i = 0; i + 1 < text.size(); ++i) remainder = (remainder * 10 + (text[i] - '0')) % 7;
    return text.back() - '0' == remainder;
}

const char* DatePicture(int type) {
    switch (type) {
        case 2:
            return "YYYY-MM-DD";
        case 3:
            return "YYYY/MM/DD";
        case 4:
            return "YYMMDD";
        case 5:
            return "YY-MM-DD";
        case 6:
            return "YY/MM/DD";
        case 7:
            return "MMDD";
        case 8:
            return "MM/DD";
        case 9:
            return "MM-DD";
        case 10:
            return "YYYYMM";
        case 11:
            return "YYYY/MM";
        case 12:
            return "YYYY-MM";
        case 21:
            return "YYYY";
        case 22:
            return "MM";
        case 23:
            return "DD";
        case 24:
            return "YY";
        default:
            return "YYYYMMDD";
    }
}

std::string ShowDate(const std::string& d, int type) {
    if (d.size() != 8 || !allDigits(d)) return {};
    const std::string picture = DatePicture(type);
    std::string out;
    for (std::size_t i = 0; i < picture.size();) {
        if (picture.compare(i, 4, "YYYY") == 0) {
            out += d.substr(0, 4);
            i += 4;
        } else if (picture.compare(i, 2, "YY") == 0) {
            out += d.substr(2, 2);
            i += 2;
        } else if (picture.compare(i, 2, "MM") == 0) {
            out += d.substr(4, 2);
            i += 2;
        } else if (picture.compare(i, 2, "DD") == 0) {
            out += d.substr(6, 2);
            i += 2;
        } else {
            out += picture[i++];
        }
    }
    return out;
}

bool DateTextValid(const std::string& text, int type) {
    const std::string picture = DatePicture(type);
    int year = -1, month = -1, day = -1;
    std::size_t at = 0;
    auto number = [&](std::size_t digits, int* out) {
        if (at + digits > text.size()) return false;
        const std::string part = text.substr(at, digits);
        if (!allDigits(part)) return false;
        *out = std::atoi(part.c_str());
        at += digits;
        return true;
    };
    for (std::size_t i = 0; i < picture.size();) {
        bool ok;
        if (picture.compare(i, 4, "YYYY") == 0) {
            ok = number(4, &year);
            i += 4;
        } else if (picture.compare(i, 2, "YY") == 0) {
            ok = number(2, &year);
            if (ok) year += 2000;
            i += 2;
        } else if (picture.compare(i, 2, "MM") == 0) {
            ok = number(2, &month);
            i += 2;
        } else if (picture.compare(i, 2, "DD") == 0) {
            ok = number(2, &day);
            i += 2;
        } else {
            ok = at < text.size() && text[at] == picture[i];
            ++at;
            ++i;
        }
        if (!ok) return false;
    }
    if (at != text.size()) return false;
    if (month != -1 && (month < 1 || month > 12)) return false;
    if (day != -1) {
        static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int most = month == -1 ? 31 : kDays[month - 1];
        if (month == 2 && year != -1) {
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            most = leap ? 29 : 28;
        }
        if (day < 1 || day > most) return false;
    }
    return true;
}

QString QtDateFormat(int type) {
    QString format = QString::fromLatin1(DatePicture(type));
    format.replace(QLatin1String("YYYY"), QLatin1String("yyyy"));
    format.replace(QLatin1String("YY"), QLatin1String("yy"));
    format.replace(QLatin1String("DD"), QLatin1String("dd"));
    return format;
}

std::vector<Element> ParseGs1(const std::string& text) {
    std::vector<Element> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '(') return {};
        const std::size_t close = text.find(')', pos);
        if (close == std::string::npos) return {};
        const std::string ai = text.substr(pos + 1, close - pos - 1);
        if (ai.size() < 2 || ai.size() > 4 || !allDigits(ai)) return {};
        pos = close + 1;
        const int length = predefinedLength(ai);
        std::size_t end = text.find('(', pos);
        if (end == std::string::npos) end = text.size();
        // A predefined length must be met exactly: the next element starts right after it.
        if (length > 0 && end - pos != static_cast<std::size_t>(length)) return {};
        out.emplace_back(ai, text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

char HibcCheckCharacter(const std::string& data) {
    int sum = 0;
    for (char c : data) {
        const char* at = c ? std::strchr(kHibcSet, c) : nullptr;
        if (!at) return 0;
        sum += static_cast<int>(at - kHibcSet);
    }
    return kHibcSet[sum % 43];
}

namespace {

// Secondary data: quantity, expiry date, lot or serial number, then supplementary "/" fields.
void parseSecondary(std::string s, std::vector<Element>* out) {
    std::string supplementary;
    const std::size_t slash = s.find('/');
    if (slash != std::string::npos) {
        supplementary = s.substr(slash);
        s.erase(slash);
    }
    bool serial = false;
    if (s.compare(0, 2, "$$") == 0) {
        s.erase(0, 2);
        if (!s.empty() && s[0] == '+') {
            serial = true;
            s.erase(0, 1);
        }
        if (!s.empty() && (s[0] == '8' || s[0] == '9')) {
            const std::size_t n = s[0] == '8' ? 2 : 5;
            out->emplace_back("HIBCCQtyFlag", s.substr(1, n));
            s.erase(0, std::min(s.size(), n + 1));
        }
        static const int lengths[] = {0, 0, 6, 6, 8, 5, 7, 0};  // by date flag 2..7
        if (!s.empty() && s[0] >= '2' && s[0] <= '7') {
            const int n = lengths[s[0] - '0'];
            out->emplace_back("ExpDateFlag", s.substr(0, 1));
            out->emplace_back("ExpDateFormat", s.substr(1, static_cast<std::size_t>(n)));
            s.erase(0, std::min(s.size(), static_cast<std::size_t>(n) + 1));
        } else if (s.size() >= 4 && (s[0] == '0' || s[0] == '1')) {
            out->emplace_back("ExpDateFlag", "");
            out->emplace_back("ExpDateFormat", s.substr(0, 4));  // MMYY
            s.erase(0, 4);
        }
    } else if (s.compare(0, 2, "$+") == 0) {
        serial = true;
        s.erase(0, 2);
    } else if (!s.empty() && s[0] == '$') {
        s.erase(0, 1);
    } else if (s.size() >= 5 && allDigits(s.substr(0, 5))) {
        out->emplace_back("ExpDateFlag", "5");
        out->emplace_back("ExpDateFormat", s.substr(0, 5));  // YYJJJ
        s.erase(0, 5);
    }
    if (!s.empty()) out->emplace_back(serial ? "SerialnumberField" : "LotBatchField", s);
    // Supplementary fields: "/16D" production date, "/14D" expiry date, "/S" serial number.
    std::size_t at = 0;
    while (at < supplementary.size()) {
        std::size_t next = supplementary.find('/', at + 1);
        if (next == std::string::npos) next = supplementary.size();
        const std::string field = supplementary.substr(at + 1, next - at - 1);
        if (field.compare(0, 3, "16D") == 0) out->emplace_back("Productiondate", field.substr(3));
        if (field.compare(0, 3, "14D") == 0) {
            out->emplace_back("ExpDateFlag", "14D");
            out->emplace_back("ExpDateFormat", field.substr(3));
        }
        if (!field.empty() && field[0] == 'S') out->emplace_back("SerialnumberField", field.substr(1));
        at = next;
    }
}

}  // namespace

std::vector<Element> ParseHibc(const std::string& raw) {
    std::string text = raw;
    if (text.size() >= 2 && text.front() == '*' && text.back() == '*') text = text.substr(1, text.size() - 2);
    if (text.size() < 3 || text[0] != '+') return {};
    const std::string data = text.substr(0, text.size() - 1);
    if (HibcCheckCharacter(data) != text.back()) return {};
    std::string body = data.substr(1);
    std::vector<Element> out;
    if (std::isalpha(static_cast<unsigned char>(body[0]))) {
        std::string primary = body, secondary;
        const std::size_t slash = body.find('/');
        if (slash != std::string::npos) {
            primary = body.substr(0, slash);
            secondary = body.substr(slash + 1);
        }
        // LIC (4), product number (1..18), unit of measure (1 digit).
        if (primary.size() < 6 || primary.size() > 23) return {};
        out.emplace_back("LIC", primary.substr(0, 4));
        out.emplace_back("ProductNo", primary.substr(4, primary.size() - 5));
        out.emplace_back("UnitofMeasureID", primary.substr(primary.size() - 1));
        if (!secondary.empty()) parseSecondary(secondary, &out);
    } else {
        // Secondary data alone ends with the link character (the primary's check character).
        if (body.size() < 2) return {};
        parseSecondary(body.substr(0, body.size() - 1), &out);
    }
    return out;
}

}  // namespace inputrules
