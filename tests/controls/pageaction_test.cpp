// Page actions on a page of real controls: the interpreter's methods and events, conditions over
// control state, keeping values as variables, and the request that Commit sends.

#include <QDir>
#include <string>
#include <vector>

#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controldataoperate.h"
#include "controls/controlinput.h"
#include "controls/controlradio.h"
#include "controls/controlsql.h"
#include "controls/controltext.h"
#include "controltestsupport.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "page/valueref.h"

namespace {

using controltest::ControlEnvironment;
using namespace pageaction;

// The engine's requests and the page steps that Commit takes, recorded; actions run for real.
class RecordingPageHooks : public PageHooks {
  public:
    // Requests are recorded rather than fetched. The test reads the exact address that Commit or
    // Goto built.
    void RequestPage(const std::string& address) override { requests.push_back(address); }
    void BlockInput() override { ++blocked; }
    void SelectAll(CControl* control) override { selected.push_back(control->name); }
    std::vector<std::string> requests, selected;
    int blocked = 0;
};

class RecordingActionHooks : public ActionHooks {
  public:
    void ShowDataIcon(const std::string& value) override { icons.push_back(value); }
    // This reports busy once for each remaining poll. With busyPolls = 3 it returns true three
    // times and then false. When busyPolls is 0 the left test fails first, so the count never goes
    // below zero.
    bool RequestRunning() override { return busyPolls > 0 && busyPolls-- > 0; }
    // Waits are summed instead of slept, so a test can compare the total with a multiple of
    // kRequestWaitStepMs.
    void Wait(int ms) override { waited += ms; }
    // Each press is logged as the button name with ":post" or ":send", so tests can tell which way
    // it was delivered.
    void PressButton(CControl* button, bool post) override {
        presses.push_back(button->name + (post ? ":post" : ":send"));
    }
    void ShowOptions(CControl* button) override { options.push_back(button->name); }
    void ShowScriptError(const std::string& title, const std::string& text) override {
        errors.push_back(title + "|" + text);
    }
    std::vector<std::string> icons, presses, options, errors;
    int busyPolls = 0;
    int waited = 0;
};

class ActionTest : public ControlEnvironment {
  protected:
    // Both hook sets are installed before InitEngine, which must report 0. Hints are captured
    // rather than shown. Variables are shared across pages, so they are cleared here to keep tests
    // apart.
    void SetUp() override {
        ControlEnvironment::SetUp();
        PageHooks::Install(&hooks);
        ActionHooks::Install(&actions);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        SharedData::Instance()->SetHintOverride([this](int hint) { hints.push_back(hint); });
        ClearVariables();
        page = CTovikPage::NewPage();
    }
    void TearDown() override {
        // The engine is released while the recording hooks are still installed, and only then are
        // the hooks removed and the variables cleared again.
        CTovikPage::ReleaseEngine();
        ActionHooks::Install(nullptr);
        PageHooks::Install(nullptr);
        ClearVariables();
        ControlEnvironment::TearDown();
    }

