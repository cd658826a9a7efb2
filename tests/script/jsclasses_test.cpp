// The page object and the control script classes on pages of real controls: properties reaching
// the controls, lookups, the wrapper pool across pages and collections, and listener calls.

#include <functional>

#include "controls/buttonhooks.h"
#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlinput.h"
#include "controls/controlkinds.h"
#include "controls/controlmenu.h"
#include "controls/controlradio.h"
#include "controls/controltestsupport.h"
#include "controls/controltext.h"
#include "page/controlfactory.h"
#include "script/scriptlisteners.h"
#include "scriptfixture.h"

namespace {

// Buttons offer their clicks to the scripts and record what their own action does.
class ScriptButtonHooks : public ButtonHooks {
  public:
    // Returns the script side's answer unchanged; in the click test a button with a click listener
    // makes no request of its own, while a button without one still requests its url.
    bool OfferClickToScript(CControlButton* button) override { return scriptlisteners::OfferClick(button); }
    // Hands the menu and the entry index to the script listeners; the listener test expects true
    // for a menu with a click listener and false for a null menu.
    bool OfferMenuClick(CControl* menu, int index) override {
        return scriptlisteners::OfferMenuClick(menu, index);
    }
    // Records each question as "title|text" instead of showing it, so a test can compare the whole
    // list; for confirm('Sure?') the click test expects " |Sure?".
    bool AskYesNo(const QString& title, const QString& text) override {
        questions.push_back((title + "|" + text).toStdString());
        return answerYes;
    }
    std::vector<std::string> questions;
    // Starts as true; the click test sets it to false so that confirm() is declined and the
    // request count stays at one.
    bool answerYes = true;
};

class ScriptClasses : public ScriptFixture {
  protected:
    // Points perix at the fake device before the base set-up runs; when the base set-up fails
    // fatally, nothing below is touched.
    void SetUp() override {
        perix = &device;
        ScriptFixture::SetUp();
        if (HasFatalFailure()) return;
        // Installs the fixture's config before the factory is filled and before any page is shown;
        // show() later writes the ScriptFile entry into this same config, and TearDown clears the
        // pointer only after the factory is destroyed.
        SetControlConfig(&config);
        view.resize(600, 400);
        RegisterControlKinds();
        // Fill must report 0 before any control is acquired from the factory by add().
        ASSERT_EQ(ControlFactory::Fill(&view, 0, 0), 0u);
        // From here on, clicks, edits and choices on controls go through these hook objects, which
        // forward them to the script listeners.
        ButtonHooks::Install(&buttonHooks);
        InputHooks::Install(&inputHooks);
        ChoiceHooks::Install(&choiceHooks);
    }
    // Undoes SetUp: the hooks are uninstalled first, then the script host and the factory are torn
    // down, and the config pointer is cleared last.
    void TearDown() override {
        ButtonHooks::Install(nullptr);
        InputHooks::Install(nullptr);
        ChoiceHooks::Install(nullptr);
        ScriptFixture::TearDown();
        ControlFactory::Destroy();
        SetControlConfig(nullptr);
    }

