/*
 * Builds page-stream bytes by hand for tests. A Stream collects bytes through chained calls: raw
 * appends single bytes, type appends a record-type byte, and f appends a text field ended by CR LF
 * plus any tail bytes. The free functions each append one record to a Stream passed by reference
 * and return it, so records chain in page order. Each helper writes only its own bytes, so a
 * stream starts with header() or startPage() and its records follow.
 */
#pragma once
// Page streams written by hand, record by record, for the reader's and the page source's tests.

#include <initializer_list>
#include <string>

namespace pagestreams {

// A page stream under construction.
struct Stream {
    std::string bytes;

    Stream& raw(std::initializer_list<int> values) {
        // Each int is narrowed to one char, so 200 lands as byte 0xC8 and only the low eight bits
        // of larger values are kept.
        for (int v : values) bytes += static_cast<char>(v);
        return *this;
    }
    // A record begins with its type as one byte; the fields written after it belong to that
    // record.
    Stream& type(int t) { return raw({t}); }
    // A field: text, CR LF, tail bytes.
    Stream& f(const std::string& text, std::initializer_list<int> tail = {}) {
        // The CR LF ends the text; the tail bytes come after it and before the next field.
        bytes += text + "\r\n";
        return raw(tail);
    }
    Stream& fields(int count) {
        // Each field is just CR LF; a count of zero or less appends nothing.
        for (int i = 0; i < count; ++i) f("");
        return *this;
    }
};

inline Stream header(int kind = 1, int width = 0, int height = 0) {
    Stream s;
    // Seven fields: "page" followed by bytes 0 and 1, then the fourth field followed by kind,
    // width and height, and the sixth by one zero byte; the defaults give kind 1 with width and
    // height 0.
    s.f("page", {0, 1}).f("").f("").f("", {kind, width, height}).f("").f("", {0}).f("");
    return s;
}

inline Stream& text(Stream& s, const std::string& name, int width = 5) {
    // Type 1, four bytes, then six fields; width is the first byte after the "v" field and the
    // name is the fifth field.
    return s.type(1)
        .raw({0, 1, 2, 3})
        .f("")
        .f("")
        .f("Hi")
        .f("v", {width, 0, 0, 0, 0})
        .f(name, {0, 0, 0, 0})
        .f("", {1, 0, 0});
}

inline Stream& input(Stream& s, int inputType, const std::string& name, int flags = 0,
                     const std::string& group = "", const std::string& param = "#P",
                     const std::string& value = "init") {
    // flags is the first of the four bytes after type 3, and inputType is the seventh tail byte of
    // the second field.
    s.type(3).raw({flags, 1, 2, 3}).f("").f("", {0, 1, 0, 0, 0, 2, inputType, 0, 0, 0, 51, 1, 1});
    // Type 5 takes its own run of fields with the group early on and the name thirteenth, and it
    // ignores param and value; the other branch ignores group.
    if (inputType == 5)
        return s.f("")
            .f(group)
            .f("L1")
            .f("L2")
            .f("")
            .f("")
            .f("")
            .f("", {0})
            .f("")
            .f("", {0})
            .f("k:Box", {4, 0, 0})
            .f("", {0, 0, 1, 0})
            .f(name)
            .f("", {0, 0, 0, 0})
            .f("", {0, 0, 0});
    return s.f("")
        .f(param)
        .f("")
        .f("")
        .f("")
        .f(value)
        .f("")
        .f("", {0})
        .f("")
        .f("", {0})
        .f("", {0, 0, 0})
        .f("", {0, 0, 1, 0})
        .f(name)
        .f("", {0, 0, 0, 0})
        .f("", {0, 0, 0});
}

inline Stream& select(Stream& s, int options, int parts = 0, int visible = 3) {
    // options and visible are the fifth and sixth of the seven bytes after type 5.
    s.type(5)
        .raw({0, 1, 2, 0, options, visible, 0})
        .f("")
        .f("")
        .f("src")
        .f("dl", {0, 0, 8, 0, 0, 0, 4})
        .f("Sel")
        .f("", {0})
        .f("");
    for (int i = 0; i < options; ++i) {
        // Each option opens with byte 0x0E and holds seven fields named "val" plus its index; each
        // part opens with 0x0F and holds five fields.
        s.raw({0x0E, 0, 0}).f("").f("").f("").f("val" + std::to_string(i)).f("Opt", {0, 0}).f("").f("");
        for (int p = 0; p < parts; ++p) s.raw({0x0F, 0}).f("").f("").f("part").f("", {0}).f("");
    }
    return s;
}

inline Stream& menu(Stream& s, int items) {
    // The item count is the fifth byte; each item opens with 0x1D and holds seven fields.
    s.type(10).raw({0, 1, 2, 3, items, 0, 0}).f("").f("").f("M").f("", {0}).f("");
    for (int i = 0; i < items; ++i)
        s.raw({0x1D, 1, 2, 0, 0}).f("").f("").f("1").f("next").f("Item").f("", {0}).f("");
    return s;
}

inline Stream& compare(Stream& s) {
    return s.type(17).raw({1}).f(",", {1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0}).f("").f("").f("C", {0}).f("");
}
inline Stream& rule(Stream& s) {
    return s.type(18).raw({0, 0}).f("R", {0}).f("");
}
inline Stream& ruleItem(Stream& s) {
    return s.type(19).raw({0, 0}).f("x").f("d", {0}).f("");
}
inline Stream& ruleAction(Stream& s) {
    return s.type(21).f("v").f("t").f("set", {0}).f("");
}
inline Stream& subPage(Stream& s, const std::string& name, int dialogKind = 0) {
    // dialogKind is the third byte after type 20, and the name is written as both the first and
    // the fourth field.
    return s.type(20).raw({1, 0, dialogKind, 10, 4}).f(name).f("").f("").f(name, {0, 0, 0});
}

// A page named "start" with black text on white, for the tests that show a page in the window.
inline Stream startPage() {
    Stream s;
    // Same seven-field shape as header(), with colour texts in the third and fourth fields.
    s.f("start", {1, 1}).f("").f("000000").f("FFFFFF", {1, 0, 0}).f("").f("", {1}).f("");
    return s;
}

// A visible text at a cell, showing `shown`.
inline Stream& placedText(Stream& s, int col, int row, const std::string& shown, const std::string& name) {
    // Starts with byte 1, the same byte text() writes through type(1), then col and row as the
    // fourth and fifth bytes.
    s.raw({1, 1, 1, col, row}).f("000000").f("FFFF00").f(shown).f("v", {8, 0, 0, 0, 0}).f(name, {0, 1, 1, 1});
    return s.f("", {1, 1, 1});
}

// A focusable button at a cell.
inline Stream& placedButton(Stream& s, int col, int row, const std::string& name) {
    // Starts with byte 2 as a button record would; the name goes into both the third and the sixth
    // field.
    s.raw({2, 1, 1, col, row}).f("").f("").f(name).f("", {1}).f("", {6, 0, 0, 1, 0, 0, 1});
    return s.f(name).f("", {1, 1, 1, 1}).f("", {1, 1, 1});
}

}  // namespace pagestreams
