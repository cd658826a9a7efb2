/*
 * Builds the "page" object that each script global receives, with native functions that work on
 * whichever page is current when they are called. Control lookups go by name in a fixed list
 * order, or by an attribute over one list. They return the control's pooled script object, or
 * undefined when nothing matches. requestUrl and setFocus queue their request and return false to
 * end the script. Other functions show messages, close the main window, call the device hint, keep
 * session values or hand configuration keys to one shared setting control. Release frees that
 * control.
 */
#include "script/jspageobject.h"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>

#include <QString>
#include <cctype>
#include <cstdio>
#include <memory>

#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlinput.h"
#include "controls/controlradio.h"
#include "controls/controlsetting.h"
#include "controls/controltext.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jsrequest.h"

namespace jspageobject {

namespace {

// Limit passed to ValueToNarrow for session value names in getSession and putSession.
constexpr std::size_t kSessionNameBytes = 100;
// findAllButtons takes at most this many buttons; any further buttons are left out of its array.
constexpr std::size_t kMaxButtons = 1024;

const JSClass kPageClass = {"page", 0, nullptr, nullptr, nullptr, nullptr};

// The setting control that setConfig hands its accepted keys to (one per process).
std::unique_ptr<CControlSetting>& settingControl() {
    // Created on the first accepted setConfig key and reused for every later one until Release
    // resets it.
    static std::unique_ptr<CControlSetting> setting;
    return setting;
}

// Sets the script's return value and reports success, so no exception is raised.
bool done(const JS::CallArgs& args, JS::Value value = JS::UndefinedValue()) {
    args.rval().set(value);
    return true;
}

// Gives undefined both when no control matched and when the pool returns no object for it.
bool objectResult(JSContext* cx, const JS::CallArgs& args, CControl* control) {
    JSObject* object = control ? jscontrolpool::ScriptObject(cx, control) : nullptr;
    return done(args, object ? JS::ObjectValue(*object) : JS::UndefinedValue());
}

// Compares ASCII letters without regard to case, after an equal-length check. For example,
// "systime" matches "SYSTime" but "SYSTime2" does not.
bool sameText(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The control named `name` of kind `kind` (0: any) in lookup order: buttons, combo boxes, file
// controls, hints, the print control, the menu, then every other control of the page.
CControl* findByName(CTovikPage* page, const std::string& name, int kind) {
    // The first match in the order above wins. With kind 0, a button named "ok" is found before an
    // input of the same name. print and menu are single pointers that matches accepts as null.
    if (!page) return nullptr;
    auto matches = [&](const CControl* c) { return c && c->name == name && (kind == 0 || c->kind == kind); };
    for (const std::vector<CControl*>* list : {&page->buttons, &page->comboBoxes, &page->files, &page->hints})
        for (CControl* c : *list)
            if (matches(c)) return c;
    if ((kind == 0 || kind == kKindPrint) && matches(page->print)) return page->print;
    if ((kind == 0 || kind == kKindMenu) && matches(page->menu)) return page->menu;
    for (CControl* c : page->Added())
        if (matches(c)) return c;
    return nullptr;
}

// A non-string argument gives undefined. The name is converted with a limit of kNameBytes + 1 and
// searched on the current page.
template <int Kind>
bool findById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.get(0).isString()) return done(args);
    const std::string name = jsengine::ValueToNarrow(cx, args[0], CControl::kNameBytes + 1);
    return objectResult(cx, args, findByName(CTovikPage::Current(), name, Kind));
}

// Lookups of kinds that have no script object.
bool findNothing(JSContext*, unsigned argc, JS::Value* vp) {
    // Gives null rather than undefined, so scripts can tell these kinds apart from a failed
    // lookup.
    return done(JS::CallArgsFromVp(argc, vp), JS::NullValue());
}

// Lookups by an attribute: the first (or last) control of a list whose attribute equals the text.
template <class Attribute>
bool findByAttribute(JSContext* cx, const JS::CallArgs& args,
                     const std::vector<CControl*>* (*list)(CTovikPage*), Attribute attribute, bool last) {
    // With last set, the loop keeps going and the final match wins. If checkboxes A and B both
    // have param "x", the result is B. Null entries are skipped.
    CTovikPage* page = CTovikPage::Current();
    if (!page || !args.get(0).isString()) return done(args);
    const std::string wanted = jsengine::ValueToNarrow(cx, args[0], jsengine::kScratchUnits);
    CControl* found = nullptr;
    for (CControl* c : *list(page)) {
        if (!c || attribute(c) != wanted) continue;
        found = c;
        if (!last) break;
    }
    return objectResult(cx, args, found);
}

// Compares each text control's valueText, not its name. Entries that are not CControlText compare
// as an empty string.
bool findTextByName(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->texts); },
        [](CControl* c) {
            auto* text = dynamic_cast<CControlText*>(c);
            return text ? text->valueText : std::string();
        },
        false);
}