    // Takes a fresh control of `kind` from the factory, names it and puts it on the page; a null
    // from Acquire records a non-fatal failure naming the kind and returns null, so callers that
    // go on must check.
    CControl* add(CTovikPage* page, int kind, const std::string& name) {
        CControl* control = ControlFactory::Acquire(kind, 0);
        EXPECT_NE(control, nullptr) << kind;
        if (!control) return nullptr;
        control->SetName(name);
        page->AddControl(control);
        return control;
    }
    // dynamic_cast yields null both when add failed and when the control is not a T, which is why
    // the property test asserts every pointer before use.
    template <class T>
    T* addAs(CTovikPage* page, int kind, const std::string& name) {
        return dynamic_cast<T*>(add(page, kind, name));
    }
    // The caption is set to the name, so a script reading b.value sees the name, e.g. "go" in the
    // click test; the url is what the button's own action requests, seen as "next" in
    // hooks.requested.
    CControlButton* addButton(CTovikPage* page, const std::string& name, const std::string& url) {
        auto* button = addAs<CControlButton>(page, kKindButton, name);
        button->buttonType = 1;
        button->url = url;
        button->SetCaption(name);
        return button;
    }
    // A new page (not shown) with the script `text`, shown by show().
    CTovikPage* newPage(const std::string& name) {
        // The name set here also names the script file in show(), e.g. "props" gives "props.js".
        CTovikPage* page = CTovikPage::NewPage();
        page->name = name;
        return page;
    }
    // Writes the script under the page's name, points the ScriptFile setting at it and shows the
    // page; the assertion makes sure later calls reach this page's script.
    void show(CTovikPage* page, const std::string& script) {
        writeScript(page->name + ".js", script);
        config.values["ScriptFile"] = page->name + ".js";
        page->Show();
        ASSERT_EQ(CTovikPage::Current(), page);
    }
    // What the script left in the session value "out".
    static std::string out() {
        std::vector<std::string>* values = CTovikPage::ValueMapEntry("out", false);
        return values && !values->empty() ? values->front() : std::string("<none>");
    }
    // Calls a function of the page's script; `ends`: a request ends the script inside it.
    void run(const std::string& function, bool ends = false) {
        CTovikPage::ValueMapEntry("out", true)->clear();
        scripthost::ScriptValue result;
        // CallFunction is expected to succeed unless `ends` is set; request() and setFocus() end
        // the script inside the call, and the call then reports false.
        EXPECT_EQ(scripthost::CallFunction(function.c_str(), 0, nullptr, &result), !ends) << function;
    }

