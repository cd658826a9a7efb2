// Sub-page holders on pages read from page streams: what opens where, the texts a link fills in,
// bars, dialog pages and their values, and what goes back when they are left.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "controls/controlcompare.h"
#include "controls/controlinput.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controltestsupport.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "reader/pagecodec.h"
#include "reader/tovikparser.h"
#include "support/pagestreams.h"

using namespace controltest;
using pagestreams::Stream;

namespace {

// A text at (2, row) whose record shows `shown` and whose value text is `valueText`.
Stream& textWith(Stream& s, const std::string& name, const std::string& valueText, int row = 1,
                 const std::string& shown = "Hi") {
    return s.type(1)
        .raw({1, 1, 2, row})
        .f("000000")
        .f("FFFFFF")
        .f(shown)
        .f(valueText, {8, 0, 0, 0, 0})
        .f(name, {0, 0, 0, 0})
        .f("", {1, 0, 0});
}

// An input whose param is `param` ("#" first: kept as a variable) and whose value is `value`.
Stream& inputWith(Stream& s, const std::string& name, const std::string& param, const std::string& value) {
    return pagestreams::input(s, 1, name, 0, "", param, value);
}

// A sub-page record: dialog kind, width in cells, height in rows.
Stream& subPageWith(Stream& s, const std::string& name, int dialogKind, int width, int height) {
    return s.type(20).raw({1, 0, dialogKind, width, height}).f(name).f("").f("").f(name, {0, 0, 0});
}

// The main window's views as plain widgets; remembers what the holders asked of them.
class RecordingViews : public SubPageViews {
  public:
    RecordingViews() {
        window.resize(480, 600);
        for (int i = 0; i < 4; ++i) {
            views[i] = new QWidget(&window);
            views[i]->setGeometry(0, 0, 480, 600);
            views[i]->setVisible(i == kMain);
            framed[i] = i != kMain;
        }
        window.show();
    }
    QWidget* View(int index) override { return index >= 0 && index < 4 ? views[index] : nullptr; }
    QWidget* RenewPopupView() override {
        ++renewals;
        framed[kPopup] = true;
        views[kPopup]->hide();
        return views[kPopup];
    }
    void SetFramed(int index, bool on) override { framed[index] = on; }
    void Layout() override { ++layouts; }

    QWidget window;
    QWidget* views[4] = {};
    bool framed[4] = {};
    int renewals = 0;
    int layouts = 0;
};

// The bars step of showing a page, as the main window serves it.
class BarHooks : public PageHooks {
  public:
    void ShowBar(CTovikPage*, CControl* holder, int viewIndex) override {
        CControlSubxml::ShowBar(holder, viewIndex);
    }
    void RunScriptFile(CTovikPage* page, const std::string& file) override {
        scripts.emplace_back(page, file);
    }
    std::vector<std::pair<CTovikPage*, std::string>> scripts;
};

class SubPageTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        config.values["GUIMode"] = "1";
        PageHooks::Install(&hooks);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(views.views[SubPageViews::kMain]);
        CControlSubxml::InstallViews(&views);
        ASSERT_EQ(parser.Init(pagecodec::DefaultKey()), 0u);
        holdersBefore = ControlFactory::PoolSize(kKindSubPage);
        textsBefore = ControlFactory::PoolSize(kKindText);
    }
    void TearDown() override {
        CTovikPage::ReleaseEngine();
        CControlSubxml::InstallViews(nullptr);
        PageHooks::Install(nullptr);
        EXPECT_EQ(ControlFactory::PoolSize(kKindSubPage), holdersBefore) << "a holder was kept";
        EXPECT_EQ(ControlFactory::PoolSize(kKindText), textsBefore) << "a text was kept";
        EXPECT_EQ(CControlSubxml::OpenHolder(), nullptr);
        EXPECT_FALSE(CControlSubxml::barsShown);
        ControlEnvironment::TearDown();
    }

    CTovikPage* read(const Stream& s) {
        CTovikParser::Result result;
        const std::uint32_t code = parser.ParseReply(reinterpret_cast<const std::uint8_t*>(s.bytes.data()),
                                                     s.bytes.size(), nullptr, 0, &result, true);
        EXPECT_EQ(code, 0u) << std::hex << code;
        return code ? nullptr : result.page;
    }
    static CControlSubxml* holder(CTovikPage* page, const std::string& name) {
        return static_cast<CControlSubxml*>(page->FindSubPage(name));
    }
    static CControl* named(const std::vector<CControl*>& list, const std::string& name) {
        for (CControl* control : list)
            if (control->name == name) return control;
        return nullptr;
    }
    // Whether the control's window is on screen inside `view`.
    static bool shownIn(CControl* control, QWidget* view) {
        QWidget* window = control ? control->GetHwnd() : nullptr;
        return window && window->isVisible() && view->isAncestorOf(window);
    }
    static std::string shownText(CControl* text) {
        return static_cast<CControlText*>(text)->displayText.toStdString();
    }
    QWidget* view(int index) { return views.views[index]; }

    RecordingViews views;
    BarHooks hooks;
    CTovikParser parser;
    int holdersBefore = 0;
    int textsBefore = 0;
};

