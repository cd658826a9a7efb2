/*
 * Turns choice-control definition texts into plain structs, and formats the texts derived from
 * them. ParseListDefinition reads the leading tags first, then a numeric shortcut, then
 * ";"-separated entries split at ":" into fields, and then it decides on labels, numbering and
 * disabled entries, in that order. Every stored text goes through `cut` with its byte limit.
 * ItemFieldNames and ItemFieldText share one naming of item fields, which WriteBackText uses to
 * resolve references. CountText and SelectPages keep no state.
 */
#include "controls/choicelists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "page/texthelpers.h"

namespace choicelists {

namespace {

// Only ASCII digits count, whatever the locale.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number of at most `digits` leading digits; a tag without a value (or an empty one) means 1.
int tagNumber(std::string_view value, bool hasValue, int digits) {
    // Digits are read only up to `digits` or the first non-digit. With a limit of 2, "12x" gives
    // 12, "123" gives 12 and "x" gives 1, and with a limit of 1 the scope "25" gives 2.
    if (!hasValue || value.empty()) return 1;
    int number = 0, used = 0;
    for (char c : value) {
        if (!isDigit(c) || used == digits) break;
        number = number * 10 + (c - '0');
        ++used;
    }
    return used ? number : 1;
}

// Reads an optional sign and then the leading digits, and stops at the first non-digit. An empty
// or non-numeric text gives 0. The size is capped at 2147483647, so "-9999999999" gives
// -2147483647.
int parseInt(std::string_view text) {
    int sign = 1;
    std::size_t at = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text[0] == '-' ? -1 : 1;
        at = 1;
    }
    long long value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 2147483647LL) value = 2147483647LL;
    }
    return static_cast<int>(sign * value);
}

std::string cut(std::string_view text, std::size_t bytes) {
    return tovik::CopyText(text, -1, bytes + 1);
}

