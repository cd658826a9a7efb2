// The readable page source: streams survive decompiling and compiling byte for byte, example
// sources compile to the same bytes after a round, and author mistakes are reported where they are.

#include <QDir>
#include <QFile>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/pagesource.h"
#include "reader/pagesource_layout.h"
#include "support/pagestreams.h"

namespace {

// The code page number used for UTF-8 in every test that does not test another code page.
constexpr int kUtf8 = 65001;

using namespace pagestreams;

// The streams the page reader's and the page tool's tests are built from.
std::vector<std::pair<std::string, std::string>> handWrittenStreams() {
    std::vector<std::pair<std::string, std::string>> all;
    {
        // One page holding each record the helpers and raw calls can write, ending with a sub-page
        // whose text comes after it.
        Stream s = header();
        text(s, "T");
        s.type(2)
            .raw({0, 1, 2, 3})
            .f("")
            .f("ok.bmp")
            .f("Go")
            .f("tgt", {41})
            .f("u", {200, 0, 0, 0, 0, 0, 2})
            .f("B")
            .f("a", {0, 0, 0, 0})
            .f("", {0, 0, 0});
        input(s, 0, "I");
        s.type(4).raw({0}).f("splash").f("S", {0}).f("");
        select(s, 2, 2);
        s.type(6).raw({1, 2, 3, 4}).f("snd").f("H", {0}).f("");
        s.type(7).raw({1, 2, 3}).f("addr").f("data").f("follow").f("P", {0}).f("");
        s.type(8).f("Key").f("Value").f("").f("Set");
        s.type(9).f("msg").f("").f("").f("");
        s.type(10).raw({0, 1, 2, 3, 2, 0, 0}).f("").f("").f("M").f("", {0}).f("");
        // Two menu items, each opened by 0x1D, matching the count byte 2 in the menu record above.
        for (int i = 0; i < 2; ++i)
            s.raw({0x1D, 1, 2, 0, 0}).f("").f("").f("1").f("next").f("Item").f("", {0}).f("");
        s.type(11).raw({1, 0}).f("", {0, 0}).f("").f("").f("file.txt").f("src").f("F");
        s.type(12).raw({0, 1, 2, 3, 2, 0, 0}).f("").f("pic.png").f("pic.png").f("Img");
        s.type(17).raw({1}).f(",", {1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0}).f("").f("").f("C", {0}).f("");
        s.type(18).raw({0, 0}).f("R", {0}).f("");
        s.type(19).raw({0, 0}).f("x").f("d", {0}).f("");
        s.type(21).f("v").f("t").f("set", {0}).f("");
        s.type(26).f(",").f("DS").f("a,b", {0}).f("");
        s.type(27).raw({0, 1, 2, 3}).f("keys").f("texts").f("in", {0}).f("");
        s.type(28).raw({1}).f(",").f("t.txt").f("").f("").f("").f("").f("", {0}).f("").f("");
        s.type(39).raw({1, 2, 3, 4, 1, 0, 0, 0, 20, 5, 0, 0}).f("").f("000000").f("").f("").f("G", {0}).f("");
        s.type(42).raw({1, 2, 1, 1, 0, 0, 0}).f("").f("").f("a;b").f("").f("G", {0}).f("");
        text(s, "InCell");
        // A record that is only its type byte, with no fields.
        s.type(37);
        s.type(40).raw({0, 0, 2, 0, 1, 0, 0, 30, 2, 0, 0}).f("00FF00").f("FF0000", {0}).f("").f("");
        s.type(48).f("Q").f("id").f("").f("select 1").f("", {0}).f("");
        // A sub-page with dialog kind 5; the text after it is its content.
        s.type(20).raw({1, 0, 5, 10, 4}).f("head").f("").f("").f("H", {0, 0, 0});
        text(s, "InHead");
        all.emplace_back("every record", s.bytes);
    }
    {
        Stream s;
        // A stream that stops after the header's first field.
        s.f("only", {0, 10});
        all.emplace_back("name line only", s.bytes);
    }
    {
        Stream s;
        // A header with every field filled, checking that non-default header values round-trip.
        s.f("p", {0, 1}).f("").f("FF0000").f("1234567", {7, 0, 5}).f("kept").f("act", {0}).f("");
        all.emplace_back("header values", s.bytes);
    }
    {
        Stream s = header();
        // Check boxes with flags 2, two before a sub-page and one inside it, each in its own
        // group.
        input(s, 5, "Box1", 2, "g1");
        input(s, 5, "Box2", 2, "g2");
        s.type(20).raw({1, 0, 0, 10, 4}).f("sub").f("").f("").f("sub", {0, 0, 0});
        input(s, 5, "Inner", 2, "g3");
        all.emplace_back("list check boxes", s.bytes);
    }
    {
        // A dialog header with width 20 and height 6, and a message between two texts.
        Stream s = header(2, 20, 6);
        text(s, "T");
        s.type(9).f("m").f("").f("").f("");
        text(s, "after");
        all.emplace_back("dialog page", s.bytes);
    }
    // Literal bytes with explicit lengths so the NUL bytes stay in the strings; each length must
    // match its literal exactly.
    all.emplace_back(
        "page tool's page",
        std::string("menu\r\n\x00\x01\r\n0000FF\r\n\r\n\x01\x00\x00\r\n\r\n\x00\r\n", 30) +
            std::string("\x01\x00\x01\x02\x03\r\n\r\nHi\r\nv\r\n\xC8\x00\x00\x00\x00T\r\n\x00\x00\x00\x00"
                        "\r\n\x01\x00\x00",
                        33) +
            std::string("\x02\x00\x01\x04\x05\r\nok.bmp\r\nGo\r\n\r\n\x01\r\n\x03\x00\x00\x00\x00\x00"
                        "\x01"
                        "B\r\nact\r\n\x00\x00\x00\x00\r\n\x00\x00\x00",
                        48));
    return all;
}

std::string roundTrip(const std::string& stream, int codePage, std::string* source = nullptr) {
    QByteArray xml;
    std::string error;
    EXPECT_TRUE(DecompilePageStream(stream, codePage, &xml, &error)) << error;
    if (source) *source = xml.toStdString();
    std::string again;
    PageSourceError compileError;
    EXPECT_TRUE(CompilePageSource(xml, "round.xml", codePage, &again, &compileError))
        << compileError.Text() << "\n"
        << xml.toStdString();
    return again;
}

TEST(PageSource, HandWrittenStreamsSurviveARound) {
    for (const auto& [label, stream] : handWrittenStreams()) {
        std::string source;
        EXPECT_EQ(roundTrip(stream, kUtf8, &source), stream) << label << "\n" << source;
    }
}

// Random streams over every layout: any byte value in number slots, texts with characters that
// need escaping or only survive as bytes, sub-records, groups and records cut short at the end.
class RandomStream {
  public:
    explicit RandomStream(unsigned seed) : rng_(seed) {}

