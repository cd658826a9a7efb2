/*
 * Builds, once and on first use, the table of record layouts for every element a page source can
 * contain: its record type, optional marker, input variant, allowed child elements and the ordered
 * slots that make up its fields. Builder fills one Layout through chained calls, and each call
 * appends Slot entries in the order the calls are made. build() runs one chain per element, and
 * Layouts() keeps the result in a function-local static. FindLayout, LayoutForType and
 * InputVariant search that table linearly and return pointers into it. RecordElements lists 28 of
 * the element names, leaving out page, option, part and item.
 */
#include "reader/pagesource_layout.h"

namespace pagesource {

namespace {

// Name tables pair a source word with the number stored in the slot; a B slot given one of these
// tables takes its value by name, e.g. "dialog" stands for 2 in the page kind.
const std::vector<EnumName> kPageKinds = {{"normal", 1}, {"dialog", 2}, {"run", 3}, {"popup", 4}};
// Values are sparse (0, 2, 7, 8, 9, 11); numbers between them have no name in this table.
const std::vector<EnumName> kInputTypes = {{"plain", 0}, {"password", 2}, {"picture", 7},
                                           {"file", 8},  {"date", 9},     {"link", 11}};
// Button type names; several words map to values far apart, such as "commit-unchecked" to 21 and
// "ask-exit" to 104.
const std::vector<EnumName> kButtonTypes = {{"link", 1},     {"commit", 2},       {"exit", 4},
                                            {"previous", 5}, {"act", 7},          {"commit-unchecked", 21},
                                            {"next", 25},    {"close-popup", 30}, {"settings", 97},
                                            {"send", 99},    {"about", 100},      {"ask-exit", 104}};
// Alignment names shared by the align slots of text and button; 1 has no name here.
const std::vector<EnumName> kAlign = {{"left", 0}, {"right", 2}, {"center", 3}};

// Collects one Layout; each builder method appends a Slot in call order, so the order of a chain
// is the order of the layout's items.
class Builder {
  public:
    // The element name used in the source and the record type number; type 0 is used by page,
    // option and part, which LayoutForType never returns.
    Builder(const char* element, int type) {
        layout_.element = element;
        layout_.type = type;
    }
    // Only option, part and item set a marker; other layouts keep the Layout default.
    Builder& Marker(int marker) {
        layout_.marker = marker;
        return *this;
    }
    // Marks the layout as a variant of the input record; InputVariant finds it by this number and
    // LayoutForType skips it.
    Builder& Variant(int inputType) {
        layout_.inputType = inputType;
        return *this;
    }
    // Names of elements that may appear inside this one, e.g. option inside select and part inside
    // option.
    Builder& Children(std::vector<std::string> children) {
        layout_.children = std::move(children);
        return *this;
    }
    // A byte-style slot with a default value; when `names` is given, the value is paired with the
    // words of that table. The slot type is left at the Slot default.
    Builder& B(const char* name, int def = 0, const std::vector<EnumName>* names = nullptr) {
        Slot s;
        s.name = name;
        s.def = def;
        s.names = names;
        return Add(s);
    }
    // A slot whose value is described by a Computed kind instead of a default; select, option and
    // menu use these for their counts and lines.
    Builder& Count(const char* name, Computed computed) {
        Slot s;
        s.name = name;
        s.computed = computed;
        return Add(s);
    }
    // Shorthands that add a named slot of a fixed SlotType with no default or limit.
    Builder& Off(const char* name) { return Typed(SlotType::kOffset, name); }
    Builder& Flag(const char* name) { return Typed(SlotType::kFlag, name); }
    Builder& N3(const char* name) { return Typed(SlotType::kNumber3, name); }
    // An unnamed slot holding a constant; variantFields uses it to place the input type inside the
    // record.
    Builder& Fixed(int value) {
        Slot s;
        s.type = SlotType::kFixed;
        s.def = value;
        return Add(s);
    }
    // A plain text slot; a limit of 0 is used for texts such as "min-checked" and "align".
    Builder& T(const char* name, int limit = 0) {
        Slot s;
        s.type = SlotType::kText;
        s.name = name;
        s.limit = limit;
        return Add(s);
    }
    // A text that may be written as a child element (long or multi-line texts).
    Builder& Long(const char* name, int limit) {
        // Same as T except that element is set, which lets the text appear as a child element
        // instead of an attribute.
        Slot s;
        s.type = SlotType::kText;
        s.name = name;
        s.limit = limit;
        s.element = true;
        return Add(s);
    }
    Builder& Colour(const char* name) { return Typed(SlotType::kColour, name); }
    // A text slot with a second name, "keep", alongside the main name; radio and checkbox use it
    // for "group", input and combo for "param".
    Builder& Keep(const char* name, int limit) {
        Slot s;
        s.type = SlotType::kKeepText;
        s.name = name;
        s.second = "keep";
        s.limit = limit;
        return Add(s);
    }
    // A single slot covering two names, "key" and "caption"; `whole` fills the third name, empty
    // by default and "options" for checkbox.
    Builder& KeyCaption(int limit, const char* whole = "") {
        Slot s;
        s.type = SlotType::kKeyCaption;
        s.name = "key";
        s.second = "caption";
        s.third = whole;
        s.limit = limit;
        return Add(s);
    }
    // A single slot offering two names, "background" and "image", with a text limit of 100; only
    // button uses it.
    Builder& BackOrImage() {
        Slot s;
        s.type = SlotType::kBackOrImage;
        s.name = "background";
        s.second = "image";
        s.limit = 100;
        return Add(s);
    }
    // Every layout's "name" text is limited to 100, except page, whose own "name" is added with T
    // and limited to 29.
    Builder& Name() { return T("name", 100); }
    // Actions are long texts of up to 2048 that may be written as child elements.
    Builder& Action() { return Long("action", 2048); }
    // Four byte slots in this order: flags (default 0), then font, col and row (default 1 each).
    Builder& Position() { return B("flags").B("font", 1).B("col", 1).B("row", 1); }
    // Adds `count` unnamed byte slots; Add names each one from the builder's spare counter.
    Builder& SpareBytes(int count) {
        for (int i = 0; i < count; ++i) {
            Slot s;
            s.spare = true;
            Add(s);
        }
        return *this;
    }
    // A spare text slot; it shares the same counter as spare bytes, so names run on across both
    // kinds.
    Builder& SpareText() {
        Slot s;
        s.type = SlotType::kText;
        s.spare = true;
        return Add(s);
    }
    Builder& SpareTexts(int count) {
        for (int i = 0; i < count; ++i) SpareText();
        return *this;
    }
    // A spare three-byte number slot; only compare uses it, twice after its two named N3 slots.
    Builder& SpareNumber3() {
        Slot s;
        s.type = SlotType::kNumber3;
        s.spare = true;
        return Add(s);
    }
    // Returns a copy of the layout built so far; the builder's state is left unchanged.
    Layout Done() { return layout_; }