// "1,3,5:7,9:" into entry numbers; an empty end is `last` (known once the entries are read).
std::vector<int> disabledNumbers(std::string_view list, int last) {
    // Sorted, with duplicates removed. For example "1,3,5:7,9:" with `last` 12 gives
    // 1,3,5,6,7,9,10,11,12. Single numbers outside 1..199 are dropped. A range with a start below
    // 1 begins at 1, and a reversed range like "7:5" adds nothing.
    std::vector<int> numbers;
    for (const std::string& part : tovik::Split(list, ',', 400)) {
        if (part.empty()) continue;
        const std::size_t colon = part.find(':');
        if (colon == std::string::npos) {
            const int n = parseInt(part);
            if (n >= 1 && n <= kMaxDisabledNumber) numbers.push_back(n);
            continue;
        }
        const int from = parseInt(std::string_view(part).substr(0, colon));
        const std::string_view end = std::string_view(part).substr(colon + 1);
        const int to = end.empty() ? last : parseInt(end);
        for (int n = std::max(from, 1); n <= to && n <= kMaxDisabledNumber; ++n) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// Item fields after an entry's key and text, in their order.
void fillItem(ItemRecord* item, const std::vector<std::string>& fields, std::size_t first) {
    // Missing fields read as empty, so their texts stay empty and their flags become 0 (parseInt
    // of "").
    auto at = [&](std::size_t i) -> std::string_view {
        return first + i < fields.size() ? std::string_view(fields[first + i]) : std::string_view();
    };
    item->id = cut(at(0), ItemRecord::kShortBytes);
    item->lvalue = cut(at(1), ItemRecord::kTextBytes);
    item->barcode1 = cut(at(2), ItemRecord::kTextBytes);
    item->barcode2 = cut(at(3), ItemRecord::kTextBytes);
    for (std::size_t f = 0; f < 5; ++f) item->flg[f] = parseInt(at(4 + f));
    for (std::size_t t = 0; t < 5; ++t) item->text[t] = cut(at(9 + t), ItemRecord::kTextBytes);
}

}  // namespace

ListDefinition ParseListDefinition(std::string_view definition, bool pickerKind, int pageRows,
                                   bool numericItems) {
    ListDefinition list;
    std::string disableTag;
    bool hasDisable = false;
    std::string_view rest = definition;
    // Tags are read only while the remaining text starts with "{". A tag name runs up to the first
    // "=", "}", ":" or ";".
    while (!rest.empty() && rest[0] == '{') {
        std::size_t nameEnd = 1;
        while (nameEnd < rest.size() && rest[nameEnd] != '=' && rest[nameEnd] != '}' &&
               rest[nameEnd] != ':' && rest[nameEnd] != ';')
            ++nameEnd;
        const std::string_view tag = rest.substr(1, nameEnd - 1);
        if (tag == "title") {
            // "{title[:a]=text" up to the next ";"; the title itself may hold braces.
            std::size_t at = nameEnd;
            // Only one digit is read, and an alignment above 2 becomes 0, so "{title:5=Hi;" gives
            // alignment 0.
            if (at < rest.size() && rest[at] == ':') {
                ++at;
                if (at < rest.size() && isDigit(rest[at])) {
                    list.titleAlign = rest[at] - '0';
                    if (list.titleAlign > 2) list.titleAlign = 0;
                    ++at;
                }
            }
            // The title ends at the first ";" outside braces ("{comboxpage:1;9}" stays whole).
            std::size_t semicolon = std::string_view::npos;
            int depth = 0;
            for (std::size_t i = at; i < rest.size(); ++i) {
                if (rest[i] == '{') ++depth;
                if (rest[i] == '}' && depth > 0) --depth;
                if (rest[i] == ';' && depth == 0) {
                    semicolon = i;
                    break;
                }
            }
            std::string_view title = rest.substr(
                at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at);
            if (!title.empty() && title[0] == '=') title.remove_prefix(1);
            // The "}" that closes the tag itself.
            if (!title.empty() && title.back() == '}' &&
                std::count(title.begin(), title.end(), '{') < std::count(title.begin(), title.end(), '}'))
                title.remove_suffix(1);
            list.title = cut(title, ItemRecord::kTextBytes);
            // A title with no ";" after it takes the whole rest, so the list has no entries.
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            continue;
        }
        // Any other tag name ends the tag loop, and the text from its "{" on is read as entries.
        if (tag != "startx" && tag != "starty" && tag != "scope" && tag != "disable") break;
        const std::size_t close = rest.find('}', nameEnd);
        if (close == std::string_view::npos) break;  // not a tag: the entries begin here
        // A value exists only when "=" follows the name directly. "{startx}" and "{startx:3}" both
        // give 1 through tagNumber.
        const bool hasValue = rest[nameEnd] == '=';
        const std::string_view value =
            hasValue ? rest.substr(nameEnd + 1, close - nameEnd - 1) : std::string_view();
        if (tag == "startx") list.startX = tagNumber(value, hasValue, 2);
        if (tag == "starty") list.startY = tagNumber(value, hasValue, 2);
        if (tag == "scope") list.scope = tagNumber(value, hasValue, 1);
        // A disable tag without a value is ignored, and a later disable tag replaces an earlier
        // one.
        if (tag == "disable" && hasValue) {
            hasDisable = true;
            disableTag = std::string(value);
        }
        rest = rest.substr(close + 1);
        // Only one ";" after a tag is skipped.
        if (!rest.empty() && rest[0] == ';') rest.remove_prefix(1);
    }

    // A numeric list of a picker combo box: its entries are numbered "01", "02", ...
    if (numericItems && !rest.empty() && rest.size() <= 3 &&
        std::all_of(rest.begin(), rest.end(), [](char c) { return isDigit(c); })) {
        // At most 99 entries are made. "120" gives "01".."99", and "0" gives none. The rest is
        // then emptied so that no entry rows are read, but picker labels are still assigned below.
        const int count = std::min(parseInt(rest), kMaxNumericItems);
        for (int n = 1; n <= count; ++n) {
            char text[16];
            std::snprintf(text, sizeof text, "%02d", n);
            ListEntry entry;
            entry.key = entry.text = text;
            entry.item.key = entry.item.svalue = text;
            list.entries.push_back(std::move(entry));
        }
        rest = std::string_view();
    }

    // Empty parts between ";" are skipped. A part is split at ":" into at most 16 fields, and text
    // after the colon that ends the 16th field is dropped.
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find(';', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;) {
            const std::size_t colon = part.find(':', from);
            fields.emplace_back(
                part.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
            if (colon == std::string_view::npos || fields.size() == 16) break;
            from = colon + 1;
        }
        rows.push_back(std::move(fields));
    }
    // Labels come from the entries only when every row has at least three fields. A single shorter
    // row switches this off for all of them.
    list.ownLabels = pickerKind && !rows.empty() &&
                     std::all_of(rows.begin(), rows.end(), [](const auto& f) { return f.size() >= 3; });
    for (const auto& fields : rows) {
        ListEntry entry;
        const std::size_t first = list.ownLabels ? 1 : 0;
        if (list.ownLabels) entry.label = cut(fields[0], 2);
        entry.key = fields[first];
        // With only one field, the key is also the text, and the text becomes the item's svalue.
        entry.text = fields.size() > first + 1 ? fields[first + 1] : fields[first];
        entry.item.key = cut(entry.key, ItemRecord::kShortBytes);
        entry.item.svalue = cut(entry.text, ItemRecord::kTextBytes);
        fillItem(&entry.item, fields, first + 2);
        list.entries.push_back(std::move(entry));
    }

    if (pickerKind && !list.ownLabels) {
        // Labels restart on each page of `pageRows` rows. With pageRows 5, index 7 gets "03",
        // while with scope 2 it gets "08". From index 199 on the label stays "00". A count of
        // "100" or more is cut to two characters, so with scope 2 index 150 prints "151" and keeps
        // "15".
        const int rowsPerPage = pageRows > 0 ? pageRows : static_cast<int>(list.entries.size());
        for (std::size_t i = 0; i < list.entries.size(); ++i) {
            const int index = static_cast<int>(i);
            char label[16] = "00";
            if (index < kMaxLabelledEntries)
                std::snprintf(label, sizeof label, "%02d",
                              (list.scope == 2 || rowsPerPage == 0 ? index : index % rowsPerPage) + 1);
            list.entries[i].label = std::string(label).substr(0, 2);  // a label holds two characters
        }
    }
    // Stays 0 when no entry has a label, as in a list that is not a picker.
    for (const ListEntry& entry : list.entries)
        list.labelDigits =
            std::max(list.labelDigits, static_cast<int>(std::min<std::size_t>(entry.label.size(), 2)));

    if (hasDisable) {
        // An empty range end stands for the entry count. Numbers beyond the entries stay in
        // `disabled` but mark no entry.
        list.disabled = disabledNumbers(disableTag, static_cast<int>(list.entries.size()));
        for (int n : list.disabled)
            if (n <= static_cast<int>(list.entries.size()))
                list.entries[static_cast<std::size_t>(n - 1)].disabled = true;
    }
    return list;
}

OptionDefinition ParseOptionDefinition(std::string_view definition) {
    OptionDefinition out;
    // Checked anywhere in the text. The flag suppresses the key:text options, but the title and
    // query parts are still read.
    out.fromDataOperation = definition.find("dataoperate") != std::string_view::npos;
    for (const std::string& part : tovik::Split(definition, ';', 1000)) {
        if (part.empty()) continue;
        // The eight characters of "{title}=" are stripped, and a later title part replaces an
        // earlier one.
        if (part.rfind("{title}=", 0) == 0) {
            out.title = cut(std::string_view(part).substr(8), ItemRecord::kTextBytes);
            continue;
        }
        if (part.rfind("{=sql", 0) == 0) {
            out.query = part;
            continue;
        }
        if (out.fromDataOperation) continue;
        // The loop stops at the 100th option, so parts after it, including a title or query, are
        // not read.
        if (static_cast<int>(out.options.size()) == kMaxOptions) break;
        const std::vector<std::string> fields = tovik::Split(part, ':', 3);
        ItemRecord item;
        item.key = cut(fields[0], ItemRecord::kShortBytes);
        // An option without ":" uses its key as its text.
        item.svalue = cut(fields.size() > 1 ? fields[1] : fields[0], ItemRecord::kTextBytes);
        if (fields.size() > 2) item.text[0] = cut(fields[2], ItemRecord::kTextBytes);
        out.options.push_back(std::move(item));
    }
    return out;
}

// Built once, on the first call. Its order up to "flg5" is the order of the comma-separated fields
// in a whole-item write-back.
const std::vector<std::string>& ItemFieldNames() {
    static const std::vector<std::string> names = {
        "id",   "key",  "lvalue", "svalue", "barcode1", "barcode2", "flg1",  "flg2", "flg3",
        "flg4", "flg5", "text1",  "text2",  "text3",    "text4",    "text5", "flg"};
    return names;
}

bool ItemFieldText(const ItemRecord& item, std::string_view field, std::string* value) {
    // On an unknown name `value` is left untouched.
    if (field == "id") {
        *value = item.id;
    } else if (field == "key") {
        *value = item.key;
    } else if (field == "lvalue") {
        *value = item.lvalue;
    } else if (field == "svalue") {
        *value = item.svalue;
    } else if (field == "barcode1") {
        *value = item.barcode1;
    } else if (field == "barcode2") {
        *value = item.barcode2;
    } else if (field == "flg") {
        char text[80];
        std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", item.flg[0], item.flg[1], item.flg[2], item.flg[3],
                      item.flg[4]);
        *value = text;
    } else if (field.size() == 4 && field.substr(0, 3) == "flg" && field[3] >= '1' && field[3] <= '5') {
        *value = std::to_string(item.flg[static_cast<std::size_t>(field[3] - '1')]);
    } else if (field.size() == 5 && field.substr(0, 4) == "text" && field[4] >= '1' && field[4] <= '5') {
        *value = item.text[static_cast<std::size_t>(field[4] - '1')];
    } else {
        return false;
    }
    return true;
}