    std::string Make() {
        // Resets all state, so the only thing shared between streams is the random generator.
        out_.clear();
        compare_ = rule_ = grid_ = false;
        rules_ = checks_ = sets_ = 0;
        // Zero to twelve records.
        const int records = Pick(0, 12);
        // With no records, one stream in five keeps only 0 to 6 of the header's 7 fields.
        const bool cutHeader = records == 0 && Pick(0, 4) == 0;
        Write(*pagesource::FindLayout("page"), cutHeader ? Pick(0, 6) : 7);
        for (int i = 0; i < records; ++i) {
            const bool last = i + 1 == records;
            // Only the last record may be cut short, one time in four, as the compiler takes fewer
            // fields only in a page's last record.
            Record(last && Pick(0, 3) == 0);
        }
        return out_;
    }

  private:
    // Both ends are inclusive.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    std::string Text(int limit) {
        static const std::vector<std::string> pieces = {
            "a",  "Z", "0", " ", "&",    "<",    ">",        "\"",           "'",   "\t", "\n",
            "\r", ":", "#", ".", "\x01", "\xFF", "\xC3\xA9", "\xE3\x81\x82", "]]>", ";"};
        std::string text;
        // One text in four is empty; the rest aim for 1 to 10 bytes.
        const int want = Pick(0, 3) == 0 ? 0 : Pick(1, 10);
        while (static_cast<int>(text.size()) < want) {
            const std::string& piece = pieces[Pick(0, static_cast<int>(pieces.size()) - 1)];
            // A limit of zero means none; otherwise a piece that would pass the limit ends the
            // text, so it may be shorter than wanted.
            if (limit && static_cast<int>(text.size() + piece.size()) > limit) break;
            // LF is never placed right after CR, since CR LF would end the field; another piece is
            // drawn instead.
            if (!text.empty() && text.back() == '\r' && piece[0] == '\n') continue;
            text += piece;
        }
        return text;
    }

