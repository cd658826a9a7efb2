// Page streams written by hand, record by record: what each record fills, every failure of the
// table, and that a failed page gives every control back and moves the request index on.

#include <string>
#include <vector>

#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlcompare.h"
#include "controls/controlgrid.h"
#include "controls/controlinput.h"
#include "controls/controlmenu.h"
#include "controls/controlmessage.h"
#include "controls/controlprint.h"
#include "controls/controlradio.h"
#include "controls/controlselect.h"
#include "controls/controlsetting.h"
#include "controls/controlsubxml.h"
#include "controls/controltestsupport.h"
#include "controls/controltext.h"
#include "page/tovikpage.h"
#include "reader/tovikparser.h"
#include "support/pagestreams.h"

namespace {

using controltest::ControlEnvironment;

using namespace pagestreams;

// Records the pool size of each listed control kind after setup, so a test can check that a failed
// parse or a release gives every pooled control back.
class ParserTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        ASSERT_EQ(parser.Init(pagecodec::DefaultKey()), 0u);
        for (int kind : kinds) pools.push_back(ControlFactory::PoolSize(kind));
    }
    void TearDown() override {
        // Tests that release their page themselves set page to nullptr, so it is not released a
        // second time here.
        CTovikPage::Release(page);
        ControlEnvironment::TearDown();
    }

    std::uint32_t parse(const Stream& s) {
        CTovikParser::Result result;
        // The stream goes in with no output buffer (nullptr, 0) and true as the last argument. The
        // page is kept even after a failure, where the failure cases expect it to be null.
        const std::uint32_t code = parser.ParseReply(reinterpret_cast<const std::uint8_t*>(s.bytes.data()),
                                                     s.bytes.size(), nullptr, 0, &result, true);
        page = result.page;
        return code;
    }
    // Every pooled control is back in its pool.
    void expectPoolsWhole() {
        for (std::size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(ControlFactory::PoolSize(kinds[i]), pools[i]) << "kind " << kinds[i];
    }
    template <typename T>
    T* only(const std::vector<CControl*>& list) {
        EXPECT_EQ(list.size(), 1u);
        // An empty list returns nullptr so the caller's ASSERT_NE stops the test. A list of two or
        // more is reported, but its first element is still returned.
        return list.empty() ? nullptr : static_cast<T*>(list.front());
    }

    // Only these kinds are compared by expectPoolsWhole; a control of any other kind that is not
    // given back would go unnoticed.
    const std::vector<int> kinds = {1,  2,  4,  5,  6,  7,  8,  9,   10,  11,  12,
                                    17, 20, 26, 27, 28, 39, 48, 241, 242, 243, 245};
    std::vector<int> pools;
    CTovikParser parser;
    CTovikPage* page = nullptr;
};