bool findInputByParam(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->inputs); },
        [](CControl* c) { return c->GroupName(); }, false);
}

bool findComboboxByParam(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->comboBoxes); },
        [](CControl* c) { return c->GroupName(); }, false);
}

// Checkbox and radio lookups pass true, so they return the last control of the group.
bool findCheckboxByParam(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->checkBoxes); },
        [](CControl* c) { return c->GroupName(); }, true);
}

bool findRadioButtonByParam(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->radios); },
        [](CControl* c) { return c->GroupName(); }, true);
}

// Matches the button fields' targetName. Controls without button fields compare as an empty
// string.
bool findButtonByKey(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->buttons); },
        [](CControl* c) {
            const ButtonFields* fields = c->AsButton();
            return fields ? fields->targetName : std::string();
        },
        false);
}

bool findHintByName(JSContext* cx, unsigned argc, JS::Value* vp) {
    return findByAttribute(
        cx, JS::CallArgsFromVp(argc, vp),
        [](CTovikPage* p) { return static_cast<const std::vector<CControl*>*>(&p->hints); },
        [](CControl* c) { return c->name; }, false);
}

// findAllButtons(): every button's object in page order, or nothing when not all can have one.
bool findAllButtons(JSContext* cx, unsigned argc, JS::Value* vp) {
    // The first pass makes sure every button has a pool wrapper before any object is made. It
    // records only the buttons that had none. If one Acquire fails, only those recorded buttons
    // are released, so bindings that existed before stay. For example, with buttons 1 to 3 where 2
    // was already bound and 3 fails, only 1 is released and undefined is returned.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CTovikPage* page = CTovikPage::Current();
    if (!page || page->buttons.empty()) return done(args);
    const std::size_t count = std::min(page->buttons.size(), kMaxButtons);
    std::vector<CControl*> taken;
    for (std::size_t i = 0; i < count; ++i) {
        CControl* button = page->buttons[i];
        const bool hadOne = jscontrolpool::Bound(button) != nullptr;
        if (!jscontrolpool::Acquire(button)) {
            for (CControl* c : taken) jscontrolpool::Release(c);
            return done(args);
        }
        if (!hadOne) taken.push_back(button);
    }
    // A failed array allocation or element store returns false and ends the script with the
    // engine's pending error.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, count));
    if (!array) return false;
    for (std::size_t i = 0; i < count; ++i) {
        JS::RootedObject object(cx, jscontrolpool::ScriptObject(cx, page->buttons[i]));
        if (!object || !JS_SetElement(cx, array, static_cast<std::uint32_t>(i), object)) return false;
    }
    return done(args, JS::ObjectValue(*array));
}

// requestUrl(url[, mode]): mode 1 (default) opens the address, 2 sends the page's values with it.
// Queues the request and ends the script at this call.
bool requestUrl(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const std::string url = jsengine::ValueToNarrow(cx, args.get(0), kRequestUrlBytes + 1);
    int mode = 1;
    // A non-number second argument keeps mode 1. A number is truncated, so 2.9 becomes 2.
    if (args.length() > 1 && args[1].isNumber()) mode = static_cast<int>(args[1].toNumber());
    JSRequest_QueueUrl(mode, url.c_str(), nullptr);
    // Returning false without a new error leaves the abort raised by the queue call in charge.
    return false;  // ended by the abort that QueueUrl raised
}

// Serves both reboot and shutdown. The busy state is set to 0 before WM_CLOSE is posted to the
// main window. Without shared data nothing happens.
bool closeBrowser(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (SharedData* shared = SharedData::Instance()) {
        shared->SetBusyState(0);
        platform::PostMessage(shared->MainWindow(), platform::WM_CLOSE);
    }
    return done(args);
}