    void Write(const pagesource::Layout& layout, int fields, int lines = -1) {
        int field = 0;
        for (const pagesource::Slot& s : layout.items) {
            // fields counts text slots only. The loop stops at the first text slot past that
            // count, so with 0 fields the number slots before the first text are still written.
            if (s.IsText() && field++ >= fields) break;
            if (s.type == pagesource::SlotType::kFixed) {
                // A fixed slot always gets its default byte.
                out_ += static_cast<char>(s.def);
            } else if (s.type == pagesource::SlotType::kNumber3) {
                // Each of the three bytes is 1 to 200 half the time and any byte value otherwise.
                for (int i = 0; i < 3; ++i)
                    out_ += static_cast<char>(Pick(0, 1) ? Pick(1, 200) : Pick(0, 255));
            } else if (!s.IsText()) {
                int v = Pick(0, 255);
                // A select's lines slot takes the given count when one is passed.
                if (s.name == "lines" && lines >= 0) v = lines;
                out_ += static_cast<char>(v);
            } else {
                std::string t = Text(s.limit);
                if (s.name == "data" && t.empty()) t = "x";  // the reader refuses empty print data
                // Half of the colour slots get a well-formed colour, once with lower-case hex.
                if (s.type == pagesource::SlotType::kColour && Pick(0, 1))
                    t = Pick(0, 1) ? "00FF7f" : "ABCDEF";
                // One keep text in three starts with "#", the marker the compiler writes for
                // keep="true".
                if (s.type == pagesource::SlotType::kKeepText && Pick(0, 2) == 0) t = "#" + t;
                // One background-or-image slot in three gets an image name.
                if (s.type == pagesource::SlotType::kBackOrImage && Pick(0, 2) == 0) t = "b.png";
                out_ += t + "\r\n";
            }
        }
    }

    void Record(bool cut) {
        static const std::vector<std::string> kinds = {
            "text",    "button",  "input",    "radio",   "checkbox", "combo", "splash",
            "select",  "hint",    "print",    "setting", "message",  "menu",  "file",
            "image",   "compare", "rule",     "check",   "subpage",  "set",   "dataset",
            "comment", "dataop",  "endgroup", "grid",    "frame",    "group", "sql"};
        // Draws again until the kind is allowed here. The counters keep a compare to at most 5
        // rules and a rule to at most 8 checks and 5 sets.
        for (;;) {
            const std::string kind = kinds[Pick(0, static_cast<int>(kinds.size()) - 1)];
            // Only what the compiler accepts: rules after a compare, groups after a grid.
            if (kind == "rule" && (!compare_ || rules_ == 5)) continue;
            if (kind == "check" && (!rule_ || checks_ == 8)) continue;
            if (kind == "set" && (!rule_ || sets_ == 5)) continue;
            if (kind == "group" && !grid_) continue;
            // A new rule resets its check and set counts; a new compare resets its rule count and
            // needs a new rule before any check or set.
            if (kind == "rule") ++rules_, rule_ = true, checks_ = sets_ = 0;
            if (kind == "check") ++checks_;
            if (kind == "set") ++sets_;
            if (kind == "compare") compare_ = true, rule_ = false, rules_ = 0;
            if (kind == "grid") grid_ = true;
            const pagesource::Layout& layout = *pagesource::FindLayout(kind);
            // The record's type byte comes before its fields.
            out_ += static_cast<char>(layout.type);
            // A select or print cut short is refused by the reader as well.
            const bool cuttable = cut && kind != "select" && kind != "print";
            // A cut record keeps 0 up to all of its fields; keeping all of them makes it complete.
            const int fields = cuttable ? Pick(0, layout.FieldCount()) : layout.FieldCount();
            const bool complete = fields == layout.FieldCount();
            if (kind == "select") {
                // Only a complete select gets options, 1 to 3 of them, each with 0 to 2 parts.
                const int options = complete ? Pick(1, 3) : 0;
                std::vector<int> parts;
                int lines = 0;
                for (int i = 0; i < options; ++i) {
                    parts.push_back(Pick(0, 2));
                    lines += std::max(1, parts.back());
                }
                // A complete select's lines slot gets a random 1 to 255; a cut one draws it like
                // any other number.
                Write(layout, fields, complete ? Pick(1, 255) : -1);
                for (int i = 0; i < options; ++i) {
                    // Options and their parts open with 0x0E and 0x0F, as select() in the stream
                    // helpers writes them.
                    out_ += '\x0E';
                    Write(*pagesource::FindLayout("option"), 7);
                    for (int p = 0; p < parts[i]; ++p) {
                        out_ += '\x0F';
                        Write(*pagesource::FindLayout("part"), 5);
                    }
                }
                return;
            }
            Write(layout, fields);
            // Only a complete menu gets items, 0 to 3 of them, each opened by 0x1D.
            if (kind == "menu" && complete) {
                for (int i = Pick(0, 3); i > 0; --i) {
                    out_ += '\x1D';
                    Write(*pagesource::FindLayout("item"), 7);
                }
            }
            return;
        }
    }