TEST_F(ParserTest, EveryRecordTypeFillsItsControl) {
    Stream s = header();
    text(s, "T");
    // The 'ok.bmp' image name comes back below as ok_normal.bmp and ok_press.bmp. The 200 in the
    // record's raw bytes is read as a width of 200.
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
    s.type(9).f("msg").f("").f("").f("");  // an empty name ends the record at its own CR LF
    menu(s, 2);
    s.type(11).raw({1, 0}).f("", {0, 0}).f("").f("").f("file.txt").f("src").f("F");
    s.type(12).raw({0, 1, 2, 3, 2, 0, 0}).f("").f("pic.png").f("pic.png").f("Img");
    compare(s);
    rule(s);
    ruleItem(s);
    ruleAction(s);
    s.type(26).f(",").f("DS").f("a,b", {0}).f("");
    s.type(27).raw({0, 1, 2, 3}).f("keys").f("texts").f("in", {0}).f("");
    s.type(28).raw({1}).f(",").f("t.txt").f("").f("").f("").f("").f("", {0}).f("").f("");
    s.type(39).raw({1, 2, 3, 4, 1, 0, 0, 0, 20, 5, 0, 0}).f("").f("000000").f("").f("").f("G", {0}).f("");
    s.type(42).raw({1, 2, 1, 1, 0, 0, 0}).f("").f("").f("a;b").f("").f("G", {0}).f("");
    // This text follows the grid records and is found both in page->texts and as the only control
    // of the grid's first cell.
    text(s, "InCell");
    s.type(37);
    s.type(40).raw({0, 0, 2, 0, 1, 0, 0, 30, 2, 0, 0}).f("00FF00").f("FF0000", {0}).f("").f("");
    s.type(48).f("Q").f("id").f("").f("select 1").f("", {0}).f("");
    // This type-20 record makes the page's only sub-page, so the InHead text after it goes to the
    // inner page, not to the outer one.
    s.type(20).raw({1, 0, 5, 10, 4}).f("head").f("").f("").f("H", {0, 0, 0});
    text(s, "InHead");

    ASSERT_EQ(parse(s), 0u);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->texts.size(), 2u);  // the second one sits in a grid cell
    auto* t = static_cast<CControlText*>(page->texts[0]);
    EXPECT_EQ(t->name, "T");
    EXPECT_EQ(t->displayText, "Hi");
    EXPECT_EQ(t->record.col, 2);
    EXPECT_EQ(t->record.heightRows, 1);

    auto* b = static_cast<CControlButton*>(page->buttons.at(0));
    EXPECT_EQ(b->imageNames[0], "ok_normal.bmp");
    EXPECT_EQ(b->imageNames[3], "ok_press.bmp");
    EXPECT_EQ(b->record.widthCells, 200);  // width bytes are unsigned
    EXPECT_EQ(b->buttonType, 41);
    EXPECT_EQ(b->actionText, "a");

    auto* in = only<CControlInput>(page->inputs);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->inputMode, 1);
    EXPECT_EQ(in->maxLength, 50);
    EXPECT_EQ(in->param, "P");
    EXPECT_TRUE(in->keep);
    EXPECT_EQ(in->value, "init");
    EXPECT_EQ(in->record.widthCells, 10);  // 0 means 10

    ASSERT_NE(page->splash, nullptr);
    ASSERT_NE(page->print, nullptr);
    EXPECT_EQ(static_cast<CControlPrint*>(page->print)->dataLength, 4u);
    ASSERT_NE(page->message, nullptr);
    EXPECT_EQ(static_cast<CControlMessage*>(page->message)->text, "msg");
    auto* m = static_cast<CControlMenu*>(page->menu);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entryCount, 2);
    EXPECT_EQ(m->entries[1].url, "next");
    EXPECT_EQ(page->settings.size(), 1u);
    EXPECT_EQ(page->hints.size(), 1u);
    EXPECT_EQ(page->files.size(), 1u);
    EXPECT_EQ(page->images.size(), 1u);
    EXPECT_EQ(page->dataSets.size(), 1u);
    EXPECT_EQ(page->comments.size(), 1u);
    EXPECT_EQ(page->dataOperations.size(), 1u);
    EXPECT_EQ(page->frames.size(), 1u);
    EXPECT_EQ(page->sqls.size(), 1u);

    auto* sel = static_cast<CControlSelect*>(page->allVisible.at(3));
    ASSERT_EQ(sel->kind, kKindSelect);
    EXPECT_EQ(sel->optionCount, 2);
    EXPECT_EQ(sel->options[0].parts.size(), 2u);
    EXPECT_EQ(sel->options[0].attributes[0], 2);
    EXPECT_EQ(sel->visibleRows, 3);

    auto* c = static_cast<CControlCompare*>(page->compare);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->startOffset, 200);
    EXPECT_EQ(c->startTotal, 1);
    EXPECT_EQ(c->ruleCount, 1);
    EXPECT_EQ(c->rules[0].checkCount, 1);
    EXPECT_EQ(c->rules[0].columnCount, 1);

    // The grid's first cell holds the text "a" from the grid records and the InCell text written
    // after them.
    auto* g = only<CControlGrid>(page->grids);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->columnCount, 4);
    EXPECT_EQ(g->cells[0][0].cellText, "a");
    ASSERT_EQ(g->cells[0][0].cellControls.size(), 1u);
    EXPECT_EQ(g->cells[0][0].cellControls[0]->name, "InCell");

    // Records after a sub-page record belong to its inner page.
    auto* holder = only<CControlSubxml>(page->subPages);
    ASSERT_NE(holder, nullptr);
    // barsEnabled is a static member, set by reading the sub-page record, so its value carries
    // over to later tests in the same process.
    EXPECT_TRUE(CControlSubxml::barsEnabled);
    auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->texts.size(), 1u);
    EXPECT_EQ(inner->texts[0]->name, "InHead");
}

