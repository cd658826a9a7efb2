/*
 * Binds the "Combobox" script class to a combo box control. Its natives store listener names, read
 * the selected value and ask the main window to show the picker list. Read and Write map numbered
 * property ids onto the control. Every path reaches the control through boxOf, so a wrapper that
 * is unbound, or bound to another control type, gets undefined, false or kStore. The Combo...
 * entry points find the wrapper bound to a control and call the matching listener with the script
 * object first.
 */
#include "script/jscombobox.h"

#include "controls/controlcombobox.h"
#include "page/shareddata.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"

namespace jsclasses {

namespace {

// Byte limits for ValueToNarrow, which cuts the text to one less than the limit: param keeps at
// most 99 bytes and defaultIndex 10.
constexpr std::size_t kParamBytes = 100;
constexpr std::size_t kValueListBytes = 262144;
constexpr std::size_t kDefaultIndexBytes = 11;
constexpr int kPickerFlags = 4;  // chosen in the picker instead of a drop-down list

// Null when there is no wrapper or no bound control, or when the control is not a
// CControlCombobox; the dynamic_cast catches the last case.
CControlCombobox* boxOf(JSCombobox* self) {
    return self && self->control ? dynamic_cast<CControlCombobox*>(self->control) : nullptr;
}

// One native per listener field, picked through a pointer to member; a call whose this has no
// wrapper returns undefined and stores nothing.
template <std::string JSCombobox::*Name>
bool setListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSCombobox* self = ThisWrapper<JSCombobox>(args);
    if (!self) return Return(args, JS::UndefinedValue());
    return StoreListener(cx, args, &(self->*Name));
}

bool getSelectValue(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CControlCombobox* box = boxOf(ThisWrapper<JSCombobox>(args));
    if (!box) return Return(args, JS::UndefinedValue());
    // The selected value is code page text; a failed conversion gives undefined rather than a null
    // string value.
    JSString* text = jsengine::NarrowToString(cx, box->SelectedValue());
    return Return(args, text ? JS::StringValue(text) : JS::UndefinedValue());
}

bool showList(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CControlCombobox* box = boxOf(ThisWrapper<JSCombobox>(args));
    // The flags must equal kPickerFlags exactly, so a box with other flag bits set is refused with
    // -3, as is an unbound call.
    if (!box || box->record.flags != kPickerFlags) return Return(args, JS::Int32Value(-3));
    SharedData* shared = SharedData::Instance();
    // Without shared data the request is posted with a null window.
    PostShowComboList(shared ? shared->MainWindow() : nullptr, box);
    return Return(args, JS::Int32Value(1));
}

const JSClass kJSClass = {"Combobox", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr,
                          nullptr};

const JSFunctionSpec kMethods[] = {
    JS_FN("setOnItemSelected", setListener<&JSCombobox::itemSelected>, 1, JSPROP_ENUMERATE),
    JS_FN("getSelectValue", getSelectValue, 1, JSPROP_ENUMERATE),
    JS_FN("showList", showList, 1, JSPROP_ENUMERATE),
    JS_FN("setOnFocusChangeListener", setListener<&JSCombobox::focusChange>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnEditFinishedListener", setListener<&JSCombobox::editFinished>, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// The ids are the cases of Read and Write. "options" (7) is handled by neither, so reading it
// gives false and writing it gives kStore.
const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSCombobox, "options", 7),
    TOVIK_PROPERTY(JSCombobox, "param", 8),
    TOVIK_PROPERTY(JSCombobox, "value", 12),
    TOVIK_PROPERTY(JSCombobox, "defaultIndex", 14),
    TOVIK_PROPERTY(JSCombobox, "visible", 3),
    TOVIK_PROPERTY(JSCombobox, "disable", 4),
    JS_PS_END,
};

// The name is copied because it refers to the wrapper's own field: a listener that sets a new
// listener or clears them would otherwise change the string during the call. Only the first extra
// value is passed, and an empty name calls nothing.
void call(const std::string& name, JSCombobox* self, std::initializer_list<scripthost::ScriptValue> more) {
    if (!self || name.empty()) return;
    const std::string copy = name;
    if (more.size() == 0)
        CallListener(copy, {ObjectValue(self)});
    else
        CallListener(copy, {ObjectValue(self), *more.begin()});
}

}  // namespace

const ScriptClass JSCombobox::kClass = {"Combobox", &kJSClass, kMethods, kProperties, kListCombobox};

bool JSCombobox::Read(JSContext* cx, JSCombobox* self, int id, JS::MutableHandleValue value) {
    CControlCombobox* box = boxOf(self);
    if (!box) return false;
    if (id == 8) {
        value.setString(jsengine::NarrowToString(cx, box->param));
        return true;
    }
    // Only param, visible and disable are read here; "value" and "defaultIndex" return false.
    return (id == 3 || id == 4) && ReadLook(box, id, value);
}

Written JSCombobox::Write(JSContext* cx, JSCombobox* self, int id, JS::HandleValue value) {
    CControlCombobox* box = boxOf(self);
    if (!box) return Written::kStore;
    switch (id) {
        case 8:
            box->param = jsengine::ValueToNarrow(cx, value, kParamBytes);
            break;
        case 12:
            // The list definition may hold up to 262143 bytes; this case and defaultIndex return
            // before update().
            box->SetListDefinition(jsengine::ValueToNarrow(cx, value, kValueListBytes));
            return Written::kHandledAndKept;
        case 14:
            // A new default entry takes effect when the list is shown next.
            box->SetDefaultIndex(jsengine::ValueToNarrow(cx, value, kDefaultIndexBytes));
            return Written::kHandledAndKept;
        case 3:
        case 4:
            WriteLook(cx, box, id, value);
            break;
        default:
            return Written::kStore;
    }
    // Only param and look changes reach update().
    box->update();
    return Written::kHandled;
}

void ComboFocusChanged(CControlCombobox* box, bool gained) {
    auto* self = dynamic_cast<JSCombobox*>(jscontrolpool::Bound(box));
    // Nothing happens when no wrapper is bound or the bound one is not a combo box wrapper; gained
    // goes to the listener as its second argument.
    if (self) call(self->focusChange, self, {scripthost::ScriptValue::Bool(gained)});
}

void ComboItemSelected(CControlCombobox* box) {
    auto* self = dynamic_cast<JSCombobox*>(jscontrolpool::Bound(box));
    if (self) call(self->itemSelected, self, {});
}

void ComboEditFinished(CControlCombobox* box) {
    auto* self = dynamic_cast<JSCombobox*>(jscontrolpool::Bound(box));
    if (self) call(self->editFinished, self, {});
}

}  // namespace jsclasses