    controltest::FakePerix device;
    ScriptButtonHooks buttonHooks;
    ScriptInputHooks inputHooks;
    ScriptChoiceHooks choiceHooks;
};

// ---- Properties ----

struct PropertyCase {
    const char* control;  // its name on the page
    const char* property;
    const char* written;   // a script expression
    const char* readBack;  // JSON of the value read afterwards
};

TEST_F(ScriptClasses, PropertiesReachTheirControlsAndReadBack) {
    CTovikPage* page = newPage("props");
    CControlText* text = addAs<CControlText>(page, kKindText, "t");
    CControlButton* button = addButton(page, "b", "next");
    auto* input = addAs<CControlInput>(page, kKindInput, "i");
    input->param = "p1";
    auto* box = addAs<CControlCheckbox>(page, kKindCheckBox, "c");
    box->key = "k1";
    box->caption = "Box";
    auto* radio = addAs<CControlRadio>(page, kKindRadio, "r");
    radio->caption = "Yes";
    radio->key = "y";
    auto* combo = addAs<CControlCombobox>(page, kKindComboBox, "k");
    auto* menu = addAs<CControlMenu>(page, kKindMenu, "m");
    // Two entries are filled in; the count case below writes 5 and still reads back 2, with
    // entryCount unchanged.
    menu->entryCount = 2;
    menu->entries[0].text = "One";
    menu->entries[1].text = "Two";
    ASSERT_TRUE(text && button && input && box && radio && combo && menu);

    struct Case {
        PropertyCase p;
        std::function<bool()> effect;  // what the control shows afterwards
    };
    // The cases run in this order on one page, so state carries over. For example, 0x112233 reads
    // back as 1122867 but is stored byte-reversed as 0x332211, and '#00FF80' reads 65408 and is
    // stored as 0x80FF00. The 'no colour' case then keeps the earlier 0x332211, and visible =
    // 'yes' keeps the hidden state set just before it. The button's width reads back 7 while
    // widthCells stays 0, whereas the input's width of 12 does reach the control.
    const Case cases[] = {
        {{"b", "value", "'Go on'", "\"Go on\""}, [&] { return button->caption == "Go on"; }},
        {{"b", "bgcolor", "0x112233", "1122867"}, [&] { return button->record.backColor == 0x332211u; }},
        {{"b", "fgcolor", "'#00FF80'", "65408"}, [&] { return button->record.foreColor == 0x80FF00u; }},
        {{"b", "bgcolor", "'no colour'", "1122867"}, [&] { return button->record.backColor == 0x332211u; }},
        {{"b", "visible", "false", "false"},
         [&] { return button->record.hidden == 1 && button->isHidden(); }},
        {{"b", "visible", "'yes'", "false"}, [&] { return button->record.hidden == 1; }},
        {{"b", "visible", "true", "true"}, [&] { return button->record.hidden == 0 && !button->isHidden(); }},
        {{"b", "disable", "true", "true"},
         [&] { return button->record.disabled == 1 && !button->isEnabled(); }},
        {{"b", "width", "7", "7"}, [&] { return button->record.widthCells == 0; }},
        {{"b", "url", "'other?x=1'", "\"other?x=1\""}, [&] { return button->url == "other?x=1"; }},
        {{"t", "value", "'Hello'", "\"Hello\""}, [&] { return text->displayText == "Hello"; }},
        {{"t", "visible", "false", "false"}, [&] { return text->record.hidden == 1; }},
        {{"i", "value", "'123'", "\"123\""}, [&] { return input->EditText() == "123"; }},
        {{"i", "width", "12", "12"}, [&] { return input->record.widthCells == 12; }},
        {{"i", "param", "'p2'", "\"p1\""}, [&] { return input->param == "p1"; }},
        {{"i", "property", "16", "0"}, [&] { return input->symbologyMask == 16; }},
        {{"i", "focus", "true", "true"}, [] { return true; }},
        {{"i", "disable", "true", "true"}, [&] { return input->record.disabled == 1; }},
        {{"c", "value", "'Fragile'", "\"Fragile\""}, [&] { return box->caption == "Fragile"; }},
        {{"c", "check", "true", "true"}, [&] { return box->checked; }},
        {{"c", "check", "1", "true"}, [&] { return box->checked; }},
        {{"c", "key", "'k9'", "\"k1\""}, [&] { return box->key == "k1"; }},
        {{"c", "options", "'x'", "\"x\""}, [] { return true; }},
        {{"r", "text", "'Other'", "\"Other\""}, [&] { return radio->caption == "Yes"; }},
        {{"r", "visible", "false", "false"}, [&] { return radio->record.hidden == 0; }},
        {{"k", "param", "'cp'", "\"cp\""}, [&] { return combo->param == "cp"; }},
        {{"k", "value", "'#a:A;b:B'", "\"#a:A;b:B\""}, [&] { return combo->listDefinition == "#a:A;b:B"; }},
        {{"k", "defaultIndex", "'#2'", "\"#2\""}, [&] { return combo->defaultIndex == "#2"; }},
        {{"k", "visible", "false", "false"}, [&] { return combo->record.hidden == 1; }},
        {{"m", "count", "5", "2"}, [&] { return menu->entryCount == 2; }},
    };
    // Builds one function per case; case 0, for instance, becomes run0, which finds 'b', sets
    // o.value = 'Go on' and stores JSON "\"Go on\"" under "out".
    std::string script;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PropertyCase& c = cases[i].p;
        script += "function run" + std::to_string(i) + "() { var o = page.elementByID('" + c.control +
                  "'); o." + c.property + " = " + c.written + "; page.putSession('out', JSON.stringify(o." +
                  c.property + ")); }\n";
    }
    // All the functions are loaded by a single show, so every case acts on the same controls and
    // wrappers.
    show(page, script);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PropertyCase& c = cases[i].p;
        SCOPED_TRACE(std::string(c.control) + "." + c.property + " = " + c.written);
        run("run" + std::to_string(i));
        EXPECT_EQ(out(), c.readBack);
        // Besides the read-back, each case checks what the control itself now holds; for key,
        // param and the radio's text, the read-back differs from what the control keeps.
        EXPECT_TRUE(cases[i].effect());
    }
    // gtest evaluates the streamed message only when the check fails, so front() is never read on
    // an empty vector.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ScriptClasses, MenuItemsOptionsAndComboBoxesAnswerTheirMethods) {
    CTovikPage* page = newPage("items");
    auto* picked = addAs<CControlCombobox>(page, kKindComboBox, "picked");
    picked->record.flags = 4;
    picked->entries.resize(2);
    picked->entries[1].key = "b";
    // With '#2', the second entry is chosen, whose key "b" is what getSelectValue returns in
    // combo().
    picked->defaultIndex = "#2";  // the box chooses its default when it is made
    addAs<CControlCombobox>(page, kKindComboBox, "dropped");
    auto* menu = addAs<CControlMenu>(page, kKindMenu, "m");
    menu->entryCount = 2;
    menu->entries[0].text = "One";
    menu->entries[1].text = "Two";
    menu->entries[1].url = "two";
    auto* radio = addAs<CControlRadio>(page, kKindRadio, "r");
    radio->caption = "Yes";
    radio->key = "y";
    radio->groupName = "g";
    show(page,
         "function items() {\n"
         "  var m = page.findMenuByID('m');\n"
         "  var a = m.getItemByIndex(1);\n"
         "  var r = [m.count, a.value, a.url, a.visible, typeof m.getItemByIndex(2)];\n"
         "  a.value = 'Deux'; a.visible = false; a.disable = true; a.url = 'deux';\n"
         "  page.putSession('out', JSON.stringify(r));\n"
         "}\n"
         "function combo() {\n"
         "  var p = page.findComboboxByID('picked');\n"
         "  page.putSession('out', JSON.stringify([p.getSelectValue(), p.showList(),\n"
         "                                         page.findComboboxByID('dropped').showList()]));\n"
         "}\n"
         "function option() {\n"
         "  var o = page.findRadioByID('r').getOptionByKey('y');\n"
         "  page.putSession('out', JSON.stringify([o.key, o.value, typeof "
         "page.findRadioByID('r').getOptionByKey('n')]));\n"
         "}\n");
    // The array is built before the item is changed, so it holds the original "Two", "two" and
    // true; index 2 on a two-entry menu gives undefined, so indexes start at 0.
    run("items");
    EXPECT_EQ(out(), "[2,\"Two\",\"two\",true,\"undefined\"]");
    // Each write on the item object lands in menu->entries[1].
    EXPECT_EQ(menu->entries[1].text, "Deux");
    EXPECT_EQ(menu->entries[1].hidden, 1);
    EXPECT_EQ(menu->entries[1].disabled, 1);
    EXPECT_EQ(menu->entries[1].url, "deux");
    // The option carries the radio's key "y" and its caption "Yes" as value; an unknown key gives
    // undefined.
    run("option");
    EXPECT_EQ(out(), "[\"y\",\"Yes\",\"undefined\"]");

    // showList posts the picker for a combo box chosen in the picker only.
    int listsShown = 0;
    // Counts show-list messages only when they belong to the picked box, so a post for "dropped"
    // would not count.
    platform::AttachMessageHandler(&mainWindow,
                                   [&](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
                                       if (msg == platform::UM_SHOW_COMBO_LIST && ListControl(w, l) == picked)
                                           ++listsShown;
                                       return platform::LRESULT(0);
                                   });
    run("combo");
    // The picker message is posted, not sent, so it arrives only when the queue is drained.
    drain();
    // showList answers 1 for the picked box and -3 for the dropped one, and exactly one list
    // message was posted.
    EXPECT_EQ(out(), "[\"b\",1,-3]");
    EXPECT_EQ(listsShown, 1);
}

