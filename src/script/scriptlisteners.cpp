/*
 * Routes control events to the listeners that scripts set on control wrappers. Button, menu and
 * choice events are handed straight to jsclasses. Each input hook looks up the wrapper bound to
 * the input, reads the listener name stored in that event's slot and calls it with the wrapper as
 * the first argument, followed by the event's values. Text from an input is converted from the
 * code page to UTF-8 before it is passed. An input with no bound wrapper, or with no listener for
 * the event, causes no call.
 */
#include "script/scriptlisteners.h"

#include "controls/controlbutton.h"
#include "controls/controlinput.h"
#include "page/texthelpers.h"
#include "script/jsbutton.h"
#include "script/jscheckbox.h"
#include "script/jscombobox.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jsinput.h"
#include "script/jsmenu.h"
#include "script/jsradio.h"

namespace scriptlisteners {

bool OfferClick(CControlButton* button) {
    return jsclasses::OfferClick(button);
}

bool OfferMenuClick(CControl* menu, int index) {
    return jsclasses::OfferMenuClick(menu, index);
}

}  // namespace scriptlisteners

namespace {

using scripthost::ScriptValue;

// The listener of an input's script object, or empty.
std::string listenerOf(CControlInput* input, int index, jsclasses::JSInput** wrapper) {
    *wrapper = dynamic_cast<jsclasses::JSInput*>(jscontrolpool::Bound(input));
    // The dynamic_cast gives null when nothing is bound or the bound wrapper is not an input, so
    // the name comes back empty and every hook skips the call; `index` must be a valid listener
    // slot.
    return *wrapper ? (*wrapper)->listeners[static_cast<std::size_t>(index)] : std::string();
}

// Page text is in the code page, so it is turned into wide text (limited by
// jsengine::kScratchUnits) and then into UTF-8, which is the form of string arguments that
// CallListener takes in its third list.
std::string utf8(const std::string& codePageText) {
    return tovik::ToWide(codePageText, jsengine::kScratchUnits).toUtf8().toStdString();
}

}  // namespace

void ScriptInputHooks::FocusChanged(CControlInput* input, bool gained) {
    jsclasses::JSInput* self = nullptr;
    const std::string name = listenerOf(input, jsclasses::JSInput::kFocusChange, &self);
    if (!name.empty())
        jsclasses::CallListener(name, {jsclasses::ObjectValue(self), ScriptValue::Bool(gained)});
}

void ScriptInputHooks::Edited(CControlInput* input, int code) {
    jsclasses::JSInput* self = nullptr;
    const std::string name = listenerOf(input, jsclasses::JSInput::kEdit, &self);
    if (!name.empty()) jsclasses::CallListener(name, {jsclasses::ObjectValue(self), ScriptValue::Int(code)});
}

void ScriptInputHooks::Scanned(CControlInput* input, const std::string& text) {
    jsclasses::JSInput* self = nullptr;
    const std::string name = listenerOf(input, jsclasses::JSInput::kScan, &self);
    // The scanned text goes in the string list, so it follows the wrapper as the listener's second
    // argument.
    if (!name.empty()) jsclasses::CallListener(name, {jsclasses::ObjectValue(self)}, {utf8(text)});
}

void ScriptInputHooks::ScanBeforeValidate(CControlInput* input, int codeType, const std::string& text) {
    jsclasses::JSInput* self = nullptr;
    const std::string name = listenerOf(input, jsclasses::JSInput::kScanBeforeValidate, &self);
    if (!name.empty())
        jsclasses::CallListener(name, {jsclasses::ObjectValue(self), ScriptValue::Int(codeType)},
                                {utf8(text)});
}

int ScriptInputHooks::EditFinished(CControlInput* input, bool fromScan) {
    jsclasses::JSInput* self = nullptr;
    const std::string name = listenerOf(input, jsclasses::JSInput::kEditFinished, &self);
    // A missing listener and a failed call both give -1, so the caller cannot tell them apart.
    if (name.empty()) return -1;
    ScriptValue result;
    if (!jsclasses::CallListener(name, {jsclasses::ObjectValue(self), ScriptValue::Bool(fromScan)}, {},
                                 &result))
        return -1;
    // Only an integer counts; anything else is -1.
    const double number = result.ToNumber();
    // Only a whole number passes: 3.0 gives 3, 2.5 gives -1, and a string "3" gives -1 because it
    // is not a number value.
    if (!result.IsNumber() || number != static_cast<double>(static_cast<int>(number))) return -1;
    return static_cast<int>(number);
}

void ScriptChoiceHooks::CheckedChanged(CControlCheckbox* box, bool checked) {
    jsclasses::CheckedChanged(box, checked);
}

void ScriptChoiceHooks::RadioChosen(CControlRadio* radio) {
    jsclasses::RadioChosen(radio);
}

void ScriptChoiceHooks::ComboFocusChanged(CControlCombobox* box, bool gained) {
    jsclasses::ComboFocusChanged(box, gained);
}

void ScriptChoiceHooks::ComboItemSelected(CControlCombobox* box) {
    jsclasses::ComboItemSelected(box);
}

void ScriptChoiceHooks::ComboEditFinished(CControlCombobox* box) {
    jsclasses::ComboEditFinished(box);
}