    std::mt19937 rng_;
    std::string out_;
    // Whether a compare, rule or grid has been written yet, so rules, checks, sets and groups are
    // placed only where the compiler accepts them.
    bool compare_ = false, rule_ = false, grid_ = false;
    int rules_ = 0, checks_ = 0, sets_ = 0;
};

TEST(PageSource, RandomStreamsSurviveARound) {
    // A fixed seed gives the same 400 streams on every run, so a failing index can be reproduced.
    RandomStream random(20261213);
    for (int i = 0; i < 400; ++i) {
        const std::string stream = random.Make();
        std::string source;
        const std::string again = roundTrip(stream, kUtf8, &source);
        // ASSERT stops at the first stream that differs and prints its index and source.
        ASSERT_EQ(again, stream) << "stream " << i << "\n" << source;
    }
}

TEST(PageSource, TextsInAnotherCodePageSurviveARound) {
    // Shift-JIS bytes of a Japanese word, and a byte that starts a character but ends none.
    Stream s = header();
    s.type(1)
        .raw({0, 1, 2, 3})
        .f("")
        .f("")
        .f("\x93\xFA\x96\x7B")
        .f("\x82", {5, 0, 0, 0, 0})
        .f("T", {0, 0, 0, 0})
        .f("", {1, 0, 0});
    std::string source;
    // 932 is the Shift-JIS code page the bytes are written in.
    EXPECT_EQ(roundTrip(s.bytes, 932, &source), s.bytes);
    // The source holds the UTF-8 form of the two Shift-JIS characters.
    EXPECT_NE(source.find("text=\"\xE6\x97\xA5\xE6\x9C\xAC\""), std::string::npos) << source;
    // A lead byte with nothing after it cannot become text, so the source keeps it as hex under
    // value.hex.
    EXPECT_NE(source.find("value.hex=\"82\""), std::string::npos) << source;
}

QStringList exampleSources() {
    QStringList files;
    QDir root(TOVIK_EXAMPLES_DIR);
    // Looks one folder level down only; .xml files directly in the examples root are not
    // collected.
    for (const QString& dir : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : QDir(root.filePath(dir)).entryList({"*.xml"}, QDir::Files))
            files << root.filePath(dir) + "/" + file;
    return files;
}

TEST(PageSource, ExampleSourcesCompileToTheSameBytesAfterARound) {
    const QStringList files = exampleSources();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        std::string stream;
        PageSourceError error;
        std::vector<PageSourceError> warnings;
        ASSERT_TRUE(CompilePageSource(file.readAll(), path.toStdString(), kUtf8, &stream, &error, &warnings))
            << error.Text();
        // An example source must compile with no warnings.
        EXPECT_TRUE(warnings.empty()) << warnings[0].Text();
        EXPECT_EQ(roundTrip(stream, kUtf8), stream) << path.toStdString();
    }
}

