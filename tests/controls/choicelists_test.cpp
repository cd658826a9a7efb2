// The texts behind the choice controls: list definitions, option definitions, write-back texts and
// the page/count texts of list selections.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/choicelists.h"

using namespace choicelists;

namespace {

// Joins entries as "key=text" with "|", e.g. "A=Apples|B=Pears"; an empty list gives "".
std::string keys(const ListDefinition& list) {
    std::string out;
    for (const ListEntry& e : list.entries) out += (out.empty() ? "" : "|") + e.key + "=" + e.text;
    return out;
}

// Joins the entries' picker labels with commas, e.g. "01,02,01".
std::string labels(const ListDefinition& list) {
    std::string out;
    for (const ListEntry& e : list.entries) out += (out.empty() ? "" : ",") + e.label;
    return out;
}

// One mark per entry in order: 'x' when disabled, '.' otherwise, e.g. ".xxx".
std::string disabledMarks(const ListDefinition& list) {
    std::string out;
    for (const ListEntry& e : list.entries) out += e.disabled ? 'x' : '.';
    return out;
}

}  // namespace

TEST(ListDefinition, TagsAndEntries) {
    struct Case {
        const char* definition;
        int startX, startY, scope;
        const char* title;
        int titleAlign;
        const char* entries;
        const char* disabled;
    };
    // Tags sit in braces before the entries. A numeric tag keeps at most its first two digits for
    // startx ("123" gives 12) and one digit for scope ("29" gives 2). A title with no closing
    // brace runs to the next ";", braces nested in a title keep their ";", and disable positions
    // count from 1. An unknown or unclosed tag is taken as entry text.
    const Case cases[] = {
        {"", 0, 0, 0, "", 0, "", ""},
        {"A:Apples;B:Pears", 0, 0, 0, "", 0, "A=Apples|B=Pears", ".."},
        {"A:Apples;;B:Pears;", 0, 0, 0, "", 0, "A=Apples|B=Pears", ".."},  // empty parts are no entries
        {"Loose", 0, 0, 0, "", 0, "Loose=Loose", "."},                     // its own key and text
        {"{startx=12}{starty=3}{scope=2}A:a", 12, 3, 2, "", 0, "A=a", "."},
        {"{startx}{starty=}{scope}A:a", 1, 1, 1, "", 0, "A=a", "."},  // no value or an empty one: 1
        {"{startx=123}A:a", 12, 0, 0, "", 0, "A=a", "."},             // at most two digits
        {"{scope=29}A:a", 0, 0, 2, "", 0, "A=a", "."},                // one digit
        {"{title=Pick a bin;A:a;B:b", 0, 0, 0, "Pick a bin", 0, "A=a|B=b", ".."},
        {"{title:1=Left;A:a", 0, 0, 0, "Left", 1, "A=a", "."},
        {"{title:2=Right};A:a", 0, 0, 0, "Right", 2, "A=a", "."},
        {"{title=Bins {comboxpage:1;9};A:a", 0, 0, 0, "Bins {comboxpage:1;9}", 0, "A=a", "."},
        {"{disable=2:}A;B;C;D", 0, 0, 0, "", 0, "A=A|B=B|C=C|D=D", ".xxx"},  // open range to the last
        {"{disable=1,3}A;B;C;D", 0, 0, 0, "", 0, "A=A|B=B|C=C|D=D", "x.x."},
        {"{disable=2:3,9}A;B;C;D", 0, 0, 0, "", 0, "A=A|B=B|C=C|D=D", ".xx."},
        {"{disable}A;B", 0, 0, 0, "", 0, "A=A|B=B", ".."},  // without "=" nothing is disabled
        {"{disable=200,0,-1}A;B", 0, 0, 0, "", 0, "A=A|B=B", ".."},
        {"{other}A;B", 0, 0, 0, "", 0, "{other}A={other}A|B=B", ".."},  // not a tag: an entry
        {"{startx=2", 0, 0, 0, "", 0, "{startx=2={startx=2", "."},      // unclosed: an entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        // Not a picker list and no page rows, so no labels are made here.
        const ListDefinition list = ParseListDefinition(c.definition, false, 0, false);
        EXPECT_EQ(list.startX, c.startX);
        EXPECT_EQ(list.startY, c.startY);
        EXPECT_EQ(list.scope, c.scope);
        EXPECT_EQ(list.title, c.title);
        EXPECT_EQ(list.titleAlign, c.titleAlign);
        EXPECT_EQ(keys(list), c.entries);
        EXPECT_EQ(disabledMarks(list), c.disabled);
    }
}