    // The control is acquired by kind and creation value, named, and added to the page. The cast
    // assumes that T matches kind.
    template <typename T>
    T* add(int kind, const std::string& name, int creation = 0) {
        CControl* control = ControlFactory::Acquire(kind, creation);
        EXPECT_NE(control, nullptr);
        control->SetName(name);
        page->AddControl(control);
        return static_cast<T*>(control);
    }
    CControlText* text(const std::string& name, const std::string& shown = "") {
        auto* t = add<CControlText>(kKindText, name);
        t->SetText(shown.c_str());
        return t;
    }
    // keep marks the input for StoreValues, and SetWindowText gives its starting value.
    CControlInput* input(const std::string& name, const std::string& param, bool keep,
                         const std::string& value) {
        auto* i = add<CControlInput>(kKindInput, name);
        i->param = param;
        i->keep = keep;
        i->SetWindowText(value);
        return i;
    }
    // Check boxes and radios carry the same fields.
    template <class Choice>
    Choice* choice(int kind, const std::string& name, const std::string& group, const std::string& key,
                   const std::string& caption, bool checked, bool keep) {
        auto* c = add<Choice>(kind, name);
        c->groupName = group;
        c->key = key;
        c->caption = QString::fromStdString(caption);
        c->checked = checked;
        c->keep = keep;
        return c;
    }
    CControlCheckbox* box(const std::string& name, const std::string& group, const std::string& key,
                          const std::string& caption, bool checked, bool keep = false) {
        return choice<CControlCheckbox>(kKindCheckBox, name, group, key, caption, checked, keep);
    }
    CControlRadio* radio(const std::string& name, const std::string& group, const std::string& key,
                         const std::string& caption, bool checked, bool keep = false) {
        return choice<CControlRadio>(kKindRadio, name, group, key, caption, checked, keep);
    }
    // Only the first entry carries item fields. Conditions read them one-based: flg3 is the third
    // of {1,0,2,0,3}, which is 2, and text2 is text[1]. Setting current to 0 selects Apples.
    CControlCombobox* combo(const std::string& name, const std::string& param, bool keep) {
        auto* c = add<CControlCombobox>(kKindComboBox, name);
        c->param = param;
        c->keep = keep;
        CControlCombobox::Entry a, b;
        a.key = "K1";
        a.text = QStringLiteral("Apples");
        a.item.id = "7";
        a.item.barcode1 = "4901";
        a.item.flg = {1, 0, 2, 0, 3};
        a.item.text[1] = "crate";
        b.key = "K2";
        b.text = QStringLiteral("Pears");
        c->entries = {a, b};
        c->current = 0;
        return c;
    }
    // GetVariable leaves the default in place when nothing is stored. The marker lets tests tell
    // an unset variable from one set to an empty string.
    std::string var(const std::string& name) {
        std::string value = "<unset>";
        GetVariable(name, &value);
        return value;
    }
    // event is the event number the action runs under. In these tests 7 is the one "onclick"
    // matches, and the result is whatever RunAction reports.
    bool run(CControl* control, const std::string& action, int event) {
        return page->RunAction(control, action, event);
    }