TEST(PageSource, DefaultsKeepASmallPageSmall) {
    const QByteArray source = "<page name=\"p\"><text col=\"3\" row=\"2\" text=\"Hi\"/></page>";
    std::string stream;
    PageSourceError error;
    ASSERT_TRUE(CompilePageSource(source, "p.xml", kUtf8, &stream, &error)) << error.Text();
    Stream expected;
    // Header defaults: empty colours, kind 1 with width and height 0.
    expected.f("p", {0, 1}).f("").f("").f("", {1, 0, 0}).f("").f("", {0}).f("");
    // col 3 and row 2 are the third and fourth bytes after type 1.
    expected.type(1)
        .raw({0, 1, 3, 2})
        .f("")
        .f("")
        .f("Hi")
        .f("", {0, 0, 0, 0, 0})
        .f("", {0, 0, 0, 0})
        .f("", {0, 0, 0});
    EXPECT_EQ(stream, expected.bytes);
    QByteArray back;
    std::string decompileError;
    ASSERT_TRUE(DecompilePageStream(stream, kUtf8, &back, &decompileError));
    EXPECT_EQ(back.toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<page name=\"p\">\n"
              "  <text col=\"3\" row=\"2\" text=\"Hi\"/>\n</page>\n");
}

TEST(PageSource, ReadableFormsGiveTheBytesTheReaderExpects) {
    const QByteArray source =
        "<page name=\"p\" kind=\"dialog\" width=\"20\" height=\"6\" color=\"#ff0000\">\n"
        "  <action>onload({=n}=1)</action>\n"
        "  <input name=\"qty\" param=\"count\" keep=\"true\" max-length=\"12345\" x=\"-2\" "
        "type=\"password\"/>\n"
        "  <radio name=\"r\" key=\"k\" caption=\"Yes\"/>\n"
        "  <button name=\"b\" type=\"commit\" background=\"#00FF00\"/>\n"
        "</page>\n";
    std::string stream;
    PageSourceError error;
    ASSERT_TRUE(CompilePageSource(source, "p.xml", kUtf8, &stream, &error)) << error.Text();
    // "#ff0000" is written as upper-case hex without its "#".
    EXPECT_EQ(stream.substr(0, 15), std::string("p\r\n\x00\x01\r\nFF0000\r\n", 15));
    // Dialog kind 2, width 20 (0x14) and height 6 follow the fourth header field.
    EXPECT_NE(stream.find(std::string("\r\n\x02\x14\x06\r\n", 7)), std::string::npos);  // kind, width, height
    EXPECT_NE(stream.find("onload({=n}=1)\r\n"), std::string::npos);
    // keep="true" puts "#" before the param name.
    EXPECT_NE(stream.find("#count\r\n"), std::string::npos);
    // 12345 = 61 * 200 + 145: digits 145, 61, 0, each stored plus one.
    EXPECT_NE(stream.find(std::string("\x02\0\0\0\x92\x3E\x01\r\n", 9)), std::string::npos);
    EXPECT_NE(stream.find(std::string("\r\n\x00\x82\x00", 5)), std::string::npos);  // width 0, x -2
    // A radio's key and caption are joined with ":", which is why a key may not hold one.
    EXPECT_NE(stream.find("k:Yes\r\n"), std::string::npos);
    EXPECT_NE(stream.find("00FF00\r\n"), std::string::npos);
    // The commit type is stored as byte 2 in its own field.
    EXPECT_NE(stream.find(std::string("\r\n\x02\r\n", 5)),
              std::string::npos);  // commit type after the target
}

struct ErrorCase {
    const char* label;
    const char* source;
    int line;
    int column;
    const char* message;  // a part of the message
    // Most cases use UTF-8; one overrides this to test a code page that cannot write its text.
    int codePage = kUtf8;
};