// Converts any script value through UTF-8 into a QString for the message box.
QString textOf(JSContext* cx, JS::HandleValue value) {
    return QString::fromStdString(jsengine::ValueToUtf8(cx, value));
}

bool showTextMessage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Fewer than three arguments show nothing. The first and third arguments go to MessageBox in
    // that order, and the second is never read.
    if (args.length() < 3) return done(args);
    scripthost::MessageBox(textOf(cx, args[0]), textOf(cx, args[2]));
    return done(args);
}

bool showDialog(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // One argument is shown with an empty second text. With two or more, the order is swapped:
    // showDialog("a", "b") calls MessageBox("b", "a").
    if (args.length() == 1)
        scripthost::MessageBox(textOf(cx, args[0]), QString());
    else if (args.length() >= 2)
        scripthost::MessageBox(textOf(cx, args[1]), textOf(cx, args[0]));
    return done(args);
}

bool print(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Only int32 and string arguments show anything. A double such as 1.5, or no argument at all,
    // shows nothing.
    if (args.get(0).isInt32())
        scripthost::MessageBox(QString::number(args[0].toInt32()), QString());
    else if (args.get(0).isString())
        scripthost::MessageBox(textOf(cx, args[0]), QString());
    return done(args);
}

// Returns true for an empty string. setConfig checks the length first, so that case never reaches
// it there.
bool digits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

void logConfig(const std::string& text) {
    PageHooks::Get().LogEvent("setConfig", text, "");
}

// setConfig(name, value): a clock setting is checked and logged (a desktop browser leaves the
// system clock alone); four configuration keys go to the setting control.
bool setConfig(JSContext* cx, unsigned argc, JS::Value* vp) {
    // Both arguments must be strings and the name non-empty, otherwise the call does nothing. The
    // value is converted with a limit of kValueBytes + 1.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.get(0).isString() || !args.get(1).isString()) return done(args);
    const std::string name = jsengine::ValueToUtf8(cx, args[0]);
    if (name.empty()) return done(args);
    const std::string value = jsengine::ValueToNarrow(cx, args[1], CControlSetting::kValueBytes + 1);
    if (sameText(name, "SYSTime")) {
        // Needs exactly six digits. For "123000", h is 12, m is 30 and s is 0, so it is logged;
        // "250000" fails the hour check and is dropped without a log.
        if (value.size() != 6 || !digits(value)) return done(args);
        const int h = std::stoi(value.substr(0, 2)), m = std::stoi(value.substr(2, 2)),
                  s = std::stoi(value.substr(4, 2));
        if (h <= 23 && m <= 59 && s < 60) logConfig("SYSTime " + value + ": the system clock is not changed");
        return done(args);
    }
    if (sameText(name, "SYSDate")) {
        // Needs exactly eight digits with a year of 1000 to 9999, a month of 1 to 12 and a day of
        // 1 to 31. Days are not checked against the month.
        if (value.size() != 8 || !digits(value)) return done(args);
        const int y = std::stoi(value.substr(0, 4)), mo = std::stoi(value.substr(4, 2)),
                  d = std::stoi(value.substr(6, 2));
        if (y > 999 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31)
            logConfig("SYSDate " + value + ": the system clock is not changed");
        return done(args);
    }
    // Names over 31 bytes are ignored, as are names that match none of the four keys.
    if (name.size() > 31) return done(args);
    static const char* const kAccepted[] = {"AutoPowerOff", "URLAppend", "taskbar.title", "Power_Enable"};
    for (const char* key : kAccepted) {
        if (!sameText(name, key)) continue;
        std::unique_ptr<CControlSetting>& setting = settingControl();
        if (!setting) setting = std::make_unique<CControlSetting>();
        // The key is stored in the table's spelling, whatever case the script used. The control is
        // attached again to the current page on each accepted call.
        setting->settingName = key;
        setting->settingValue = value;
        setting->Attach(CTovikPage::Current());
        break;
    }
    return done(args);
}

