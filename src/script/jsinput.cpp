/*
 * Binds the "Input" script class to an input control. Its natives store listener names in the
 * wrapper's listeners array and report the code type. Read and Write map numbered property ids
 * onto CControlInput. Every applied write ends with RefreshInput, and a visible write may also
 * show the input again.
 */
#include "script/jsinput.h"

#include "controls/controlinput.h"
#include "script/jsengine.h"

namespace jsclasses {

namespace {

CControlInput* inputOf(JSInput* self) {
    return self && self->control ? dynamic_cast<CControlInput*>(self->control) : nullptr;
}

// The listener slot is chosen by index at compile time; a call without a wrapper returns undefined
// and stores nothing.
template <int Index>
bool setListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSInput* self = ThisWrapper<JSInput>(args);
    if (!self) return Return(args, JS::UndefinedValue());
    return StoreListener(cx, args, &self->listeners[Index]);
}

bool getCodeType(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CControlInput* input = inputOf(ThisWrapper<JSInput>(args));
    return Return(args, input ? JS::Int32Value(input->codeType) : JS::UndefinedValue());
}

const JSClass kJSClass = {"Input", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr,
                          nullptr};

const JSFunctionSpec kMethods[] = {
    JS_FN("setOnScanListener", setListener<JSInput::kScan>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnEditListener", setListener<JSInput::kEdit>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnFocusChangeListener", setListener<JSInput::kFocusChange>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnFocusListener", setListener<JSInput::kFocus>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnBlurListener", setListener<JSInput::kBlur>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnEnterListener", setListener<JSInput::kEnter>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnVerifyListener", setListener<JSInput::kVerify>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnScanBeforeValidateListener", setListener<JSInput::kScanBeforeValidate>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnEditFinishedListener", setListener<JSInput::kEditFinished>, 1, JSPROP_ENUMERATE),
    JS_FN("getCodeType", getCodeType, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Ids 1, 2, 3, 4 and 6 (the colours, visible, disable and focus) are not cased in Read or Write;
// they go to ReadLook and WriteLook.
const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSInput, "value", 0),   TOVIK_PROPERTY(JSInput, "fgcolor", 2),
    TOVIK_PROPERTY(JSInput, "bgcolor", 1), TOVIK_PROPERTY(JSInput, "visible", 3),
    TOVIK_PROPERTY(JSInput, "disable", 4), TOVIK_PROPERTY(JSInput, "focus", 6),
    TOVIK_PROPERTY(JSInput, "width", 5),   TOVIK_PROPERTY(JSInput, "property", 13),
    TOVIK_PROPERTY(JSInput, "param", 8),   JS_PS_END,
};

}  // namespace

const ScriptClass JSInput::kClass = {"Input", &kJSClass, kMethods, kProperties, kListInput};

bool JSInput::Read(JSContext* cx, JSInput* self, int id, JS::MutableHandleValue value) {
    CControlInput* input = inputOf(self);
    if (!input) return false;
    switch (id) {
        case 0:
            // The value is the current edit text, converted from the code page.
            value.setString(jsengine::NarrowToString(cx, input->EditText()));
            return true;
        case 5:
            value.setInt32(input->record.widthCells);
            return true;
        case 13:
            value.setInt32(input->inputType);
            return true;
        case 8:
            value.setString(jsengine::NarrowToString(cx, input->param));
            return true;
        default:
            return ReadLook(input, id, value);
    }
}

Written JSInput::Write(JSContext* cx, JSInput* self, int id, JS::HandleValue value) {
    CControlInput* input = inputOf(self);
    if (!input) return Written::kStore;
    switch (id) {
        case 0:
            input->SetEditText(jsengine::ValueToNarrow(cx, value, CControlInput::kValueBytes));
            // The flag is cleared before Validate runs, so it is true afterwards only when
            // Validate accepts the new text.
            input->validated = false;
            input->validated = input->Validate(false) == CControlInput::kAccepted;
            break;
        case 5:
            // A non-number width returns without RefreshInput.
            if (!value.isNumber()) return Written::kHandled;
            // A fractional width is cut, so 12.7 becomes 12 cells; Relayout then applies it.
            input->record.widthCells = static_cast<std::uint16_t>(value.toNumber());
            input->Relayout();
            break;
        case 13:
            // A number sets the readable symbologies alone; a text sets them with the scan parameter.
            if (value.isNumber()) {
                input->symbologyMask = static_cast<int>(value.toNumber());
            } else if (value.isString()) {
                input->SetScanSettings(jsengine::ValueToNarrow(cx, value, 256));
            }
            // A value that is neither a number nor a text changes nothing, but RefreshInput still
            // runs.
            break;
        case 8:
            // Writing param is not applied to the control; only Read takes param from it.
            return Written::kStore;
        default:
            // When WriteLook does not take the id, the function returns kStore and skips the
            // refresh.
            if (!WriteLook(cx, input, id, value)) return Written::kStore;
            break;
    }
    input->RefreshInput();
    // The input is shown again only after a visible write, when its record is not marked hidden
    // (1) and it belongs to the current page.
    if (id == 3 && input->record.hidden != 1 && input->page && input->page == ControlPage::Current())
        input->show();
    return Written::kHandled;
}

}  // namespace jsclasses