TEST_F(ParserTest, HeaderValuesAndEdgeCases) {
    {
        Stream s;
        s.f("only", {0, 10});
        ASSERT_EQ(parse(s), 0u);
        EXPECT_EQ(page->name, "only");
        EXPECT_EQ(page->kind, 1);
        EXPECT_EQ(page->fontMode, 5);  // 10 stands for 5
        EXPECT_TRUE(page->Added().empty());
        CTovikPage::Release(page);
        page = nullptr;
    }
    Stream s;
    // "FF0000" becomes 0x000000FF, its first hex pair landing in the low byte, and an empty colour
    // field leaves kColourUnset.
    s.f("p", {0, 1}).f("").f("FF0000").f("1234567", {7, 0, 5}).f("kept").f("act", {0}).f("");
    ASSERT_EQ(parse(s), 0u);
    EXPECT_EQ(page->foreColor, 0x000000FFu);
    EXPECT_EQ(page->backColor, kColourUnset);
    EXPECT_EQ(page->kind, 1);  // a kind above 5 without a size
    EXPECT_EQ(page->text, "kept");
    EXPECT_EQ(page->actionText, "act");
}

TEST_F(ParserTest, InputVariantsAndListButtons) {
    Stream s = header();
    input(s, 5, "Box1", 2, "g1");
    input(s, 5, "Box2", 2, "g2");
    input(s, 5, "Box3", 2, "g1");
    subPage(s, "sub");
    input(s, 5, "Inner", 2, "g3");
    // Inputs written with 5 become checkboxes, not inputs. Each group gets one list button named
    // checkboxdialog, aimed at the group's first box and captioned with its list text: g1 (Box1,
    // Box3) and g2 (Box2) give two buttons on the page, and g3 gives one on the inner page.
    ASSERT_EQ(parse(s), 0u);
    EXPECT_TRUE(page->inputs.empty());
    ASSERT_EQ(page->checkBoxes.size(), 3u);
    auto* box = static_cast<CControlCheckbox*>(page->checkBoxes[0]);
    EXPECT_EQ(box->groupName, "g1");
    EXPECT_EQ(box->listText1, "L1");
    // Two groups on the page, one in the sub-page: each button goes where its group is.
    ASSERT_EQ(page->buttons.size(), 2u);
    auto* button = static_cast<CControlButton*>(page->buttons[0]);
    EXPECT_EQ(button->name, "checkboxdialog");
    EXPECT_EQ(button->url, "checkboxdialog");
    EXPECT_EQ(button->targetName, "Box1");
    EXPECT_EQ(button->caption, "L1");
    EXPECT_EQ(button->record.col, 2);
    auto* inner = dynamic_cast<CTovikPage*>(static_cast<CControlSubxml*>(page->subPages.at(0))->innerPage);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->buttons.size(), 1u);
    EXPECT_EQ(inner->checkBoxes.size(), 1u);
}