bool WriteBackText(const std::vector<const ItemRecord*>& items, std::string_view name,
                   std::string_view reference, std::string* text) {
    // The reference must be "{", then the name, then an optional part, then "}". A longer name
    // such as "{namex}" fails further down, because the character after the name is not ".".
    if (reference.size() < name.size() + 2 || reference.front() != '{' || reference.back() != '}')
        return false;
    std::string_view inside = reference.substr(1, reference.size() - 2);
    if (inside.substr(0, name.size()) != name) return false;
    inside.remove_prefix(name.size());
    auto join = [&](auto partOf) {
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ';';
            out += partOf(*items[i]);
        }
        return out;
    };
    if (inside.empty()) {
        *text = join([](const ItemRecord& item) {
            std::string out, part;
            const auto& names = ItemFieldNames();
            // The last name, "flg", is left out because flg1..flg5 already carry the five flags,
            // so each item gives 16 comma-separated fields and items are joined by ";".
            for (std::size_t f = 0; f + 1 < names.size(); ++f) {
                ItemFieldText(item, names[f], &part);
                if (f) out += ',';
                out += part;
            }
            return out;
        });
        return true;
    }
    if (inside[0] != '.') return false;
    inside.remove_prefix(1);
    const std::size_t colon = inside.find(':');
    const std::string_view field = inside.substr(0, colon);
    std::string probe;
    // The field name is checked on an empty record, so an unknown field fails even when there are
    // no items.
    if (!ItemFieldText(ItemRecord(), field, &probe)) return false;
    if (colon != std::string_view::npos) {
        const std::string_view number = inside.substr(colon + 1);
        if (number.empty() || !std::all_of(number.begin(), number.end(), isDigit)) return false;
        const int n = parseInt(number);
        text->clear();
        // An item number out of range gives an empty text but still counts as a match. With items
        // keyed "a" and "b", "{list.key:2}" gives "b", "{list.key:3}" gives "" and "{list.key}"
        // gives "a;b".
        if (n >= 1 && n <= static_cast<int>(items.size()))
            ItemFieldText(*items[static_cast<std::size_t>(n - 1)], field, text);
        return true;
    }
    *text = join([&](const ItemRecord& item) {
        std::string part;
        ItemFieldText(item, field, &part);
        return part;
    });
    return true;
}