  private:
    Builder& Typed(SlotType type, const char* name) {
        Slot s;
        s.type = type;
        s.name = name;
        return Add(s);
    }
    // Spare slots are named "spare1", "spare2" and so on, per builder. For text: SpareBytes(3)
    // gives spare1 to spare3, SpareText gives spare4, and SpareBytes(2) gives spare5 and spare6.
    Builder& Add(Slot s) {
        if (s.spare) s.name = "spare" + std::to_string(++spares_);
        layout_.items.push_back(std::move(s));
        return *this;
    }
    Layout layout_;
    // Counts spares for this builder only, so every layout's spare names start again at spare1.
    int spares_ = 0;
};

// The twelve bytes after the first two fields of an input record; variants leave them unread.
Builder& variantFields(Builder& b, int inputType) {
    // Appends six spare bytes, a fixed slot holding `inputType`, then six more spares. For radio,
    // after Position and two colours, this gives spare1 to spare6, the fixed 4, and spare7 to
    // spare12.
    return b.SpareBytes(6).Fixed(inputType).SpareBytes(6);
}

// Layout order matters: FindLayout, LayoutForType and InputVariant each return the first match.
std::vector<Layout> build() {
    std::vector<Layout> all;
    // The page layout, with type 0; it is found only by its element name.
    all.push_back(Builder("page", 0)
                      .T("name", 29)
                      .SpareBytes(1)
                      .B("font-mode", 1)
                      .SpareText()
                      .Colour("color")
                      .Colour("background")
                      .B("kind", 1, &kPageKinds)
                      .B("width")
                      .B("height")
                      .T("note", 100)
                      .Action()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    // The slot order in each chain is the field order of the layout; moving a call reorders its
    // items.
    all.push_back(Builder("text", 1)
                      .Position()
                      .Colour("color")
                      .Colour("background")
                      .T("text", 200)
                      .T("value", 100)
                      .B("width")
                      .Off("x")
                      .Off("y")
                      .Flag("disabled")
                      .Flag("hidden")
                      .Name()
                      .B("align", 0, &kAlign)
                      .SpareBytes(3)
                      .SpareText()
                      .B("height")
                      .SpareBytes(2)
                      .Done());
    // Button uses BackOrImage where other elements use a background colour, and it names its type
    // with kButtonTypes.
    all.push_back(Builder("button", 2)
                      .Position()
                      .Colour("color")
                      .BackOrImage()
                      .T("caption", 100)
                      .T("target", 100)
                      .B("type", 1, &kButtonTypes)
                      .T("link", 4096)
                      .B("width")
                      .Off("x")
                      .Off("y")
                      .B("type-param")
                      .Flag("disabled")
                      .Flag("hidden")
                      .B("height")
                      .Name()
                      .Action()
                      .B("align", 0, &kAlign)
                      .SpareBytes(3)
                      .SpareText()
                      .SpareBytes(3)
                      .Done());
    // The input record (type 3) with its own field list; radio, checkbox and combo below share
    // type 3 but carry their own inputType.
    all.push_back(Builder("input", 3)
                      .Position()
                      .Colour("color")
                      .Colour("background")
                      .SpareBytes(1)
                      .B("mode", 3)
                      .SpareBytes(3)
                      .B("scan", 1)
                      .B("type", 0, &kInputTypes)
                      .SpareBytes(3)
                      .N3("max-length")
                      .T("scan-settings", 100)
                      .Keep("param", 100)
                      .T("min", 100)
                      .T("max", 100)
                      .SpareText()
                      .T("value", 2048)
                      .T("hint", 100)
                      .T("hint2", 100)
                      .B("hint-attribute")
                      .T("format", 100)
                      .T("extra", 2048)
                      .B("options")
                      .SpareText()
                      .B("width")
                      .Off("x")
                      .Off("y")
                      .T("last-text", 100)
                      .Flag("disabled")
                      .Flag("hidden")
                      .B("height")
                      .B("min-length")
                      .Name()
                      .Action()
                      .SpareBytes(4)
                      .T("align")
                      .SpareBytes(3)
                      .Done());
    {
        // The builder is named so that variantFields, which takes a Builder&, can continue the
        // same chain; the value given to Variant must match the one given to variantFields.
        Builder b("radio", 3);
        b.Variant(4).Position().Colour("color").Colour("background");
        // Radio names only group, key/caption, position, size, flags, name and action; the rest of
        // its fields are spares.
        variantFields(b, 4)
            .SpareText()
            .Keep("group", 100)
            .SpareTexts(6)
            .SpareBytes(1)
            .SpareText()
            .SpareText()
            .SpareBytes(1)
            .KeyCaption(100)
            .B("width")
            .Off("x")
            .Off("y")
            .SpareText()
            .Flag("disabled")
            .Flag("hidden")
            .B("height")
            .SpareBytes(1)
            .Name()
            .Action()
            .SpareBytes(4)
            .SpareText()
            .SpareBytes(3);
        all.push_back(b.Done());
    }
    {
        // Checkbox uses variant 5 and names the list texts and checked-count texts that radio
        // leaves spare.
        Builder b("checkbox", 3);
        b.Variant(5).Position().Colour("color").Colour("background");
        variantFields(b, 5)
            .SpareText()
            .Keep("group", 100)
            .T("list-caption", 100)
            .T("list-text", 100)
            .T("min-checked")
            .T("list", 2048)
            .T("max-checked")
            .SpareText()
            .SpareBytes(1)
            .SpareText()
            .SpareText()
            .SpareBytes(1)
            .KeyCaption(2048, "options")
            .B("width")
            .Off("x")
            .Off("y")
            .SpareText()
            .Flag("disabled")
            .Flag("hidden")
            .B("height")
            .SpareBytes(1)
            .Name()
            .Action()
            .SpareBytes(4)
            .SpareText()
            .SpareBytes(3);
        all.push_back(b.Done());
    }
    {
        // Combo uses variant 6; its "items" text is a long slot of up to 20700, and its "lines"
        // byte sits where radio and checkbox have "height".
        Builder b("combo", 3);
        b.Variant(6).Position().Colour("color").Colour("background");
        variantFields(b, 6)
            .SpareText()
            .Keep("param", 100)
            .SpareTexts(3)
            .T("default", 100)
            .SpareText()
            .SpareText()
            .SpareBytes(1)
            .SpareText()
            .T("text", 100)
            .B("attribute")
            .Long("items", 20700)
            .B("width")
            .Off("x")
            .Off("y")
            .SpareText()
            .Flag("disabled")
            .Flag("hidden")
            .B("lines")
            .SpareBytes(1)
            .Name()
            .Action()
            .SpareBytes(4)
            .SpareText()
            .SpareBytes(3);
        all.push_back(b.Done());
    }
    // The splash layout: a delay (default 1), a link and a name.
    all.push_back(Builder("splash", 4).B("delay", 1).T("link", 4096).Name().SpareBytes(1).SpareText().Done());
    // Select holds option children; its "count", "lines" and "count-high" slots are Count slots
    // rather than plain values.
    all.push_back(Builder("select", 5)
                      .Children({"option"})
                      .B("flags")
                      .B("font", 1)
                      .B("row", 1)
                      .SpareBytes(1)
                      .Count("count", Computed::kOptionCountLow)
                      .Count("lines", Computed::kVisibleLines)
                      .B("attribute")
                      .Colour("color")
                      .Colour("background")
                      .T("source", 100)
                      .T("link", 4096)
                      .B("attribute2")
                      .Count("count-high", Computed::kOptionCountHigh)
                      .B("width")
                      .B("mode")
                      .Off("x")
                      .Off("y")
                      .B("col", 1)
                      .Name()
                      .Action()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    // Option (type 0, marker 0x0E) holds part children, and its "parts" slot is a Count slot.
    all.push_back(Builder("option", 0)
                      .Marker(0x0E)
                      .Children({"part"})
                      .B("attribute")
                      .SpareBytes(1)
                      .Colour("color")
                      .Colour("background")
                      .SpareText()
                      .T("value", 4096)
                      .T("caption", 4096)
                      .Count("parts", Computed::kPartCount)
                      .B("attribute2")
                      .T("text", 100)
                      .SpareText()
                      .Done());
    // Part (type 0, marker 0x0F) has no children.
    all.push_back(Builder("part", 0)
                      .Marker(0x0F)
                      .B("attribute")
                      .Colour("color")
                      .Colour("background")
                      .T("caption", 100)
                      .T("text", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("hint", 6)
                      .B("signal")
                      .B("on")
                      .B("off")
                      .B("repeat")
                      .T("sound", 100)
                      .Name()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("print", 7)
                      .B("printer")
                      .B("connection")
                      .B("option")
                      .T("address", 100)
                      .Long("data", 262144)
                      .T("follow", 4096)
                      .Name()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("setting", 8).T("key", 32).T("value", 4096).T("extra", 16).Name().Done());
    all.push_back(Builder("message", 9).T("text", 100).SpareTexts(2).Name().Done());
    // Menu holds item children; its "count" slot is a Count slot of kind kItemCount.
    all.push_back(Builder("menu", 10)
                      .Children({"item"})
                      .B("flags")
                      .B("font", 1)
                      .B("col", 1)
                      .B("row", 1)
                      .Count("count", Computed::kItemCount)
                      .B("extra-width")
                      .B("numbering")
                      .Colour("color")
                      .Colour("background")
                      .Name()
                      .Action()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    // Item (type 0, marker 0x1D) is listed neither by LayoutForType nor by RecordElements.
    all.push_back(Builder("item", 0)
                      .Marker(0x1D)
                      .B("col")
                      .B("row")
                      .Flag("disabled")
                      .Flag("hidden")
                      .Colour("color")
                      .Colour("background")
                      .T("key", 100)
                      .T("link", 4096)
                      .T("caption", 4096)
                      .T("extra", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("file", 11)
                      .B("mode")
                      .B("option")
                      .T("text", 100)
                      .SpareBytes(2)
                      .SpareTexts(2)
                      .T("file", 100)
                      .T("source", 4096)
                      .Name()
                      .Done());
    all.push_back(Builder("image", 12)
                      .Position()
                      .B("fit")
                      .SpareBytes(2)
                      .SpareText()
                      .T("image", 4096)
                      .T("file", 4096)
                      .Name()
                      .Done());
    // Compare holds rule children, which in turn hold check and set children.
    all.push_back(Builder("compare", 17)
                      .Children({"rule"})
                      .B("mode")
                      .T("separator", 10)
                      .N3("start-offset")
                      .N3("start-total")
                      .SpareNumber3()
                      .SpareNumber3()
                      .B("display")
                      .T("commit", 4096)
                      .T("final", 10)
                      .Name()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("rule", 18)
                      .Children({"check", "set"})
                      .B("kind")
                      .B("report")
                      .T("name", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("check", 19)
                      .B("op")
                      .B("outcome")
                      .T("text")
                      .T("dialog", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("subpage", 20)
                      .B("font-mode", 1)
                      .B("attribute")
                      .B("dialog")
                      .B("width")
                      .B("height")
                      .T("page", 100)
                      .Colour("color")
                      .Colour("background")
                      .Name()
                      .SpareBytes(3)
                      .Done());
    all.push_back(
        Builder("set", 21).T("value").T("text", 4096).T("target", 100).SpareBytes(1).SpareText().Done());
    all.push_back(Builder("dataset", 26)
                      .T("separator", 10)
                      .T("set", 100)
                      .T("text", 4096)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("comment", 27)
                      .Position()
                      .T("keys", 10)
                      .T("texts", 100)
                      .T("input", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("dataop", 28)
                      .B("operation")
                      .T("separator", 100)
                      .T("file", 100)
                      .T("keys", 100)
                      .T("key-values", 100)
                      .T("results", 100)
                      .T("targets", 100)
                      .T("extra", 100)
                      .SpareBytes(1)
                      .SpareTexts(2)
                      .Done());
    // An element with no slots at all; its layout carries only its name and type 37.
    all.push_back(Builder("endgroup", 37).Done());
    all.push_back(Builder("grid", 39)
                      .B("col", 1)
                      .B("row", 1)
                      .B("rows")
                      .B("columns")
                      .B("line-width")
                      .B("attribute1")
                      .B("attribute2")
                      .B("attribute3")
                      .B("width")
                      .B("height")
                      .Off("x")
                      .Off("y")
                      .T("text", 100)
                      .Colour("line-color")
                      .Colour("background")
                      .Colour("color")
                      .Name()
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("frame", 40)
                      .B("col", 1)
                      .B("row", 1)
                      .B("border")
                      .B("attribute")
                      .B("fill")
                      .SpareBytes(2)
                      .B("width")
                      .B("height")
                      .Off("x")
                      .Off("y")
                      .Colour("background")
                      .Colour("color")
                      .SpareBytes(1)
                      .SpareTexts(2)
                      .Done());
    all.push_back(Builder("group", 42)
                      .B("first-col")
                      .B("last-col")
                      .B("first-row")
                      .B("last-row")
                      .B("col-width")
                      .B("row-height")
                      .B("align")
                      .Colour("background")
                      .Colour("color")
                      .T("cells")
                      .T("text")
                      .T("grid", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    all.push_back(Builder("sql", 48)
                      .Name()
                      .T("id", 100)
                      .Action()
                      .Long("statement", 4096)
                      .T("params", 100)
                      .SpareBytes(1)
                      .SpareText()
                      .Done());
    return all;
}

}  // namespace

// Adds one for each slot whose IsText reports true; every other slot counts zero.
int Layout::FieldCount() const {
    int count = 0;
    for (const Slot& s : items) count += s.IsText() ? 1 : 0;
    return count;
}

// The static is built once on first call, and the C++ standard makes that first initialization
// happen only once even with concurrent callers. The vector is never changed afterwards, so the
// pointers returned below stay valid for the rest of the program.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> all = build();
    return all;
}

// Linear search by element name; returns null for an unknown name. Type-0 layouts such as option,
// part and item can be reached only this way.
const Layout* FindLayout(const std::string& element) {
    for (const Layout& l : Layouts())
        if (l.element == element) return &l;
    return nullptr;
}

// Matches only a non-zero type on a layout whose inputType is negative. For type 3, radio,
// checkbox and combo are skipped because Variant set their inputType to 4, 5 or 6.
const Layout* LayoutForType(int type) {
    for (const Layout& l : Layouts())
        if (l.type == type && l.type != 0 && l.inputType < 0) return &l;
    return nullptr;
}

// Returns the first layout whose inputType equals the argument, e.g. 5 gives checkbox.
const Layout* InputVariant(int inputType) {
    for (const Layout& l : Layouts())
        if (l.inputType == inputType) return &l;
    return nullptr;
}

// Lists every element name built above except page, option, part and item; rule, check and set
// appear here even though they are also children of compare and rule.
const std::vector<std::string>& RecordElements() {
    static const std::vector<std::string> all = {
        "text",    "button",  "input",    "radio",   "checkbox", "combo", "splash",
        "select",  "hint",    "print",    "setting", "message",  "menu",  "file",
        "image",   "compare", "rule",     "check",   "subpage",  "set",   "dataset",
        "comment", "dataop",  "endgroup", "grid",    "frame",    "group", "sql"};
    return all;
}

}  // namespace pagesource