// Controls after a sub-page record belong to its inner page: not on the page, on screen only
// while the sub-page is open, in the popup view; leaving gives the page back, any number of times.
TEST_F(SubPageTest, RecordsAfterASubPageShowOnlyWhenItOpens) {
    struct Case {
        const char* label;
        std::vector<std::string> subPages;  // each followed by one text named "in_<name>"
        std::string open;
        int dialogKind;
    };
    const Case cases[] = {
        {"one sub-page replacing the page", {"detail"}, "detail", 0},
        {"one sub-page as a dialog", {"detail"}, "detail", 2},
        {"the first of two sub-pages", {"one", "two"}, "one", 0},
        {"the second of two sub-pages", {"one", "two"}, "two", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stream s = pagestreams::header();
        textWith(s, "top", "");
        for (const std::string& name : c.subPages) {
            subPageWith(s, name, c.dialogKind, 20, 6);
            textWith(s, "in_" + name, "");
        }
        CTovikPage* page = read(s);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->texts.size(), 1u);
        ASSERT_EQ(page->subPages.size(), c.subPages.size());
        page->Show(view(SubPageViews::kMain));
        CControl* top = page->texts[0];
        EXPECT_TRUE(shownIn(top, view(SubPageViews::kMain)));

        CControlSubxml* opened = holder(page, c.open);
        ASSERT_NE(opened, nullptr);
        const bool asDialog = c.dialogKind == 2 || c.dialogKind == 4;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            for (const std::string& name : c.subPages) {
                CTovikPage* inner = holder(page, name)->Inner();
                ASSERT_EQ(inner->texts.size(), 1u);
                EXPECT_FALSE(shownIn(inner->texts[0], views.window.window())) << name << " before opening";
            }
            opened->Open();
            EXPECT_EQ(CControlSubxml::OpenHolder(), opened);
            EXPECT_EQ(CTovikPage::Current(), opened->Inner());
            for (const std::string& name : c.subPages)
                EXPECT_EQ(shownIn(holder(page, name)->Inner()->texts[0], view(SubPageViews::kPopup)),
                          name == c.open)
                    << name;
            // A dialog keeps the page visible but out of reach; a sub-page takes its place.
            EXPECT_EQ(view(SubPageViews::kMain)->isVisible(), asDialog);
            if (asDialog) {
                EXPECT_FALSE(view(SubPageViews::kMain)->isEnabled());
            }
            EXPECT_EQ(views.framed[SubPageViews::kPopup], asDialog);

            opened->Leave();
            EXPECT_EQ(CControlSubxml::OpenHolder(), nullptr);
            EXPECT_EQ(CTovikPage::Current(), page);
            EXPECT_FALSE(view(SubPageViews::kPopup)->isVisible());
            EXPECT_TRUE(view(SubPageViews::kMain)->isVisible());
            EXPECT_TRUE(view(SubPageViews::kMain)->isEnabled());
            EXPECT_FALSE(shownIn(opened->Inner()->texts[0], views.window.window()));
            EXPECT_TRUE(shownIn(top, view(SubPageViews::kMain)));
        }
        CTovikPage::Release(page);
    }
}

TEST_F(SubPageTest, MapParameterReadsTheLinksQuery) {
    std::string many = "list?";
    for (int i = 1; i <= 501; ++i) many += (i > 1 ? "&" : "") + std::to_string(i);
    struct Case {
        std::string link;
        std::string valueText;
        std::string name;
    };
    const Case cases[] = {
        {"detail?ITEM:code&QTY", "code", "ITEM"},
        {"detail?ITEM:code&QTY", "QTY", "QTY"},  // an item without ":" maps itself
        {"detail?ITEM:code&QTY", "ITEM", ""},    // a name is not a value text
        {"detail?ITEM:code&QTY", "qty", ""},     // exactly
        {"detail", "code", ""},                  // no "?"
        {"detail?", "code", ""},                 // an empty query
        {"detail?a:code?b:code", "code", ""},    // more than one "?"
        {"detail?A:x&B:x", "x", "A"},            // the first item wins
        {"detail?A:b:c", "b:c", "A"},            // the first ":" splits
        {"detail?:code", "code", ""},            // an empty name
        {"", "code", ""},                        // never opened by a link
        {many, "499", "499"},
        {many, "501", ""},  // items after the 500th are not read
    };
    CControlSubxml* subxml = static_cast<CControlSubxml*>(ControlFactory::Acquire(kKindSubPage, 0));
    ASSERT_NE(subxml, nullptr);
    for (const Case& c : cases) {
        subxml->SetParameters(c.link);
        EXPECT_EQ(subxml->MapParameter(c.valueText), c.name) << c.link.substr(0, 40) << " / " << c.valueText;
    }
    ControlFactory::Release(subxml);
}