    RecordingPageHooks hooks;
    RecordingActionHooks actions;
    std::vector<int> hints;
    CTovikPage* page = nullptr;
};

// The cases the action language is known by, run on a page with texts "code" and "total".
TEST_F(ActionTest, EdgeCasesOfTheLanguage) {
    // ScriptDebug "1" makes errors reach the Script Error hook, and this test counts them at the
    // end.
    config.values["ScriptDebug"] = "1";
    CControlText* code = text("code");
    CControlText* total = text("total", "9");

    // An event word with an empty action list does nothing and reports nothing.
    EXPECT_FALSE(run(nullptr, "onclick()", 7));
    EXPECT_TRUE(actions.errors.empty());

    // "onclick" joined to a string test of a control: only event 7 and only when code shows A1.
    struct Case {
        const char* shown;
        int event;
        const char* total;
    };
    // A1 with event 7 is the only case that sets total to 0. Event 1 fails "onclick", B2 fails the
    // comparison, and A12 shows that strcmp needs the whole string to match, not a prefix.
    const Case cases[] = {{"A1", 7, "0"}, {"A1", 1, "9"}, {"B2", 7, "9"}, {"A12", 7, "9"}};
    for (const Case& c : cases) {
        code->SetText(c.shown);
        // total is reset to 9 on every pass, so an action that did not run leaves 9 behind.
        total->SetText("9");
        run(nullptr, "onclick&&strcmp({code},\"A1\")({total.value}=0)", c.event);
        EXPECT_EQ(total->WindowText(), c.total) << c.shown << " event " << c.event;
    }

    // An unset variable counts as 0; each run adds one.
    for (int i = 1; i <= 3; ++i) {
        // On the first run the unset count reads as 0 and becomes 1. The next runs give 2 and 3,
        // which a later condition relies on.
        run(nullptr, "1({=count}={{=count}+1})", 0);
        EXPECT_EQ(var("count"), std::to_string(i));
    }

    // Conditions: left grouping, division by zero, comparisons chained from the left.
    struct Condition {
        const char* text;
        bool holds;
    };
    // 5-2-1 is (5-2)-1 = 2, while right grouping would give 4. 8/0 gives 0. 2<3==1 is (2<3)==1. At
    // event 0, onload and docheck hold and onclick does not. count is 3 from the loop above.
    const Condition conditions[] = {
        {"5-2-1==2", true}, {"8/0==0", true},      {"2<3==1", true},
        {"onload", true},   {"docheck", true},     {"onclick", false},
        {"!onclick", true}, {"{=count}>=3", true}, {"{=none}==0", true},
    };
    for (const Condition& c : conditions) {
        SetVariable("hit", "0");
        run(nullptr, std::string(c.text) + "({=hit}=1)", 0);
        EXPECT_EQ(var("hit"), c.holds ? "1" : "0") << c.text;
    }
    EXPECT_TRUE(actions.errors.empty());

    // An action naming a control that does not exist is shown in the Script Error box.
    run(nullptr, "1({nosuch.value}=1,{total.value}=5)", 7);
    EXPECT_EQ(total->WindowText(), "5");
    ASSERT_EQ(actions.errors.size(), 1u);
    EXPECT_EQ(actions.errors[0], "Script Error|{nosuch.value}=1");
    // Without ScriptDebug it is only ignored.
    config.values["ScriptDebug"] = "0";
    // Without ScriptDebug the same unknown control is dropped silently, so the error count stays
    // at 1.
    run(nullptr, "1({nosuch.value}=1)", 7);
    EXPECT_EQ(actions.errors.size(), 1u);
}

TEST_F(ActionTest, UnrecognisedTextIsCollectedAndABrokenStatementStopsTheText) {
    config.values["ScriptDebug"] = "1";
    text("total", "1");
    struct Case {
        const char* action;
        const char* shown;        // in the Script Error box, empty: no box
        const char* variableSet;  // "x" after the run
    };
    // A statement that cannot be read is reported word for word. Statements before it take effect;
    // the text after it is not interpreted. A missing ")" makes the whole text one bad statement,
    // while empty statements left by ";;" are skipped without a report.
    const Case cases[] = {
        {"1(plain)", "plain", "<unset>"},
        {"1({total})", "{total}", "<unset>"},
        {"1({total.bogus}=1)", "{total.bogus}=1", "<unset>"},
        {"1({=x})", "{=x}", "<unset>"},
        {"1({=x}=2);onload", "onload", "2"},
        {"onload;1({=x}=2)", "onload", "<unset>"},  // interpretation stops at the broken statement
        {"1({=x}=2", "1({=x}=2", "<unset>"},
        {"1({=x}=2);;", "", "2"},
    };
    for (const Case& c : cases) {
        ClearVariables();
        actions.errors.clear();
        run(nullptr, c.action, 7);
        // A case expects "Script Error|" plus the text when shown is non-empty, and no report at
        // all otherwise.
        EXPECT_EQ(actions.errors.empty() ? std::string() : actions.errors[0],
                  std::string(*c.shown ? "Script Error|" : "") + c.shown)
            << c.action;
        EXPECT_EQ(var("x"), c.variableSet) << c.action;
    }
}

TEST_F(ActionTest, MethodsReachTheirControls) {
    config.values["ScriptDebug"] = "1";
    CControlText* label = text("label", "old");
    auto* ok = add<CControlButton>(kKindButton, "ok");
    auto* other = add<CControlButton>(kKindButton, "other");
    CControlCheckbox* red = box("red", "colour", "R", "Red", false);
    CControlCheckbox* blue = box("blue", "colour", "B", "Blue", true);
    CControlCheckbox* green = box("green", "colour", "G", "Green", false);
    CControlInput* qty = input("qty", "qty", false, "1");
    auto* operation = add<CControlDataOperate>(kKindDataOperate, "op");

    // this names the control passed to run, here ok. A reference such as {=sys:CV} expands inside
    // a value that also holds plain text.
    run(ok, "1({this.url}=next?a=1,{other.url}=far,{label.value}=new {=sys:CV},{ok.value}=Go)", 7);
    EXPECT_EQ(ok->url, "next?a=1");
    EXPECT_EQ(other->url, "far");
    EXPECT_EQ(label->WindowText(), "new 0.5.76");
    EXPECT_EQ(ok->WindowText(), "Go");

    // A group name works as a target. init checks the listed keys G and R and unchecks every other
    // box in the group, so blue, checked before, ends up clear.
    run(nullptr, "1({colour.init}=G;R)", 0);
    EXPECT_TRUE(red->checked);
    EXPECT_FALSE(blue->checked);
    EXPECT_TRUE(green->checked);
    // check=2 checks a box and check=1 unchecks it.
    run(nullptr, "1({blue.check}=2,{red.check}=1)", 5);
    EXPECT_TRUE(blue->checked);
    EXPECT_FALSE(red->checked);

    // ng=1 sets the flag and ng=2 clears it. For the operate control, active=1 clears enabled and
    // active=0 sets it.
    run(nullptr, "1({qty.ng}=1,{op.active}=1)", 0);
    EXPECT_TRUE(qty->ng);
    EXPECT_FALSE(operation->enabled);
    run(nullptr, "1({qty.ng}=2,{op.active}=0)", 0);
    EXPECT_FALSE(qty->ng);
    EXPECT_TRUE(operation->enabled);

    // These statements write straight into the record: mode sets flags to 2, disable sets
    // disabled, and visible=1 sets hidden.
    run(nullptr, "1({label.mode}=2,{label.disable}=1,{label.visible}=1)", 0);
    EXPECT_EQ(label->record.flags, 2);
    EXPECT_EQ(label->record.disabled, 1);
    EXPECT_EQ(label->record.hidden, 1);

    run(nullptr, "1({dataicon.show}=1,{dataicon.show}=7,{other.show}=1,{ok.showoptions})", 0);
    // Only show=1 on dataicon reaches ShowDataIcon; 7 does not. show on a button adds nothing to
    // either list.
    EXPECT_EQ(actions.icons, std::vector<std::string>{"1"});
    EXPECT_EQ(actions.options, std::vector<std::string>{"ok"});

    // Methods on controls of the wrong kind are not understood.
    actions.errors.clear();
    run(nullptr, "1({label.check}=2,{qty.url}=x,{label.ng}=1,{label.play})", 0);
    ASSERT_EQ(actions.errors.size(), 1u);
    // Statements aimed at controls of the wrong kind are all collected into one report, joined by
    // newlines in order, instead of one report each.
    EXPECT_EQ(actions.errors[0], "Script Error|{label.check}=2\n{qty.url}=x\n{label.ng}=1\n{label.play}");
}

TEST_F(ActionTest, AFocusedControlKeepsItsStateAndFocusMovesRunFocusEvents) {
    auto* first = add<CControlButton>(kKindButton, "first");
    auto* second = add<CControlButton>(kKindButton, "second");
    first->SetActionText(
        "onfocus({=log}=strcat({=log},\"+first\"));onblur({=log}=strcat({=log},\"-first\"))");
    second->SetActionText("onfocus({=log}=strcat({=log},\"+second\"));onclick({=log}=clicked)");
    // Giving first the focus runs its onfocus, which puts "+first" in the log before the action
    // starts.
    page->SetFocusTo(first);
    ASSERT_EQ(page->FocusedControl(), first);
    // disable and visible leave a focused control unchanged. setfocus runs onblur on first and
    // then onfocus on second; second's onclick does not run.
    run(nullptr, "1({first.disable}=1,{first.visible}=1,{second.setfocus})", 0);
    EXPECT_EQ(first->record.disabled, 0);
    EXPECT_EQ(first->record.hidden, 0);
    EXPECT_EQ(page->FocusedControl(), second);
    EXPECT_EQ(var("log"), "+first-first+second");
}

TEST_F(ActionTest, DoRequestWaitsForTheLinkAndPressesTheButton) {
    add<CControlButton>(kKindButton, "send");
    // Three busy polls mean three waits before the press. The polls are used up by the first run,
    // so the second run does not wait.
    actions.busyPolls = 3;
    EXPECT_TRUE(run(nullptr, "1({send.dorequest})", 7));
    EXPECT_EQ(actions.waited, 3 * kRequestWaitStepMs);
    // From the verification event the press is posted.
    EXPECT_TRUE(run(nullptr, "1({send.dorequest})", 10));
    EXPECT_EQ(actions.presses, (std::vector<std::string>{"send:send", "send:post"}));
    EXPECT_FALSE(run(nullptr, "1({nosuch.dorequest})", 7));
}

TEST_F(ActionTest, ConditionsReadControlState) {
    CControlCheckbox* a = box("a", "g", "A", "a", true);
    box("b", "g", "B", "b", true);
    // With maxChecked 2 and both boxes in g checked, ischeckmax holds for a.
    a->maxChecked = 2;
    CControlInput* qty = input("qty", "qty", false, "12");
    combo("fruit", "fruit", false);
    struct Case {
        CControl* control;
        const char* condition;
        bool holds;
    };
    // For an input, ischecked is false, and ischeck7ok stays false until validated is set; it is
    // then tried again under event 8. {qty.original} still reads 12. A check box gives an empty
    // key.
    const Case cases[] = {
        {a, "ischecked", true},
        {a, "ischeckmax", true},
        {qty, "ischecked", false},
        {qty, "ischeck7ok", false},
        {nullptr, "{qty}==12", true},
        {nullptr, "{qty.original}+{qty}==24", true},
        {nullptr, "strcmp({fruit.barcode1},\"4901\")&&{fruit.flg3}==2", true},
        {nullptr, "strcmp({fruit},\"Apples\")&&strcmp({fruit.text2},\"crate\")", true},
        {nullptr, "strcmp({a.key},\"\")", true},          // a check box has no item fields
        {nullptr, "strend({fruit.flg},\"0,3\")", false},  // arguments split at every ","
        {nullptr, "strend({fruit.flg},\"3\")&&strstart({fruit.flg},\"1\")", true},
    };
    for (const Case& c : cases) {
        SetVariable("hit", "0");
        run(c.control, std::string(c.condition) + "({=hit}=1)", 5);
        EXPECT_EQ(var("hit"), c.holds ? "1" : "0") << c.condition;
    }
    qty->validated = true;
    run(qty, "ischeck7ok({=hit}=2)", 8);
    EXPECT_EQ(var("hit"), "2");
}

TEST_F(ActionTest, StoreValuesKeepsFlaggedControlsInOrder) {
    // The input is stored under its param, "count", not under its name. note has keep off and is
    // not stored at all.
    input("qty", "count", true, "12");
    input("note", "note", false, "not kept");
    // For the kept colour group, only checked boxes b1 and b3 count, giving keys "R;B", values
    // "Red;Blue" and pairs "R:Red;B:Blue". The kept size group has nothing checked and is set to
    // empty strings. The unkept shape box stays unset.
    box("b1", "colour", "R", "Red", true, true);
    box("b2", "colour", "G", "Green", false, true);
    box("b3", "colour", "B", "Blue", true, true);
    box("b4", "size", "S", "Small", false, true);
    box("b5", "shape", "Q", "Square", true, false);
    // r1 is the radio marked keep, yet the pay group stores r2, the checked one.
    radio("r1", "pay", "C", "Cash", false, true);
    radio("r2", "pay", "V", "Card", true, false);
    combo("fruit", "fruit", true);
    // The computed input is stored last. Its definition doubles count, which the first input
    // stored as 12, giving 24; its shown text is set to the same value.
    auto* computed = add<CControlInput>(kKindInput, "sum", 10 << 4);
    computed->inputType = 10;
    computed->param = "sum";
    computed->keep = true;
    computed->valueDefinition = "{{=count}*2}";

    StoreValues(page);
    struct Expect {
        const char* name;
        const char* value;
    };
    const Expect expected[] = {
        {"count", "12"},
        {"note", "<unset>"},
        {"colour.key", "R;B"},
        {"colour.value", "Red;Blue"},
        {"colour", "R:Red;B:Blue"},
        {"size.key", ""},
        {"size", ""},
        {"shape", "<unset>"},
        {"pay.key", "V"},
        {"pay", "V:Card"},
        {"fruit.key", "K1"},
        {"fruit.value", "Apples"},
        {"fruit", "K1:Apples"},
        {"sum", "24"},  // computed last, from the variable the first step set
    };
    for (const Expect& e : expected) EXPECT_EQ(var(e.name), e.value) << e.name;
    EXPECT_EQ(computed->WindowText(), "24");

    // Nothing on no page.
    ClearVariables();
    // With no page, StoreValues stores nothing, so count stays unset.
    StoreValues(nullptr);
    EXPECT_EQ(var("count"), "<unset>");
}

// The request text of Commit: parameters in their order, every value intact after decoding.
TEST_F(ActionTest, CommitSendsThePageValuesEncoded) {
    // "&", "=", space and "#" are sent as %26, %3D, %20 and %23. The UTF-8 bytes are sent as
    // lowercase %xx escapes, so the value cannot break the query.
    input("who", "who", true, "A&B=C #1 \xe6\x97\xa5\xe6\x9c\xac");
    // This input has no name and is left out of the request.
    input("", "anon", false, "unnamed inputs are not sent");
    radio("r1", "pay", "C", "Cash", false);
    radio("r2", "pay", "V", "Card", true);
    // Three boxes share the name colour: their checked keys are sent as one value, "R;B", encoded.
    // An unnamed group with nothing checked is still sent, as an empty value.
    box("b1", "c", "R", "Red", true)->SetName("colour");
    box("b2", "c", "G", "Green", false)->SetName("colour");
    box("b3", "c", "B", "Blue", true)->SetName("colour");
    box("b4", "d", "X", "X", false)->SetName("none");
    combo("fruit", "fruit", false)->current = 1;
    // The target carries _si and _ri, which the request drops; only x=1 survives before the page's
    // own values. The text after ";" becomes fallbackPage instead of being requested.
    SetVariable("target", "save?_si=forged&_ri=9&x=1");

    page->Commit("{=target};file://offline", 0);
    ASSERT_EQ(hooks.requests.size(), 1u);
    EXPECT_EQ(hooks.requests[0],
              "save?x=1&who=A%26B%3DC%20%231%20%e6%97%a5%e6%9c%ac&r2=V&colour=R%3BB&none=&fruit=K2");
    EXPECT_EQ(CTovikPage::LastRequest(), hooks.requests[0]);
    EXPECT_EQ(page->fallbackPage, "file://offline");
    EXPECT_EQ(hooks.blocked, 1);
    // The kept values were stored on the way.
    EXPECT_EQ(var("who"), "A&B=C #1 \xe6\x97\xa5\xe6\x9c\xac");
}

// A url action's values in the query part are encoded, so a value cannot add or cut parameters; a
// value that forms the address before any "?" is a link and stays as it is.
TEST_F(ActionTest, UrlValuesInTheQueryAreEncoded) {
    auto* ok = add<CControlButton>(kKindButton, "ok");
    // In each case a value in the query part is encoded. A value that forms the address before
    // "?", or a link with no "?" after it, stays raw. An unset n in {{=n}+1} counts as 0, giving
    // "1".
    SetVariable("v", "x&y=z");
    SetVariable("link", "menu?a=1&b=2");
    SetVariable("name", "lot #7 \xe6\x97\xa5");
    SetVariable("empty", "");
    struct Case {
        const char* action;
        const char* url;
    };
    const Case cases[] = {
        {"{this.url}=next?a={=v}", "next?a=x%26y%3Dz"},
        {"{this.url}=next?a={=v}&b=1", "next?a=x%26y%3Dz&b=1"},
        {"{this.url}=save?n={=name}", "save?n=lot%20%237%20%e6%97%a5"},
        {"{this.url}=next?a={=empty}&b=2", "next?a=&b=2"},
        {"{this.url}={=v}?a={=v}", "x&y=z?a=x%26y%3Dz"},
        {"{this.url}={=link}", "menu?a=1&b=2"},
        {"{this.url}={=link}&c={=v}", "menu?a=1&b=2&c=x%26y%3Dz"},
        {"{this.url}=go/{=v}", "go/x&y=z"},
        {"{this.url}=plain?a=1&b=2", "plain?a=1&b=2"},
        {"{this.url}={{=n}+1}", "1"},
    };
    for (const Case& c : cases) {
        ok->url.clear();
        run(ok, std::string("1(") + c.action + ")", 7);
        EXPECT_EQ(ok->url, c.url) << c.action;
    }
}

TEST_F(ActionTest, NavigationTargetsInBracesAreResolvedOnThePage) {
    text("where", "stock?item=7");
    SetVariable("next", "menu?a=1");
    struct Case {
        const char* target;
        const char* request;
    };
    // Goto and Commit both resolve a target that is a brace reference, a variable or a text's
    // value. "plain{x}" is not one whole reference and is sent as written.
    const Case cases[] = {{"{=next}", "menu?a=1"}, {"{where}", "stock?item=7"}, {"plain{x}", "plain{x}"}};
    for (const Case& c : cases) {
        hooks.requests.clear();
        page->Goto(c.target);
        EXPECT_EQ(hooks.requests, std::vector<std::string>{c.request}) << c.target;
        hooks.requests.clear();
        page->Commit(c.target, 0);
        EXPECT_EQ(hooks.requests, std::vector<std::string>{c.request}) << c.target;
    }
}

TEST_F(ActionTest, CommitSendsNothingWhenACheckFailsOrTheValuesDoNotFit) {
    CControlCheckbox* first = box("b1", "g", "R", "Red", false);
    // minChecked 1 with no box checked stops Commit. It sends nothing, moves the focus to the box,
    // shows hint 7 and leaves input unblocked.
    first->minChecked = 1;
    box("b2", "g", "G", "Green", false);
    page->Commit("save", 0);
    EXPECT_TRUE(hooks.requests.empty());
    EXPECT_EQ(page->FocusedControl(), first);
    EXPECT_EQ(hints, std::vector<int>{7});
    EXPECT_EQ(hooks.blocked, 0);  // the page stays usable

    // With the check satisfied the request goes.
    first->checked = true;
    page->Commit("save", 0);
    // An unchecked box still sends its name with an empty value.
    EXPECT_EQ(hooks.requests, std::vector<std::string>{"save?b1=R&b2="});

    // Values that outgrow the address are not sent at all.
    hooks.requests.clear();
    input("big", "big", false, std::string(2000, '&'));
    for (int i = 0; i < 12; ++i) input("big" + std::to_string(i), "", false, std::string(2000, '&'));
    // Each value of 2000 "&" encodes to 6000 characters, and thirteen of them do not fit the
    // address. No request goes out, and blocked stays at 1 from the commit above.
    page->Commit("save", 0);
    EXPECT_TRUE(hooks.requests.empty());
    EXPECT_EQ(hooks.blocked, 1);
}

TEST_F(ActionTest, ShowingThePageResolvesValuesAndRunsItsLoadAction) {
    SetVariable("who", "Ann");
    CControlText* greeting = text("greeting");
    // On Show, the "=who" reference resolves to Ann. The definition uses base, which is set only
    // after the input was made, giving 40 + 2 = 42. onload runs after that, so loaded also reads
    // 42; onfocus does not run.
    greeting->valueText = "=who";
    CControlInput* qty = input("qty", "qty", false, "");
    qty->valueDefinition = "{{=base}+2}";
    SetVariable("base", "40");
    page->actionText = "onload({=loaded}={qty});onfocus({=focused}=1)";
    page->Show();
    EXPECT_EQ(greeting->WindowText(), "Ann");
    EXPECT_EQ(qty->WindowText(), "42");
    EXPECT_EQ(var("loaded"), "42");
    EXPECT_EQ(var("focused"), "<unset>");
}

}  // namespace