bool hint(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CPerix* device = ControlPerix();
    // Returns -1 when no device is available and -3 for fewer than four arguments or any non-int32
    // among the first four.
    if (!device) return done(args, JS::Int32Value(-1));
    if (args.length() < 4) return done(args, JS::Int32Value(-3));
    std::uint8_t bytes[4];
    for (unsigned i = 0; i < 4; ++i) {
        if (!args[i].isInt32()) return done(args, JS::Int32Value(-3));
        // Only the low byte of each argument is kept, so 300 becomes 44.
        bytes[i] = static_cast<std::uint8_t>(args[i].toInt32() & 0xFF);
    }
    char sound[260] = {};
    std::uint32_t location = 0;
    // The sound text and location written by the device call are not passed back. Only the result
    // number reaches the script.
    const std::uint32_t result =
        device->Hard_HintAction(bytes[0], bytes[1], bytes[2], bytes[3], sound, &location);
    return done(args, JS::NumberValue(result));
}

bool getFocus(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CTovikPage* page = CTovikPage::Current();
    CControl* focus = page ? page->FocusedControl() : nullptr;
    // Gives an empty string when there is no page or no focused control.
    JSString* text = jsengine::NarrowToString(cx, focus ? focus->name : std::string());
    return done(args, text ? JS::StringValue(text) : JS::UndefinedValue());
}

// setFocus(name): the input, button or combo box of that name gets the focus once the script ended.
bool setFocus(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.get(0).isString()) return done(args);
    const std::string name = jsengine::ValueToNarrow(cx, args[0], CControl::kNameBytes + 1);
    CTovikPage* page = CTovikPage::Current();
    CControl* target = nullptr;
    // Input, button and combo box are tried in that order, so an input wins over a button with the
    // same name.
    for (int kind : {kKindInput, kKindButton, kKindComboBox})
        if (!target) target = findByName(page, name, kind);
    // An unknown name returns undefined, and the script goes on running.
    if (!target) return done(args);
    JSRequest_QueueFocus(target);
    return false;  // ended by the abort that QueueFocus raised
}

bool getSession(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.get(0).isString()) return done(args);
    const std::string name = jsengine::ValueToNarrow(cx, args[0], kSessionNameBytes);
    // Looked up with the create flag off. A missing name or an empty value list gives undefined,
    // and only the first stored value is returned.
    std::vector<std::string>* values = CTovikPage::ValueMapEntry(name, false);
    if (!values || values->empty()) return done(args);
    JSString* text = jsengine::NarrowToString(cx, values->front());
    return done(args, text ? JS::StringValue(text) : JS::UndefinedValue());
}

bool putSession(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.get(0).isString() || !args.get(1).isString()) return done(args);
    const std::string name = jsengine::ValueToNarrow(cx, args[0], kSessionNameBytes);
    // Looked up with the create flag on. The entry's whole list is replaced by the single new
    // value.
    if (std::vector<std::string>* values = CTovikPage::ValueMapEntry(name, true))
        *values = {jsengine::ValueToNarrow(cx, args[1], jsengine::kScratchUnits)};
    return done(args);
}

bool showDataIcon(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Any truthy argument shows the icon ("1"); a missing or falsy one hides it ("0").
    pageaction::ActionHooks::Get().ShowDataIcon(JS::ToBoolean(args.get(0)) ? "1" : "0");
    return done(args);
}

bool jsversion(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    SharedData* shared = SharedData::Instance();
    std::string device = "0";
    // The device library's version is used only when both the device and the peripheral object
    // exist; otherwise "0" is reported.
    if (shared && shared->Device() && shared->Perix()) device = shared->Device()->LibraryVersion();
    // snprintf cuts the text to fit the 512-byte buffer and always terminates it.
    char text[512];
    std::snprintf(text, sizeof text, "%s:%s:%s\r\n%s:%s\r\n%s:%s\rJS:%d(%s)", "TovikBrowser", "0.5.76",
                  "2024/05/10", "Perix.dll", device.c_str(), "JS-API", "V2.1-20160120-1", 102,
                  "JavaScript-C102");
    JSString* str = jsengine::Utf8ToString(cx, text);
    return done(args, str ? JS::StringValue(str) : JS::UndefinedValue());
}

