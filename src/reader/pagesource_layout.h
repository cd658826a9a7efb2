#pragma once
// The byte layout of every page-stream record, slot by slot, with the readable name each slot has
// in a page source. The compiler and the decompiler both walk these tables, so the two cannot
// disagree about a layout.

#include <string>
#include <vector>

namespace pagesource {

enum class SlotType {
    kByte,         // one byte, 0..255
    kOffset,       // one byte: 1..9 tenths right or down, -1..-9 stored as 129..137
    kFlag,         // one byte, true = 1
    kFixed,        // one byte the element itself decides (the input variants' type)
    kNumber3,      // three base-200 digits, each stored plus one
    kText,         // text up to CR LF
    kColour,       // text: #RRGGBB, stored as six hex digits
    kKeepText,     // text: a leading "#" is the keep flag, given as its own attribute
    kKeyCaption,   // text "key:caption", given as two attributes (or whole, as `third`)
    kBackOrImage,  // text: a colour, or an image file name (one with a ".")
};

// A value the compiler derives from the element's children when the attribute is left out.
enum class Computed { kNone, kOptionCountLow, kOptionCountHigh, kVisibleLines, kItemCount, kPartCount };

struct EnumName {
    const char* name;
    int value;
};

struct Slot {
    SlotType type = SlotType::kByte;
    std::string name;    // the attribute
    std::string second;  // keep flag, caption or image attribute of a composite text
    std::string third;   // the whole "key:caption" text of a list check box
    int limit = 0;       // texts: most bytes the browser keeps (0 = no limit)
    int def = 0;         // numbers: value when the attribute is left out
    const std::vector<EnumName>* names = nullptr;
    bool element = false;  // may also be written as a child element
    bool spare = false;    // the browser does not read it
    Computed computed = Computed::kNone;

    bool IsText() const { return type >= SlotType::kText; }
};

struct Layout {
    std::string element;
    int type = 0;        // record type byte; 0 for the page header and sub-records
    int marker = 0;      // sub-records: the byte that introduces them
    int inputType = -1;  // input variants: the input type byte they stand for
    std::vector<Slot> items;
    std::vector<std::string> children;  // child elements besides element-capable texts
    int FieldCount() const;
};

const std::vector<Layout>& Layouts();
const Layout* FindLayout(const std::string& element);
const Layout* LayoutForType(int type);      // the plain input for type 3
const Layout* InputVariant(int inputType);  // radio, checkbox or combo; nullptr for other types

// Control records that may stand on a page (or in a group, a sub-page's records).
const std::vector<std::string>& RecordElements();

}  // namespace pagesource