TEST(PageSource, CompileErrorsNameTheirPlace) {
    // Columns count from 1 and point at the element's "<" or the attribute's name: in "  <text
    // row=", row starts at column 9.
    const ErrorCase cases[] = {
        {"unknown element", "<page>\n  <txt/>\n</page>", 2, 3,
         "unknown element <txt> in <page>; expected <text>"},
        {"unknown attribute", "<page>\n  <text colr=\"#FF0000\"/>\n</page>", 2, 9,
         "unknown attribute 'colr' of <text>; expected one of: flags, font"},
        {"byte out of range", "<page>\n  <text row=\"300\"/>\n</page>", 2, 9,
         "attribute 'row' of <text> must be a number from 0 to 255, not \"300\""},
        {"offset out of range", "<page><text col=\"1\"  x=\"-10\"/></page>", 1, 22,
         "attribute 'x' of <text> must be a number from -9 to 255"},
        {"number of three digits out of range", "<page><input max-length=\"8000000\"/></page>", 1, 14,
         "from 0 to 7999999"},
        {"word of a list", "<page><button type=\"jump\"/></page>", 1, 15, "must be one of link, commit"},
        {"text over its limit",
         "<page><text "
         "name=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaa\"/></page>",
         1, 13, "attribute 'name' of <text> is 101 bytes long; at most 100 bytes fit"},
        {"page name over its limit", "<page name=\"abcdefghijklmnopqrstuvwxyz1234\"/>", 1, 7,
         "at most 29 bytes fit"},
        {"NUL byte", "<page>\n<text\n   name.hex=\"41 00\"/></page>", 3, 4,
         "attribute 'name.hex' of <text> would put a NUL byte into the page stream"},
        {"CR LF in a text", "<page><button caption=\"a&#13;&#10;b\"/></page>", 1, 15,
         "holds CR LF, which would end the field early"},
        {"colour", "<page><text color=\"red\"/></page>", 1, 13, "must be a colour #RRGGBB, not \"red\""},
        {"short colour", "<page><text color=\"#F00\"/></page>", 1, 13, "must be a colour #RRGGBB"},
        {"code page", "<page><text text=\"\xE6\x97\xA5\"/></page>", 1, 13,
         "which code page 1252 cannot write", 1252},
        {"end tag of another element", "<page>\n<text>\n</page>", 3, 1,
         "</page> cannot close <text> (line 2), which is still open: end it with </text> first, or write it "
         "<text .../>"},
        {"elements left open at the end", "<page>\n  <select name=\"s\">\n    <option/>\n", 4, 1,
         "the source ends inside <select> (line 2) and <page> (line 1): </select> and </page> are missing"},
        {"bare ampersand in an attribute", "<page>\n  <button action=\"onclick && 1({=a}=1)\"/></page>", 2,
         27, "a bare \"&\": in XML \"&\" starts an entity, so write &amp; for \"&\" (&amp;&amp; for \"&&\""},
        {"a second element after the page", "<page/>\n<page/>", 2, 8,
         "nothing but comments may follow the end of <page> (line 1)"},
        {"bare ampersand in a text", "<page><text text=\"Fish & chips\"/></page>", 1, 24, "a bare \"&\""},
        {"root", "<pages/>", 1, 1, "expected <page> as the root element, not <pages>"},
        {"text in an element", "<page>\n  <text>Hi</text></page>", 2, 3, "unexpected text in <text>"},
        {"rule without compare", "<page><rule/></page>", 1, 7, "a <rule> needs a <compare> before it"},
        {"group without grid", "<page><group/></page>", 1, 7, "a <group> needs a <grid> before it"},
        {"select without options", "<page><select name=\"s\"/></page>", 1, 7,
         "a <select> needs <option> elements"},
        {"too many menu items",
         "<page><menu><item/><item/><item/><item/><item/><item/><item/><item/><item/><item/><item/><item/"
         "><item/>"
         "<item/><item/><item/><item/><item/><item/><item/><item/></menu></page>",
         1, 153, "a <menu> holds at most 20 items"},
        {"wrong child of a menu", "<page><menu><option/></menu></page>", 1, 13, "expected <item>"},
        {"empty print data", "<page><print name=\"p\"/></page>", 1, 7, "a <print> needs its print data"},
        {"input type of a variant", "<page><input type=\"5\"/></page>", 1, 14,
         "is written as <radio>, <checkbox>"},
        {"key holding a colon", "<page><radio key=\"a:b\"/></page>", 1, 14, "must not hold ':'"},
        {"both background and image", "<page><button background=\"#FFFFFF\" image=\"b.png\"/></page>", 1, 36,
         "give either 'background' or 'image'"},
        {"attribute and element", "<page><button action=\"a\"><action>b</action></button></page>", 1, 26,
         "'action' of <button> is given twice"},
        {"fields in a record that is not last", "<page><text fields=\"2\"/><text/></page>", 1, 13,
         "only the last record of a page may end after fewer fields"},
        {"document type", "<!DOCTYPE page [<!ENTITY x \"y\">]><page/>", 1, 1, "document type declarations"},
        {"not UTF-8", "<page name=\"\xFF\"/>", 1, 13, "the source is not UTF-8 text"},
        {"bad hexadecimal", "<page><text name.hex=\"4G\"/></page>", 1, 13,
         "must be pairs of hexadecimal digits"},
    };
    for (const ErrorCase& c : cases) {
        // The sentinel shows that a failed compile leaves the output string as it was.
        std::string stream = "untouched";
        PageSourceError error;
        EXPECT_FALSE(CompilePageSource(c.source, "src.xml", c.codePage, &stream, &error)) << c.label;
        EXPECT_EQ(stream, "untouched") << c.label;
        EXPECT_EQ(error.file, "src.xml") << c.label;
        EXPECT_EQ(error.line, c.line) << c.label << ": " << error.Text();
        EXPECT_EQ(error.column, c.column) << c.label << ": " << error.Text();
        // Only a part of the message is compared, so longer wording can follow it.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.label << ": " << error.Text();
    }
}