TEST(ListDefinition, ItemFieldsFollowKeyAndText) {
    // After key and text come the id, the long value, two barcodes, five flags, and then the text
    // fields. Trailing empty fields are accepted. The second entry, with only a key and a text,
    // keeps empty barcodes and zero flags.
    const ListDefinition list = ParseListDefinition(
        "K1:Apples:7:long apples:4901:4902:1:0:2:0:3:crate:box::::;K2:Pears", false, 0, false);
    ASSERT_EQ(list.entries.size(), 2u);
    const ItemRecord& a = list.entries[0].item;
    EXPECT_EQ(a.key, "K1");
    EXPECT_EQ(a.svalue, "Apples");
    EXPECT_EQ(a.id, "7");
    EXPECT_EQ(a.lvalue, "long apples");
    EXPECT_EQ(a.barcode1, "4901");
    EXPECT_EQ(a.barcode2, "4902");
    EXPECT_EQ(a.flg, (std::array<int, 5>{1, 0, 2, 0, 3}));
    EXPECT_EQ(a.text[0], "crate");
    EXPECT_EQ(a.text[1], "box");
    const ItemRecord& b = list.entries[1].item;
    EXPECT_EQ(b.key, "K2");
    EXPECT_EQ(b.barcode1, "");
    EXPECT_EQ(b.flg, (std::array<int, 5>{0, 0, 0, 0, 0}));
    // Item texts keep their byte limits.
    const ListDefinition long_ = ParseListDefinition("KEY4567890123:t:ID34567890123", false, 0, false);
    EXPECT_EQ(long_.entries[0].item.key, "KEY4567890");
    EXPECT_EQ(long_.entries[0].item.id, "ID34567890");
}