// ---- Lookups and the pool ----

TEST_F(ScriptClasses, LookupsFindTheirControlsByNameAndAttribute) {
    CTovikPage* page = newPage("find");
    // Two inputs share the param "qty"; the lookup by param is expected to return the first added,
    // in1.
    auto* first = addAs<CControlInput>(page, kKindInput, "in1");
    first->param = "qty";
    auto* second = addAs<CControlInput>(page, kKindInput, "in2");
    second->param = "qty";
    // Both boxes share the group "g", and findCheckboxByParam('g') is expected to match boxB, the
    // later one.
    auto* boxA = addAs<CControlCheckbox>(page, kKindCheckBox, "boxA");
    boxA->groupName = "g";
    auto* boxB = addAs<CControlCheckbox>(page, kKindCheckBox, "boxB");
    boxB->groupName = "g";
    auto* text = addAs<CControlText>(page, kKindText, "label");
    // findTextByName matches this shown text "Quantity", not the control name "label".
    text->SetValue("Quantity");
    CControlButton* button = addButton(page, "ok", "next");
    // findButtonByKey('F1') matches this targetName.
    button->targetName = "F1";
    show(page,
         "function run() {\n"
         "  var r = [];\n"
         "  r.push(page.findInputByParam('qty') === page.findInputByID('in1'));\n"
         "  r.push(page.findCheckboxByParam('g') === page.elementByID('boxB'));\n"
         "  r.push(page.findTextByName('Quantity') === page.findTextByID('label'));\n"
         "  r.push(page.findButtonByKey('F1') === page.findButtonByID('ok'));\n"
         "  r.push(page.findButtonByID('in1') === undefined, page.findButtonByID(7) === undefined);\n"
         "  r.push(page.findSqlByID('x'), page.findFileByName('x'));\n"
         "  r.push(page.findAllButtons().length, page.findAllButtons()[0] === page.findButtonByID('ok'));\n"
         "  page.putSession('out', JSON.stringify(r));\n"
         "}\n");
    run("run");
    // The === checks hold only if two lookups of one control return the same wrapper; a name of
    // another kind or a number gives undefined, while findSqlByID and findFileByName give null.
    EXPECT_EQ(out(), "[true,true,true,true,true,true,null,null,1,true]");
}