const JSFunctionSpec kPageMethods[] = {
    JS_FN("jsversion", jsversion, 0, JSPROP_ENUMERATE),
    JS_FN("elementByID", findById<0>, 1, JSPROP_ENUMERATE),
    JS_FN("findTextByID", findById<kKindText>, 1, JSPROP_ENUMERATE),
    JS_FN("findButtonByID", findById<kKindButton>, 1, JSPROP_ENUMERATE),
    JS_FN("findInputByID", findById<kKindInput>, 1, JSPROP_ENUMERATE),
    JS_FN("findCheckboxByID", findById<kKindCheckBox>, 1, JSPROP_ENUMERATE),
    JS_FN("findRadioByID", findById<kKindRadio>, 1, JSPROP_ENUMERATE),
    JS_FN("findComboboxByID", findById<kKindComboBox>, 1, JSPROP_ENUMERATE),
    JS_FN("findMenuByID", findById<kKindMenu>, 1, JSPROP_ENUMERATE),
    JS_FN("findPrintByID", findById<kKindPrint>, 1, JSPROP_ENUMERATE),
    JS_FN("findFileByID", findById<kKindFile>, 1, JSPROP_ENUMERATE),
    JS_FN("findSqlByID", findNothing, 1, JSPROP_ENUMERATE),
    JS_FN("findTransactionByID", findNothing, 1, JSPROP_ENUMERATE),
    JS_FN("findImportByID", findNothing, 1, JSPROP_ENUMERATE),
    JS_FN("findExportByID", findNothing, 1, JSPROP_ENUMERATE),
    JS_FN("findTextByName", findTextByName, 1, JSPROP_ENUMERATE),
    JS_FN("findInputByParam", findInputByParam, 1, JSPROP_ENUMERATE),
    JS_FN("findComboboxByParam", findComboboxByParam, 1, JSPROP_ENUMERATE),
    JS_FN("findCheckboxByParam", findCheckboxByParam, 1, JSPROP_ENUMERATE),
    JS_FN("findRadioButtonByParam", findRadioButtonByParam, 1, JSPROP_ENUMERATE),
    JS_FN("findButtonByKey", findButtonByKey, 1, JSPROP_ENUMERATE),
    JS_FN("findHintByName", findHintByName, 1, JSPROP_ENUMERATE),
    JS_FN("findFileByName", findNothing, 1, JSPROP_ENUMERATE),
    JS_FN("findAllButtons", findAllButtons, 0, JSPROP_ENUMERATE),
    JS_FN("requestUrl", requestUrl, 2, JSPROP_ENUMERATE),
    JS_FN("reboot", closeBrowser, 0, JSPROP_ENUMERATE),
    JS_FN("shutdown", closeBrowser, 0, JSPROP_ENUMERATE),
    JS_FN("showTextMessage", showTextMessage, 3, JSPROP_ENUMERATE),
    JS_FN("showDialog", showDialog, 2, JSPROP_ENUMERATE),
    JS_FN("print", print, 1, JSPROP_ENUMERATE),
    JS_FN("setConfig", setConfig, 2, JSPROP_ENUMERATE),
    JS_FN("hint", hint, 4, JSPROP_ENUMERATE),
    JS_FN("getFocus", getFocus, 0, JSPROP_ENUMERATE),
    JS_FN("setFocus", setFocus, 1, JSPROP_ENUMERATE),
    JS_FN("getSession", getSession, 1, JSPROP_ENUMERATE),
    JS_FN("putSession", putSession, 2, JSPROP_ENUMERATE),
    JS_FN("showDataIcon", showDataIcon, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

}  // namespace

// The third argument is not read here. The page object is built the same way for every global.
bool Install(JSContext* cx, JS::HandleObject global, bool) {
    // Every page global has a "page" of its own: what one page replaces or adds on it stays there.
    JS::RootedObject page(cx, JS_NewObject(cx, &kPageClass));
    // Any failed allocation or definition returns false and leaves "page" undefined on the global.
    if (!page || !JS_DefineFunctions(cx, page, kPageMethods)) return false;
    // Declared for scripts; it does not reach the page.
    if (!JS_DefineProperty(cx, page, "bgcolor", JS::UndefinedHandleValue, JSPROP_ENUMERATE)) return false;
    // Read-only and permanent, so scripts cannot replace or delete "page" itself but can still add
    // properties to the object.
    return JS_DefineProperty(cx, global, "page", page, JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT);
}

void Release() {
    // The next setConfig after this creates a new setting control.
    settingControl().reset();
}

}  // namespace jspageobject
