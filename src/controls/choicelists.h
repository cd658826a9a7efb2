#pragma once
// The texts behind the choice controls, as plain data: a combo box's list definition, a list check
// box's option definition, the "page/count" texts of a list selection and the write-back texts of
// chosen items. No windows: the parsers also take outside text (pages, scripts) and are fuzzed.

#include <string>
#include <string_view>
#include <vector>

#include "controls/itemrecord.h"

namespace choicelists {

// One entry of a list definition. `text` is in the program's code page.
struct ListEntry {
    std::string key;
    std::string text;
    std::string label;  // number label for the picker's digit keys
    bool disabled = false;
    ItemRecord item;
};

struct ListDefinition {
    int startX = 0;
    int startY = 0;
    int scope = 0;
    std::string title;          // the picker title, empty without a title tag
    int titleAlign = 0;         // 0..2
    std::vector<int> disabled;  // entry numbers from 1, in ascending order
    bool ownLabels = false;     // entries brought their labels (picker lists)
    int labelDigits = 0;        // length of the longest label, at most 2
    std::vector<ListEntry> entries;
};

constexpr int kMaxLabelledEntries = 199;  // from the 200th entry on the label is "00"
constexpr int kMaxDisabledNumber = 199;   // numbers of 200 and above in a disable tag are ignored
constexpr int kMaxNumericItems = 99;      // a numeric list of a picker combo box: "01" .. "99"

// Parses a list definition: tags "{startx=..}", "{starty=..}", "{scope=.}", "{disable=..}" and
// "{title[:a]=...;" first, then entries separated by ";". An entry is "key:text" followed by item
// fields in the order id, lvalue, barcode1, barcode2, flg1..flg5, text1..text5 (the text is also
// the item's svalue); an entry without ":" is its own key and text. `pickerKind` (record flags 1
// or 4) reads "label:key:text..." when every entry has at least three fields, and numbers the
// entries otherwise ("%02d" through the list with scope 2, else restarting every `pageRows`).
// `numericItems` (flags 4): a list that is only a number n makes the entries "01" .. n.
ListDefinition ParseListDefinition(std::string_view definition, bool pickerKind, int pageRows,
                                   bool numericItems);

// A list check box's option definition: parts separated by ";": "{title}=" text, "{=sql..." (a
// data query, left to the data controls), or "key:text[:extra]" options (at most 100).
struct OptionDefinition {
    std::string title;
    std::string query;                // the "{=sql..." part as written, empty without one
    bool fromDataOperation = false;   // the definition names "dataoperate"
    std::vector<ItemRecord> options;  // key in `key`, text in `svalue`, extra in `text[0]`
};
constexpr int kMaxOptions = 100;
OptionDefinition ParseOptionDefinition(std::string_view definition);

// The item fields that names address, in their order ("flg" last: the five flags).
const std::vector<std::string>& ItemFieldNames();
// One field of an item by name (integers with "%d"); false for an unknown name.
bool ItemFieldText(const ItemRecord& item, std::string_view field, std::string* value);

// What a page text with the value `reference` ("{name}", "{name.field}", "{name.field:n}") shows
// for the chosen `items` of the control `name`; false when the reference is not one of them.
bool WriteBackText(const std::vector<const ItemRecord*>& items, std::string_view name,
                   std::string_view reference, std::string* text);

// The "page/count" text of a list selection for a text of `alignment` (low two bits 2 right, 3
// centred, as text controls read them). A total of zero shows "0/0".
std::string CountText(int current, int total, int alignment);
// The page of the top entry and the page count of a list of `count` entries with `visibleRows` rows.
void SelectPages(int count, int visibleRows, int topIndex, int* page, int* pages);

}  // namespace choicelists