TEST_F(ScriptClasses, ThirtyThreeButtonsGetThirtyTwoObjectsAndThePoolRefillsWhenThePageGoes) {
    // Each control kind has a pool of wrappers, 32 for buttons here, taken as the script looks
    // controls up.
    ASSERT_EQ(scripthost::FreeWrappers(kKindButton), 32);
    CTovikPage* page = newPage("many");
    // One button more than the pool holds, so the 33rd lookup can get no wrapper.
    for (int i = 0; i < 33; ++i) addButton(page, "b" + std::to_string(i), "next");
    show(page,
         "function run() {\n"
         "  var got = 0;\n"
         "  for (var i = 0; i < 33; ++i) if (page.findButtonByID('b' + i)) ++got;\n"
         "  page.putSession('out', got + ':' + typeof page.findButtonByID('b32') + ':' + typeof "
         "page.findAllButtons()\n"
         "      + ':' + (page.findButtonByID('b0') === page.findButtonByID('b0')));\n"
         "}\n"
         "function all() { page.putSession('out', typeof page.findAllButtons()); }\n");
    // All buttons or none: the 32 taken before the 33rd failed go back.
    run("all");
    // findAllButtons needs a wrapper for each of the 33 buttons; it fails as a whole, giving
    // undefined, and returns the 32 it had taken.
    EXPECT_EQ(out(), "undefined");
    EXPECT_EQ(scripthost::FreeWrappers(kKindButton), 32);
    run("run");
    // b0 to b31 get wrappers and b32 does not; findAllButtons fails again, and looking up b0 twice
    // yields one object.
    EXPECT_EQ(out(), "32:undefined:undefined:true");
    EXPECT_EQ(scripthost::FreeWrappers(kKindButton), 0);
    // Releasing the page returns all 32 wrappers to the pool.
    CTovikPage::Release(page);
    EXPECT_EQ(scripthost::FreeWrappers(kKindButton), 32);
    CTovikPage* next = newPage("next");
    // With 31 buttons, findAllButtons succeeds and leaves one wrapper free.
    for (int i = 0; i < 31; ++i) addButton(next, "c" + std::to_string(i), "next");
    show(next, "function run() { page.putSession('out', String(page.findAllButtons().length)); }\n");
    run("run");
    EXPECT_EQ(out(), "31");
    EXPECT_EQ(scripthost::FreeWrappers(kKindButton), 1);
}

TEST_F(ScriptClasses, AControlObjectCarriesNothingOfAnEarlierPage) {
    // Every button object of the pool gets a mark on the first page.
    CTovikPage* first = newPage("first");
    // 32 buttons take the whole pool, so the single button on the next page must get one of these
    // marked wrappers again.
    for (int i = 0; i < 32; ++i) addButton(first, "a" + std::to_string(i), "next");
    show(first,
         "function run() {\n"
         "  var all = page.findAllButtons();\n"
         "  for (var i = 0; i < all.length; ++i) all[i].secret = 'first';\n"
         "  page.putSession('out', all.length + ':' + all[31].secret);\n"
         "}\n");
    run("run");
    EXPECT_EQ(out(), "32:first");
    CTovikPage::Release(first);
    CTovikPage* next = newPage("next");
    addButton(next, "b", "next");
    // String(undefined) gives "undefined", so the reused wrapper lost the 'secret' property that
    // the first page set.
    show(next, "function run() { page.putSession('out', String(page.findButtonByID('b').secret)); }\n");
    run("run");
    EXPECT_EQ(out(), "undefined");
}