TEST_F(ParserTest, DialogPageGetsAHolderWithASecondPage) {
    // header(2, 20, 6) makes a dialog page: its records go to an inner page inside a holder named
    // xml_dialog_name, with 20 as the holder's width, and the outer page keeps no texts.
    Stream s = header(2, 20, 6);
    text(s, "T");
    ASSERT_EQ(parse(s), 0u);
    auto* holder = only<CControlSubxml>(page->subPages);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->subName, "xml_dialog_name");
    EXPECT_EQ(holder->widthCells, 20);
    auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, page);
    // The inner page is a separate page whose holder field points back to the holder control.
    EXPECT_EQ(inner->holder, holder);
    EXPECT_TRUE(page->texts.empty());
    EXPECT_EQ(inner->texts.size(), 1u);
}

TEST_F(ParserTest, TwoSubPagesSplitTheRecords) {
    Stream s = header();
    subPage(s, "one");
    text(s, "A");
    subPage(s, "two");
    text(s, "B");
    // Each sub-page record ends the previous inner page, so A goes to the first sub-page and B to
    // the second.
    ASSERT_EQ(parse(s), 0u);
    ASSERT_EQ(page->subPages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        auto* inner = dynamic_cast<CTovikPage*>(static_cast<CControlSubxml*>(page->subPages[i])->innerPage);
        ASSERT_NE(inner, nullptr);
        ASSERT_EQ(inner->texts.size(), 1u);
        EXPECT_EQ(inner->texts[0]->name, i == 0 ? "A" : "B");
    }
}

TEST_F(ParserTest, FailuresReleaseEveryControlAndAdvanceTheRequestIndex) {
    auto build = [](auto&& fill) {
        Stream s = header();
        text(s, "before");  // a control already on the page when the failure comes
        fill(s);
        return s;
    };
    struct Case {
        const char* label;
        Stream stream;
        std::uint32_t code;
    };
    std::vector<Case> cases;
    // A gap in the type table (13) and a type past its end (60) fail with the same code.
    cases.push_back({"unknown type", build([](Stream& s) { s.type(13); }), 0x160312});
    cases.push_back({"type above 51", build([](Stream& s) { s.type(60); }), 0x160312});
    // The "b" after the last field has no line end, so the record runs out of input.
    cases.push_back({"no line end", build([](Stream& s) { s.type(8).f("a").bytes += "b"; }), 0x160310});
    cases.push_back(
        {"tail beyond the end", build([](Stream& s) { s.type(4).raw({0}).f("x").f("S"); }), 0x160310});
    // Type 49 is a known record kind with no controls behind it, and it fails with a code of its
    // own.
    cases.push_back({"kind without controls", build([](Stream& s) { s.type(49).fields(6); }), 0x10330});
    cases.push_back({"empty print data", build([](Stream& s) {
                         s.type(7).raw({1, 2, 3}).f("a").f("").f("").f("P", {0}).f("");
                     }),
                     0x160318});
    cases.push_back({"select without options", build([](Stream& s) { select(s, 0); }), 0x16031A});
    cases.push_back({"select without lines", build([](Stream& s) { select(s, 1, 0, 0); }), 0x16031A});
    cases.push_back({"301 options", build([](Stream& s) {
                         select(s, 300);
                         s.raw({0x0E});
                     }),
                     0x16031C});
    cases.push_back({"11 option parts", build([](Stream& s) { select(s, 1, 11); }), 0x16031F});
    cases.push_back({"21 menu items", build([](Stream& s) { menu(s, 21); }), 0x160321});
    // A rule needs a compare before it, and a rule item needs a rule. The failing counts show that
    // a compare holds at most five rules, and a rule at most eight items and five actions.
    cases.push_back({"rule without compare", build([](Stream& s) { rule(s); }), 0x170A01});
    cases.push_back({"item without rule", build([](Stream& s) {
                         compare(s);
                         ruleItem(s);
                     }),
                     0x170A01});
    cases.push_back({"sixth rule", build([](Stream& s) {
                         compare(s);
                         for (int i = 0; i < 6; ++i) rule(s);
                     }),
                     0x170A02});
    cases.push_back({"ninth item", build([](Stream& s) {
                         compare(s);
                         rule(s);
                         for (int i = 0; i < 9; ++i) ruleItem(s);
                     }),
                     0x170A03});
    cases.push_back({"sixth action", build([](Stream& s) {
                         compare(s);
                         rule(s);
                         for (int i = 0; i < 6; ++i) ruleAction(s);
                     }),
                     0x170A04});
    cases.push_back({"failure inside a sub-page", build([](Stream& s) {
                         subPage(s, "sub");
                         text(s, "in");
                         // The failure comes after a sub-page and its text, so controls on the
                         // inner page must be given back as well.
                         s.type(13);
                     }),
                     0x160312});
    // The header itself has no CR LF, so the failure comes before any control is made.
    Stream noHeaderEnd;
    noHeaderEnd.bytes = "page without line end";
    cases.push_back({"header without CR LF", noHeaderEnd, 0x160310});

    for (const Case& c : cases) {
        const std::uint32_t before = SharedData::Instance()->RequestIndex();
        EXPECT_EQ(parse(c.stream), c.code) << c.label;
        EXPECT_EQ(page, nullptr) << c.label;
        // Whether parsing succeeds or fails, the shared request index moves on by exactly one;
        // here it must do so after a failure.
        EXPECT_EQ(SharedData::Instance()->RequestIndex(), before + 1) << c.label;
        expectPoolsWhole();
    }
}