// Action texts compile whatever words they hold; words the browser would read as 0 are warned
// about, with the nearest known word, and the page is written all the same.
TEST(PageSource, UnknownActionWordsAreWarnedAbout) {
    const struct {
        const char* label;
        const char* action;
        std::vector<const char*> warnings;  // a part of each warning, in order
    } cases[] = {
        {"known words", "onclick&&!ischecked({=a}=1);onload||docheck({x.value}=y)", {}},
        {"functions and their texts", "onclick&&strcmp({code},signin)&&file.exist(a.txt)({=a}=1)", {}},
        {"references, texts and values are not words",
         "onenter&&{=count}>2&&strcmp(\"foo bar\",{x})({prompt.value}=Type the quantity (again), {y})",
         {}},
        {"misspelt event",
         "onclik({=a}=1)",
         {"\"onclik\" is not a word of action texts (did you mean \"onclick\"?); a condition knows onload, "
          "docheck, onfocus, onblur, isempty, notempty, onchecked, offchecked, onclick, onenter, onfinished, "
          "onverify, onerror, onselectchange, onkeyup, ischecked, ischeckmax, ischeck7ok and the functions "
          "strcmp(), strstart(), strend(), strcat(), file.exist(); any other word reads as 0"}},
        {"far from every word",
         "onenter&&submitted({=a}=1)",
         {"\"submitted\" is not a word of action texts;"}},
        {"one warning per unknown word",
         "onfocus({=a}=1);onblurr||onenterr({=b}=2)",
         {"\"onblurr\" is not", "\"onenterr\" is not"}},
        {"no actions", "onclick{=a}=1", {"the statement \"onclick{=a}=1\" has no actions in parentheses"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray source = QByteArray("<page>\n  <button name=\"b\"\n          action=\"") +
                                  QByteArray(c.action).replace("&", "&amp;").replace("\"", "&quot;") +
                                  "\"/>\n</page>\n";
        std::string stream;
        PageSourceError error;
        std::vector<PageSourceError> warnings;
        ASSERT_TRUE(CompilePageSource(source, "w.xml", kUtf8, &stream, &error, &warnings)) << error.Text();
        EXPECT_FALSE(stream.empty());
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].file, "w.xml");
            EXPECT_EQ(warnings[i].line, 3);
            EXPECT_EQ(warnings[i].column, 11);
            // rfind from position 0 is a starts-with check.
            EXPECT_EQ(warnings[i].message.rfind("the action text of <button>: ", 0), 0u)
                << warnings[i].message;
            EXPECT_NE(warnings[i].message.find(c.warnings[i]), std::string::npos) << warnings[i].message;
        }
    }
    // The element form of a page's action is checked as well.
    std::string stream;
    PageSourceError error;
    std::vector<PageSourceError> warnings;
    ASSERT_TRUE(CompilePageSource("<page>\n<action>onlaod({=a}=1)</action>\n</page>", "w.xml", kUtf8, &stream,
                                  &error, &warnings));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].line, 2);
    EXPECT_NE(warnings[0].message.find("(did you mean \"onload\"?)"), std::string::npos)
        << warnings[0].message;
}