// Opening a sub-page shows in its texts the values of the page's inputs that the link maps to
// their value texts; texts a link does not map keep what their record shows.
TEST_F(SubPageTest, OpeningFillsTextsFromThePagesInputs) {
    Stream s = pagestreams::header();
    inputWith(s, "item", "ITEM", "4711");
    inputWith(s, "qty", "#QTY", "3");
    subPageWith(s, "detail", 0, 20, 6);
    textWith(s, "code", "code", 1, "code?");
    textWith(s, "qty", "QTY", 2, "qty?");
    textWith(s, "unmapped", "other", 3, "as read");
    textWith(s, "sum", "sumtext", 4, "sum?");
    CTovikPage* page = read(s);
    ASSERT_NE(page, nullptr);
    page->Show(view(SubPageViews::kMain));
    CControlSubxml* detail = holder(page, "detail");
    ASSERT_NE(detail, nullptr);
    CTovikPage* inner = detail->Inner();

    struct Case {
        const char* link;
        const char* code;
        const char* qty;
    };
    const Case cases[] = {
        {"detail?ITEM:code&QTY", "4711", "3"},
        {"detail", "code?", "qty?"},  // no mapping: what the record shows, not the last opening
        {"detail?ITEM:QTY", "code?", "4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        detail->SetParameters(c.link);
        detail->Open();
        EXPECT_EQ(shownText(named(inner->texts, "code")), c.code);
        EXPECT_EQ(shownText(named(inner->texts, "qty")), c.qty);
        EXPECT_EQ(shownText(named(inner->texts, "unmapped")), "as read");
        // No comparison on the page: its summary texts stay blank.
        EXPECT_EQ(shownText(named(inner->texts, "sum")), "");
        detail->Leave();
    }
    CTovikPage::Release(page);
}

TEST_F(SubPageTest, SummaryTextsShowThePagesComparison) {
    Stream s = pagestreams::header();
    pagestreams::compare(s);
    subPageWith(s, "result", 2, 20, 6);
    for (const char* valueText : {"starttext", "sumtext", "detailtext"}) textWith(s, valueText, valueText);
    CTovikPage* page = read(s);
    ASSERT_NE(page, nullptr);
    auto* compare = dynamic_cast<CControlCompare*>(page->compare);
    ASSERT_NE(compare, nullptr);
    compare->startText = "3 to check";
    compare->sumText = "2 of 3";
    compare->detailText = "B missing";
    page->Show(view(SubPageViews::kMain));
    CControlSubxml* result = holder(page, "result");
    result->Open();
    CTovikPage* inner = result->Inner();
    EXPECT_EQ(shownText(named(inner->texts, "starttext")), "3 to check");
    EXPECT_EQ(shownText(named(inner->texts, "sumtext")), "2 of 3");
    EXPECT_EQ(shownText(named(inner->texts, "detailtext")), "B missing");
    result->Leave();
    CTovikPage::Release(page);
}

// Head and foot sub-pages of kind 5 are shown as bars while their page is; a comparison on the
// page, or a stream whose last sub-page is not a bar, shows none. Releasing the page takes them away.
TEST_F(SubPageTest, HeadAndFootBarsShowWithTheirPage) {
    struct Case {
        const char* label;
        bool compare;
        bool lastIsBar;
        bool bars;
    };
    const Case cases[] = {
        {"head and foot", false, true, true},
        {"with a comparison", true, true, false},
        {"the last sub-page is no bar", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stream s = pagestreams::header();
        if (c.compare) pagestreams::compare(s);
        textWith(s, "body", "");
        subPageWith(s, "head", 5, 20, 2);
        textWith(s, "title", "");
        subPageWith(s, "foot", 5, 20, 3);
        textWith(s, "status", "");
        if (!c.lastIsBar) subPageWith(s, "more", 0, 20, 3);
        CTovikPage* page = read(s);
        ASSERT_NE(page, nullptr);
        const int layouts = views.layouts;
        config.values["ScriptFile"] = "count.js";
        hooks.scripts.clear();
        page->Show(view(SubPageViews::kMain));
        EXPECT_EQ(CTovikPage::Current(), page) << "the page keeps being the page on show";
        // The script file waiting to run is the page's, not a bar's.
        ASSERT_EQ(hooks.scripts.size(), 1u);
        EXPECT_EQ(hooks.scripts[0].first, page);
        EXPECT_EQ(hooks.scripts[0].second, "count.js");
        EXPECT_EQ(CControlSubxml::barsShown.load(), c.bars);
        EXPECT_EQ(view(SubPageViews::kHead)->isVisible(), c.bars);
        EXPECT_EQ(view(SubPageViews::kFoot)->isVisible(), c.bars);
        EXPECT_EQ(CControlSubxml::BarHolder(false), c.bars ? holder(page, "head") : nullptr);
        EXPECT_EQ(CControlSubxml::BarHolder(true), c.bars ? holder(page, "foot") : nullptr);
        EXPECT_EQ(shownIn(holder(page, "head")->Inner()->texts[0], view(SubPageViews::kHead)), c.bars);
        EXPECT_EQ(shownIn(holder(page, "foot")->Inner()->texts[0], view(SubPageViews::kFoot)), c.bars);
        if (c.bars) {
            EXPECT_GT(views.layouts, layouts);
            // Bars of kind 5 lose their border and leave the main view usable.
            EXPECT_FALSE(views.framed[SubPageViews::kHead]);
            EXPECT_TRUE(view(SubPageViews::kMain)->isEnabled());
        }
        CTovikPage::Release(page);
        EXPECT_FALSE(CControlSubxml::barsShown);
        EXPECT_FALSE(view(SubPageViews::kHead)->isVisible());
        EXPECT_FALSE(view(SubPageViews::kFoot)->isVisible());
        EXPECT_EQ(CControlSubxml::BarHolder(false), nullptr);
    }
}

// A dialog page as the reader makes it: leaving it keeps its "#" inputs as variables for the page
// under it, and the dialog page, its holder and its controls go back.
TEST_F(SubPageTest, LeavingADialogKeepsItsValuesForThePageUnderIt) {
    Stream base = pagestreams::header();
    textWith(base, "under", "");
    CTovikPage* under = read(base);
    ASSERT_NE(under, nullptr);
    under->Show(view(SubPageViews::kMain));
    const int freePages = CTovikPage::FreePages();

    Stream s = pagestreams::header(2, 20, 6);
    inputWith(s, "lot", "#LOT", "L-42");
    inputWith(s, "note", "NOTE", "not kept");
    CTovikPage* dialog = read(s);
    ASSERT_NE(dialog, nullptr);
    const std::uint32_t generation = dialog->Generation();
    CControlSubxml* dialogHolder = holder(dialog, CControlSubxml::kDialogHolderName);
    ASSERT_NE(dialogHolder, nullptr);
    dialogHolder->Open();
    EXPECT_EQ(CTovikPage::Current(), dialogHolder->Inner());
    EXPECT_FALSE(view(SubPageViews::kMain)->isEnabled());
    EXPECT_TRUE(view(SubPageViews::kMain)->isVisible());

    dialogHolder->Leave();
    EXPECT_EQ(CTovikPage::Current(), under);
    EXPECT_EQ(pageaction::ResolveOnPage(under, "=LOT"), "L-42");
    EXPECT_EQ(pageaction::ResolveOnPage(under, "=NOTE"), "");
    EXPECT_EQ(CTovikPage::Live(dialog, generation), nullptr) << "the dialog page is still in use";
    EXPECT_EQ(CTovikPage::FreePages(), freePages);
    EXPECT_TRUE(view(SubPageViews::kMain)->isEnabled());
    EXPECT_FALSE(view(SubPageViews::kPopup)->isVisible());
    CTovikPage::Release(under);
}

// One popup view: a second dialog leaves the first (its values kept), and the page under both
// stays on show in the main view.
TEST_F(SubPageTest, ASecondDialogLeavesTheFirst) {
    Stream base = pagestreams::header();
    textWith(base, "under", "");
    CTovikPage* under = read(base);
    ASSERT_NE(under, nullptr);
    under->Show(view(SubPageViews::kMain));

    auto dialogWith = [this](const std::string& param, const std::string& value) {
        Stream s = pagestreams::header(2, 20, 6);
        inputWith(s, "in", param, value);
        return read(s);
    };
    CTovikPage* first = dialogWith("#FIRST", "one");
    CTovikPage* second = dialogWith("#SECOND", "two");
    ASSERT_TRUE(first && second);
    const std::uint32_t firstGeneration = first->Generation();
    CControlSubxml* firstHolder = holder(first, CControlSubxml::kDialogHolderName);
    CControlSubxml* secondHolder = holder(second, CControlSubxml::kDialogHolderName);
    CTovikPage* secondContent = secondHolder->Inner();
    firstHolder->Open();
    secondHolder->Open();

    EXPECT_EQ(CTovikPage::Live(first, firstGeneration), nullptr) << "the first dialog was not left";
    EXPECT_EQ(CControlSubxml::OpenHolder(), secondHolder);
    EXPECT_EQ(CTovikPage::Current(), secondContent);
    EXPECT_EQ(pageaction::ResolveOnPage(under, "=FIRST"), "one");
    EXPECT_TRUE(under->Shown());
    EXPECT_TRUE(shownIn(under->texts[0], view(SubPageViews::kMain)));
    ASSERT_NE(secondContent->Canvas(), nullptr);
    EXPECT_TRUE(secondContent->Canvas()->isVisible());
    EXPECT_TRUE(view(SubPageViews::kPopup)->isAncestorOf(secondContent->Canvas()));

    secondHolder->Leave();
    EXPECT_EQ(CTovikPage::Current(), under);
    EXPECT_EQ(pageaction::ResolveOnPage(under, "=SECOND"), "two");
    EXPECT_TRUE(view(SubPageViews::kMain)->isEnabled());
    CTovikPage::Release(under);
}

// A sub-page of an open dialog goes over it and gives it back, as it was, when it is left.
TEST_F(SubPageTest, ASubPageOfADialogReturnsToTheDialog) {
    for (int helpKind : {2, 0}) {
        SCOPED_TRACE(helpKind);
        Stream base = pagestreams::header();
        textWith(base, "under", "");
        CTovikPage* under = read(base);
        ASSERT_NE(under, nullptr);
        under->Show(view(SubPageViews::kMain));
        Stream s = pagestreams::header(2, 20, 6);
        textWith(s, "asks", "");
        subPageWith(s, "help", helpKind, 10, 3);
        textWith(s, "explains", "");
        CTovikPage* dialog = read(s);
        ASSERT_NE(dialog, nullptr);
        CControlSubxml* dialogHolder = holder(dialog, CControlSubxml::kDialogHolderName);
        CTovikPage* content = dialogHolder->Inner();
        CControlSubxml* help = holder(content, "help");
        ASSERT_NE(help, nullptr);
        dialogHolder->Open();
        help->Open();
        EXPECT_EQ(CControlSubxml::OpenHolder(), help);
        EXPECT_TRUE(shownIn(help->Inner()->texts[0], view(SubPageViews::kPopup)));
        help->Leave();
        EXPECT_EQ(CControlSubxml::OpenHolder(), dialogHolder);
        EXPECT_EQ(CTovikPage::Current(), content);
        EXPECT_TRUE(view(SubPageViews::kPopup)->isVisible());
        EXPECT_TRUE(views.framed[SubPageViews::kPopup]);
        EXPECT_TRUE(shownIn(content->texts[0], view(SubPageViews::kPopup)));
        EXPECT_TRUE(view(SubPageViews::kMain)->isVisible());
        EXPECT_FALSE(view(SubPageViews::kMain)->isEnabled());
        dialogHolder->Leave();
        EXPECT_EQ(CTovikPage::Current(), under);
        EXPECT_TRUE(view(SubPageViews::kMain)->isEnabled());
        CTovikPage::Release(under);
    }
}

// Releasing a page while its sub-page is open (the next page arrives) takes the sub-page away too.
TEST_F(SubPageTest, ReleasingThePageClosesItsOpenSubPage) {
    Stream s = pagestreams::header();
    textWith(s, "top", "");
    subPageWith(s, "detail", 0, 20, 6);
    textWith(s, "inside", "");
    CTovikPage* page = read(s);
    ASSERT_NE(page, nullptr);
    page->Show(view(SubPageViews::kMain));
    CControlSubxml* detail = holder(page, "detail");
    detail->Open();
    CTovikPage::Release(page);
    EXPECT_EQ(CControlSubxml::OpenHolder(), nullptr);
    EXPECT_EQ(CTovikPage::Current(), nullptr);
    EXPECT_FALSE(view(SubPageViews::kPopup)->isVisible());
    EXPECT_TRUE(view(SubPageViews::kMain)->isVisible());
    EXPECT_TRUE(view(SubPageViews::kMain)->isEnabled());
}

}  // namespace