// A page stream makes at most kMaxControls controls, sub-pages included; one more fails the page
// as too large, and every control goes back.
TEST_F(ParserTest, ControlsBeyondTheLimitFailThePage) {
    // Sub-page holders count as controls, so two holders plus limit - 1 texts make limit + 1, one
    // past the limit.
    const std::size_t limit = CTovikParser::kMaxControls;
    struct Case {
        const char* label;
        std::size_t texts;
        int subPages;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"as many texts as allowed", limit, 0, 0},
        {"one text more", limit + 1, 0, CTovikParser::kPageTooLarge},
        {"sub-pages count too", limit - 1, 2, CTovikParser::kPageTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stream s = header();
        // The sub-pages come first, so all the texts after them go to the last inner page.
        for (int i = 0; i < c.subPages; ++i) subPage(s, "sub" + std::to_string(i));
        for (std::size_t i = 0; i < c.texts; ++i) text(s, "t");
        ASSERT_EQ(parse(s), c.code) << std::hex << c.code;
        if (c.code) {
            EXPECT_EQ(page, nullptr);
            // The pool grew while the page was read the first time; a second read needs no more,
            // and every text comes back.
            const int textsPooled = ControlFactory::PoolSize(kKindText);
            // Parsing the same stream again must fail with the same code.
            EXPECT_EQ(parse(s), c.code);
            EXPECT_EQ(ControlFactory::PoolSize(kKindText), textsPooled);
        } else {
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->texts.size(), c.texts);
            CTovikPage::Release(page);
            page = nullptr;
        }
    }
}

// The text after a message record with an empty name is still read as its own record.
TEST_F(ParserTest, MessageWithEmptyNameKeepsTheNextRecord) {
    Stream s = header();
    s.type(9).f("m").f("").f("").f("");
    text(s, "after");
    ASSERT_EQ(parse(s), 0u);
    ASSERT_EQ(page->texts.size(), 1u);
    EXPECT_EQ(page->texts[0]->name, "after");
}

TEST_F(ParserTest, ReleasedPagesGiveEveryControlBack) {
    Stream s = header();
    text(s, "T");
    subPage(s, "sub");
    input(s, 5, "Box", 2, "g");
    select(s, 1);
    ASSERT_EQ(parse(s), 0u);
    // The page has a sub-page, a checkbox with its list button placed on the inner page, and a
    // select. Releasing it must return all of them, inner page included.
    CTovikPage::Release(page);
    page = nullptr;
    expectPoolsWhole();
}

}  // namespace