TEST(PageSource, StreamsTheReaderRefusesAreNotDecompiled) {
    // header() is 24 bytes long, so the first record byte is byte 24 and its first field starts at
    // 25; in "a\0b" the NUL is byte 26.
    const struct {
        const char* label;
        std::string stream;
        const char* message;
    } cases[] = {
        {"unknown record", header().bytes + "\x0D", "byte 24: record type 13 is not one a page can hold"},
        {"field without line end", header().bytes + "\x08" + "abc", "byte 25: a field has no CR LF"},
        {"bytes cut short", header().bytes + std::string("\x01\x00\x01", 3),
         "the record ends inside its bytes"},
        {"NUL in a text",
         header().bytes + std::string("\x08"
                                      "a\0b\r\n",
                                      6),
         "byte 26: a field holds a NUL byte"},
        {"trailing padding", header().bytes + std::string("\0\0", 2), "record type 0"},
    };
    for (const auto& c : cases) {
        QByteArray source;
        std::string error;
        // Refused streams give a failure whose message holds the expected part.
        EXPECT_FALSE(DecompilePageStream(c.stream, kUtf8, &source, &error)) << c.label;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
    }
}

}  // namespace

namespace {

// Every example of the authoring guide compiles, and the guide names every element and attribute.
TEST(PageSource, AuthoringGuideMatchesTheCompiler) {
    QFile file(TOVIK_DOCS_DIR "/authoring.md");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    int examples = 0;
    for (int at = guide.indexOf("```xml\n"); at >= 0; at = guide.indexOf("```xml\n", at + 1)) {
        const int start = at + 7;
        QString xml = guide.mid(start, guide.indexOf("```", start) - start);
        // Fragments are wrapped in a page so they compile on their own.
        if (!xml.contains("<page")) xml = "<page>" + xml + "</page>";
        std::string stream;
        PageSourceError error;
        std::vector<PageSourceError> warnings;
        EXPECT_TRUE(CompilePageSource(xml.toUtf8(), "guide", kUtf8, &stream, &error, &warnings))
            << error.Text() << "\n"
            << xml.toStdString();
        // A guide example must compile with no warnings.
        EXPECT_TRUE(warnings.empty()) << warnings[0].Text() << "\n" << xml.toStdString();
        ++examples;
    }
    EXPECT_GT(examples, 0);
    // Every layout's element must appear in the guide as "<element", and each name of each slot
    // that is neither spare nor fixed must appear somewhere in it.
    for (const pagesource::Layout& layout : pagesource::Layouts()) {
        EXPECT_TRUE(guide.contains(QString("<%1").arg(layout.element.c_str()))) << layout.element;
        for (const pagesource::Slot& s : layout.items) {
            if (s.spare || s.type == pagesource::SlotType::kFixed) continue;
            for (const std::string& name : {s.name, s.second, s.third}) {
                if (!name.empty()) {
                    EXPECT_TRUE(guide.contains(QString::fromStdString(name))) << name;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Cut and altered sources and streams end in an answer, never in a crash (run under the sanitizers).
TEST(PageSource, DamagedInputEndsInAnAnswer) {
    QFile file(QString(TOVIK_EXAMPLES_DIR) + "/demo/stockcount.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray source = file.readAll();
    std::string stream;
    PageSourceError error;
    // The intact demo must compile; its stream is the base that gets cut and altered below.
    ASSERT_TRUE(CompilePageSource(source, "s.xml", kUtf8, &stream, &error)) << error.Text();
    // A fixed seed keeps the 300 damaged inputs the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        // Cuts the source at a random length, from empty to whole.
        QByteArray xml = source.left(static_cast<int>(rng() % (source.size() + 1)));
        // Odd rounds also overwrite one byte with a random value.
        if (i % 2)
            xml[static_cast<int>(rng() % source.size()) % std::max(1, xml.size())] = static_cast<char>(rng());
        std::string out;
        // Only the form of the answer is checked: a failure must carry a line of at least 1 and a
        // message.
        if (!CompilePageSource(xml, "s.xml", kUtf8, &out, &error)) {
            EXPECT_GE(error.line, 1);
            EXPECT_FALSE(error.message.empty());
        }
        // The stream gets the same treatment: a random cut, and one random byte on odd rounds.
        std::string bytes = stream.substr(0, rng() % (stream.size() + 1));
        if (i % 2 && !bytes.empty()) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        QByteArray back;
        std::string decompileError;
        // A refused stream must come with a non-empty error.
        if (!DecompilePageStream(bytes, kUtf8, &back, &decompileError)) {
            EXPECT_FALSE(decompileError.empty());
        }
    }
}

}  // namespace