TEST_F(ScriptClasses, ARadioListenerReachesOnlyTheGroupMembersLookedUp) {
    CTovikPage* page = newPage("radios");
    CControlRadio* radios[3];
    const char* names[] = {"r1", "r2", "r3"};
    for (int i = 0; i < 3; ++i) {
        radios[i] = addAs<CControlRadio>(page, kKindRadio, names[i]);
        radios[i]->groupName = "size";
        radios[i]->key = names[i];
    }
    // Only r1 and r2 get wrappers, and the listener is set on r2 alone.
    show(page,
         "var seen = [];\n"
         "function chosen(radio, option) { seen.push(option.key); page.putSession('out', seen.join(',')); }\n"
         "page.findRadioByID('r1'); page.findRadioByID('r2').setOnCheckedChangeListener('chosen');\n");
    // All three radios report a choice, yet only r1 and r2 reach the listener: it serves the group
    // members that were looked up, and r3 never was.
    for (CControlRadio* radio : radios) choiceHooks.RadioChosen(radio);
    EXPECT_EQ(out(), "r1,r2");
}

// ---- Listener calls ----

TEST_F(ScriptClasses, AClickListenerReplacesTheButtonsOwnActionAndRequestRunsIt) {
    CTovikPage* page = newPage("click");
    CControlButton* button = addButton(page, "go", "next");
    show(page,
         "var clicks = 0;\n"
         "function onGo(b) { ++clicks; page.putSession('out', b.value + clicks); }\n"
         "function own() { page.findButtonByID('go').request(); }\n"
         "function ask() { page.findButtonByID('go').confirm('Sure?'); }\n"
         "page.findButtonByID('go').setOnClickListener('onGo');\n");
    // The listener runs in place of the button's action: b.value is "go" and clicks becomes 1,
    // giving "go1", and no request is made.
    button->Click();
    EXPECT_EQ(out(), "go1");
    EXPECT_TRUE(hooks.requested.empty());

    // request() ends the script; the button's own action follows, its listener skipped.
    run("own", true);
    // The button's own request is posted, so it appears only after the drain.
    drain();
    EXPECT_EQ(hooks.requested, std::vector<std::string>{"next"});
    // run() cleared "out", and request() skipped the listener, so onGo never wrote to it.
    EXPECT_EQ(out(), "<none>");

    // The declined confirm records its question but leads to no request, so the count stays at
    // one.
    buttonHooks.answerYes = false;
    run("ask");
    drain();
    EXPECT_EQ(buttonHooks.questions, std::vector<std::string>{" |Sure?"});
    EXPECT_EQ(hooks.requested.size(), 1u);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Every wrapper of the second page served the first one, with a listener that the second page's
// script also defines; none of them fires, and a collection in between loses nothing.
TEST_F(ScriptClasses, ListenersOfAReleasedPageNeverFireAndACollectionLosesNothing) {
    struct Kind {
        int kind;
        const char* find;
        const char* setListener;
    };
    const Kind kinds[] = {
        {kKindButton, "findButtonByID", "setOnClickListener"},
        {kKindInput, "findInputByID", "setOnEditFinishedListener"},
        {kKindCheckBox, "findCheckboxByID", "setOnCheckedChangeListener"},
        {kKindRadio, "findRadioByID", "setOnCheckedChangeListener"},
        {kKindComboBox, "findComboboxByID", "setOnItemSelected"},
    };
    CTovikPage* first = newPage("first");
    std::string script;
    for (const Kind& k : kinds) {
        // Adds as many controls of each kind as the pool has free wrappers, so the first page's
        // script takes every wrapper and sets 'listener' on each.
        const int free = scripthost::FreeWrappers(k.kind);
        for (int i = 0; i < free; ++i) {
            const std::string name = std::to_string(k.kind) + "_" + std::to_string(i);
            if (k.kind == kKindButton)
                addButton(first, name, "next");
            else
                add(first, k.kind, name);
            script += "page." + std::string(k.find) + "('" + name + "')." + k.setListener + "('listener');\n";
        }
    }
    show(first, script);
    for (const Kind& k : kinds) EXPECT_EQ(scripthost::FreeWrappers(k.kind), 0) << k.kind;
    CTovikPage::Release(first);
    // Releasing the first page returns each pool to 32, so each wrapper of the second page once
    // held a 'listener' listener.
    for (const Kind& k : kinds) EXPECT_EQ(scripthost::FreeWrappers(k.kind), 32) << k.kind;

    CTovikPage* second = newPage("second");
    CControlButton* plain = addButton(second, "plain", "own");
    CControlButton* go = addButton(second, "go", "next");
    auto* input = addAs<CControlInput>(second, kKindInput, "in");
    auto* box = addAs<CControlCheckbox>(second, kKindCheckBox, "box");
    auto* radio = addAs<CControlRadio>(second, kKindRadio, "radio");
    auto* combo = addAs<CControlCombobox>(second, kKindComboBox, "combo");
    // The second page also defines listener(), so any listener left over from the first page would
    // find a function and write "fired".
    show(second,
         "function listener() { page.putSession('out', 'fired'); return 0; }\n"
         "var kept = page.findButtonByID('go');\n"
         "kept.setOnClickListener('onGo');\n"
         "function onGo(b) { page.putSession('go', String(b === kept) + ':' + b.value); }\n"
         "page.findButtonByID('plain'); page.findInputByID('in'); page.findCheckboxByID('box');\n"
         "page.findRadioByID('radio'); page.findComboboxByID('combo');\n"
         "kept = page.findButtonByID('go');\n");
    // Only `kept` still refers to a wrapper from the script; the collection must leave it, and its
    // click listener, in place.
    scripthost::CollectGarbage();
    // Without a listener, plain runs its own action and requests "own"; the later checks confirm
    // that none of the events below called listener().
    plain->Click();
    // With no edit-finished listener set on this page, the hook is expected to report -1.
    EXPECT_EQ(inputHooks.EditFinished(input, false), -1);
    choiceHooks.CheckedChanged(box, true);
    choiceHooks.RadioChosen(radio);
    choiceHooks.ComboItemSelected(combo);
    EXPECT_EQ(out(), "<none>");
    EXPECT_EQ(hooks.requested, std::vector<std::string>{"own"});
    // onGo receives the wrapper that `kept` still holds after the collection, giving "true:go",
    // and the listener replaces the request, so the count stays at one.
    go->Click();
    EXPECT_EQ(CTovikPage::ValueMapEntry("go", true)->front(), "true:go");
    EXPECT_EQ(hooks.requested.size(), 1u);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ScriptClasses, InputAndChoiceListenersGetTheirArguments) {
    CTovikPage* page = newPage("listen");
    auto* input = addAs<CControlInput>(page, kKindInput, "in");
    auto* boxA = addAs<CControlCheckbox>(page, kKindCheckBox, "a");
    // The listener is set on b only, yet a change of a is reported to it with a as `changed` and b
    // as `holder`, giving "checked:A:true:true".
    add(page, kKindCheckBox, "b");
    auto* combo = addAs<CControlCombobox>(page, kKindComboBox, "k");
    auto* menu = addAs<CControlMenu>(page, kKindMenu, "m");
    menu->entryCount = 3;
    show(page,
         "var log = [];\n"
         "function note(t) { log.push(t); page.putSession('out', log.join(' ')); }\n"
         "var i = page.findInputByID('in');\n"
         "i.setOnFocusChangeListener('focus'); i.setOnEditListener('edit'); i.setOnScanListener('scan');\n"
         "i.setOnScanBeforeValidateListener('before'); i.setOnEditFinishedListener('finished');\n"
         "function focus(o, gained) { note('focus:' + (o === i) + ':' + gained); }\n"
         "function edit(o, code) { note('edit:' + code); }\n"
         "function scan(o, text) { note('scan:' + text); }\n"
         "function before(o, type, text) { note('before:' + type + ':' + text); }\n"
         "var finishedResult = 0;\n"
         "function finished(o, fromScan) { note('finished:' + fromScan); return finishedResult; }\n"
         "function nonInteger() { finishedResult = 'x'; }\n"
         "page.findCheckboxByID('b').setOnCheckedChangeListener('checked');\n"
         "function checked(changed, holder, on) { note('checked:' + changed.value + ':' + (holder === "
         "page.findCheckboxByID('b')) + ':' + on); }\n"
         "var k = page.findComboboxByID('k');\n"
         "k.setOnItemSelected('selected'); k.setOnFocusChangeListener('kfocus'); "
         "k.setOnEditFinishedListener('kdone');\n"
         "function selected(o) { note('selected:' + (o === k)); }\n"
         "function kfocus(o, gained) { note('kfocus:' + gained); }\n"
         "function kdone(o) { note('kdone'); }\n"
         "page.findMenuByID('m').setOnClickListener('menu');\n"
         "function menu(o, index) { note('menu:' + o.count + ':' + index); }\n");
    // Set after show, so the listener reads the caption as it stands when the change is reported.
    boxA->caption = "A";
    inputHooks.FocusChanged(input, true);
    inputHooks.Edited(input, 65);
    inputHooks.Scanned(input, "4901");
    inputHooks.ScanBeforeValidate(input, 8, "4902");
    // finished() returns finishedResult, 0 at this point, which the hook passes back.
    EXPECT_EQ(inputHooks.EditFinished(input, true), 0);
    choiceHooks.CheckedChanged(boxA, true);
    choiceHooks.ComboItemSelected(combo);
    choiceHooks.ComboFocusChanged(combo, false);
    choiceHooks.ComboEditFinished(combo);
    // The menu has three entries, so the listener sees count 3 and the index as passed, giving
    // "menu:3:2".
    EXPECT_TRUE(buttonHooks.OfferMenuClick(menu, 2));
    EXPECT_EQ(
        out(),
        "focus:true:true edit:65 scan:4901 before:8:4902 finished:true checked:A:true:true selected:true "
        "kfocus:false kdone menu:3:2");
    // Makes finished() return 'x', which is not an integer; EditFinished then reports -1.
    run("nonInteger");
    EXPECT_EQ(inputHooks.EditFinished(input, false), -1);
    EXPECT_FALSE(buttonHooks.OfferMenuClick(nullptr, 0));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// ---- The page object ----

TEST_F(ScriptClasses, PageMethodsServeSessionsFocusMessagesAndSettings) {
    CTovikPage* page = newPage("methods");
    addAs<CControlInput>(page, kKindInput, "in");
    show(page,
         "function run() {\n"
         "  page.putSession('kept', 'v1');\n"
         "  var r = [page.getSession('kept'), typeof page.getSession('missing'), page.getFocus()];\n"
         "  page.showDialog('Caption', 'Body'); page.showTextMessage('Only two', 1); page.print(42);\n"
         "  r.push(page.jsversion().indexOf('TovikBrowser:0.5.76:2024/05/10\\r\\nPerix.dll:') === 0);\n"
         "  page.setConfig('SYSTime', '123456'); page.setConfig('systime', '240000');\n"
         "  page.setConfig('SYSTime', '1234567'); page.setConfig('SYSDate', '20240230');\n"
         "  page.setConfig('SYSDate', '20241301'); page.setConfig('ServerPort', '99');\n"
         "  page.putSession('out', JSON.stringify(r));\n"
         "}\n"
         "function focusIn() { page.setFocus('in'); page.putSession('out', 'not reached'); }\n");
    run("run");
    EXPECT_EQ(out(), "[\"v1\",\"undefined\",\"in\",true]");
    // showDialog produced the box "Body", print(42) produced "42", and showTextMessage added no
    // box.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Body", "42"}));
    // The clock is never set: a valid time or date is only logged.
    EXPECT_EQ(hooks.logged,
              (std::vector<std::string>{"setConfig: SYSTime 123456: the system clock is not changed",
                                        "setConfig: SYSDate 20240230: the system clock is not changed"}));
    // The lowercase key, the seven-digit time and the second SYSDate value leave no log entry, and
    // writing ServerPort leaves it absent from the config.
    EXPECT_EQ(config.values.count("ServerPort"), 0u);
    run("focusIn", true);
    EXPECT_EQ(out(), "<none>");
}

}  // namespace