TEST(ListDefinition, NumberLabelsOfPickerLists) {
    struct Case {
        const char* name;
        std::string definition;
        int pageRows;
        bool numeric;
        const char* keys;
        const char* labels;
        int digits;
    };
    // In a picker, labels restart on each page of pageRows unless the scope is 2. Five entries in
    // 2 rows give 01,02,01,02,01. A leading number on every entry becomes its own label, cut to
    // two characters, and labelDigits follows the longest. When only some entries have one, all
    // are numbered and the fields shift. A bare count expands into items only for the numeric
    // kind.
    const Case cases[] = {
        {"numbered per page", "a;b;c;d;e", 2, false, "a=a|b=b|c=c|d=d|e=e", "01,02,01,02,01", 2},
        {"numbered through the list", "{scope=2}a;b;c", 2, false, "a=a|b=b|c=c", "01,02,03", 2},
        {"own labels", "1:A:Apples;2:B:Pears", 5, false, "A=Apples|B=Pears", "1,2", 1},
        {"own labels cut to two", "123:A:Apples;7:B:Pears", 5, false, "A=Apples|B=Pears", "12,7", 2},
        {"mixed fields are numbered", "1:A:Apples;B:Pears", 5, false, "1=A|B=Pears", "01,02", 2},
        {"numeric items", "3", 5, true, "01=01|02=02|03=03", "01,02,03", 2},
        {"a number without the numeric kind", "3", 5, false, "3=3", "01", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ListDefinition list = ParseListDefinition(c.definition, true, c.pageRows, c.numeric);
        EXPECT_EQ(keys(list), c.keys);
        EXPECT_EQ(labels(list), c.labels);
        EXPECT_EQ(list.labelDigits, c.digits);
    }
    // From the 200th entry on the label is "00".
    std::string many;
    // 205 entries numbered through the list. Entry 98 is the 99th, "99". Entry 150 is the 151st
    // and keeps "15" from "151". From entry 199, the 200th, every label is "00".
    for (int i = 0; i < 205; ++i) many += "e" + std::to_string(i) + ";";
    const ListDefinition list = ParseListDefinition("{scope=2}" + many, true, 10, false);
    ASSERT_EQ(list.entries.size(), 205u);
    EXPECT_EQ(list.entries[98].label, "99");
    EXPECT_EQ(list.entries[150].label, "15");  // "151" in two characters
    EXPECT_EQ(list.entries[199].label, "00");
    EXPECT_EQ(list.entries[204].label, "00");
    // Lists that are not chosen in a picker have no labels.
    for (const ListEntry& entry : ParseListDefinition("a;b", false, 2, false).entries)
        EXPECT_EQ(entry.label, "");
}

TEST(OptionDefinition, TitleOptionsAndSources) {
    // "{title}=" gives the title, the empty part between ";;" adds no option, and a bare "D3" is
    // its own key and value.
    const OptionDefinition d = ParseOptionDefinition("{title}=Damage;D1:Dented:side;D2:Wet;;D3");
    EXPECT_EQ(d.title, "Damage");
    ASSERT_EQ(d.options.size(), 3u);
    EXPECT_EQ(d.options[0].key, "D1");
    EXPECT_EQ(d.options[0].svalue, "Dented");
    EXPECT_EQ(d.options[0].text[0], "side");
    EXPECT_EQ(d.options[1].svalue, "Wet");
    EXPECT_EQ(d.options[2].key, "D3");
    EXPECT_EQ(d.options[2].svalue, "D3");

    // A "{=...}" part is kept as the query and yields no options. A "dataoperate:" source yields
    // none either.
    const OptionDefinition query = ParseOptionDefinition("{title}=Bins;{=sql:bins}");
    EXPECT_EQ(query.query, "{=sql:bins}");
    EXPECT_TRUE(query.options.empty());
    EXPECT_TRUE(ParseOptionDefinition("dataoperate:stock;A:a").fromDataOperation);
    EXPECT_TRUE(ParseOptionDefinition("dataoperate:stock;A:a").options.empty());

    std::string many;
    for (int i = 0; i < 120; ++i) many += "k" + std::to_string(i) + ":t;";
    // 120 parts are read, but the options stop at kMaxOptions.
    EXPECT_EQ(ParseOptionDefinition(many).options.size(), static_cast<std::size_t>(kMaxOptions));
}

TEST(WriteBack, TextsOfChosenItems) {
    ItemRecord a, b;
    a.key = "D1";
    a.svalue = "Dented";
    a.flg = {1, 2, 3, 4, 5};
    b.key = "D2";
    b.svalue = "Wet";
    const std::vector<const ItemRecord*> items = {&a, &b};
    struct Case {
        const char* reference;
        bool answers;
        const char* text;
    };
    // Each choice gives one value and the values are joined with ";": "flg1" is the first flag and
    // "flg" all five with commas. ":n" picks the nth choice from 1, and one past the end answers
    // with empty text. The bare name gives whole comma-joined records. A wrong name or field,
    // missing braces or a non-numeric index do not answer.
    const Case cases[] = {
        {"{dmg.key}", true, "D1;D2"},
        {"{dmg.svalue}", true, "Dented;Wet"},
        {"{dmg.flg1}", true, "1;0"},
        {"{dmg.flg}", true, "1,2,3,4,5;0,0,0,0,0"},
        {"{dmg.key:2}", true, "D2"},
        {"{dmg.key:3}", true, ""},  // no third choice
        {"{dmg}", true, ",D1,,Dented,,,1,2,3,4,5,,,,,;,D2,,Wet,,,0,0,0,0,0,,,,,"},
        {"{dmg.colour}", false, ""},
        {"{dmgx.key}", false, ""},
        {"{other.key}", false, ""},
        {"dmg.key", false, ""},
        {"{dmg.key:x}", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::string text;
        EXPECT_EQ(WriteBackText(items, "dmg", c.reference, &text), c.answers);
        if (c.answers) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(SelectTexts, PagesAndCounts) {
    struct Case {
        int count, rows, top;
        int page, pages;
    };
    // 25 entries in pages of 10 make 3 pages, and a top row of 15 already counts as page 3. No
    // entries or no rows give 0 and 0.
    const Case cases[] = {
        {25, 10, 0, 1, 3}, {25, 10, 10, 2, 3}, {25, 10, 15, 3, 3},
        {3, 10, 0, 1, 1},  {0, 10, 0, 0, 0},  // an empty list would divide by zero
        {5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " rows " + std::to_string(c.rows) + " top " +
                     std::to_string(c.top));
        int page = -1, pages = -1;
        SelectPages(c.count, c.rows, c.top, &page, &pages);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(pages, c.pages);
    }
    struct Text {
        int current, total, alignment;
        const char* text;
    };
    // Alignment 2 pads the current number with zeros to the total's width, so 7 of 250 gives
    // "007/250". Alignment 3 pads with spaces, and 0 does not pad. A one-digit total needs no
    // padding, 0/0 stays the same under each alignment, and 0xE pads as 2 does.
    const Text texts[] = {
        {7, 25, 2, "07/25"},    {7, 25, 3, " 7/25"},   {7, 25, 0, "7/25"}, {7, 250, 2, "007/250"},
        {7, 250, 3, "  7/250"}, {3, 5, 2, "3/5"},      {0, 0, 2, "0/0"},   {0, 0, 3, "0/0"},
        {0, 0, 0, "0/0"},       {7, 25, 0xE, "07/25"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(CountText(t.current, t.total, t.alignment), t.text);
    }
}