std::string CountText(int current, int total, int alignment) {
    const char* format = "%d/%d";
    // The width comes from the total. With alignment 2, current 7 of 120 shows "007/120"; with
    // alignment 3 it shows "  7/120"; otherwise it shows "7/120".
    const int digits = total >= 100 ? 3 : total >= 10 ? 2 : 1;
    if ((alignment & 3) == 2) format = digits == 3 ? "%03d/%d" : digits == 2 ? "%02d/%d" : "%d/%d";
    if ((alignment & 3) == 3) format = digits == 3 ? "%3d/%d" : digits == 2 ? "%2d/%d" : "%d/%d";
    char text[40];
    std::snprintf(text, sizeof text, format, current, total);
    return text;
}

void SelectPages(int count, int visibleRows, int topIndex, int* page, int* pages) {
    // The page count is count divided by rows, rounded up. The page is the top index divided by
    // rows, rounded up, plus one, capped at the page count. With 25 entries and 10 rows there are
    // 3 pages: top index 0 gives page 1, 5 or 10 gives 2, and 24 gives 4, capped to 3.
    const int rows = std::min(count, visibleRows);
    if (count <= 0 || rows <= 0) {
        // The count on its own would divide by zero: an empty list is on page 0 of 0.
        *page = 0;
        *pages = 0;
        return;
    }
    *pages = (count - 1) / rows + 1;
    *page = (topIndex + rows - 1) / rows + 1;
    if (*page > *pages) *page = *pages;
}

}  // namespace choicelists
