/*
 * Lets scripts read and change a text control through a Text object. value maps to the control's
 * displayed text, and the colour and visibility properties go through the look helpers. When the
 * object is not bound to a text control, reads fail and writes return kStore.
 */
#include "script/jstext.h"

#include "controls/controltext.h"
#include "script/jsengine.h"

namespace jsclasses {

namespace {

// The dynamic_cast makes a control of another type count as unbound.
CControlText* textOf(JSText* self) {
    return self && self->control ? dynamic_cast<CControlText*>(self->control) : nullptr;
}

const JSClass kJSClass = {"Text", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr, nullptr};

const JSFunctionSpec kMethods[] = {JS_FS_END};

const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSText, "value", 0),
    TOVIK_PROPERTY(JSText, "fgcolor", 2),
    TOVIK_PROPERTY(JSText, "bgcolor", 1),
    TOVIK_PROPERTY(JSText, "visible", 3),
    JS_PS_END,
};

}  // namespace

const ScriptClass JSText::kClass = {"Text", &kJSClass, kMethods, kProperties, kListText};

bool JSText::Read(JSContext* cx, JSText* self, int id, JS::MutableHandleValue value) {
    CControlText* text = textOf(self);
    if (!text) return false;
    if (id == 0) {
        value.setString(jsengine::WideToString(cx, text->displayText.toStdU16String()));
        return true;
    }
    // Id 4 is refused on read as on write.
    return id != 4 && ReadLook(text, id, value);
}

Written JSText::Write(JSContext* cx, JSText* self, int id, JS::HandleValue value) {
    CControlText* text = textOf(self);
    if (!text) return Written::kStore;
    if (id == 0) {
        // Narrowed and cut to CControlText::kDisplayChars before SetText; a handled write ends
        // with a refresh.
        const std::string narrow = jsengine::ValueToNarrow(cx, value, CControlText::kDisplayChars);
        text->SetText(narrow.c_str(), static_cast<long>(narrow.size()));
    } else if (id == 4 || !WriteLook(cx, text, id, value)) {
        return Written::kStore;
    }
    text->Refresh();
    return Written::kHandled;
}

}  // namespace jsclasses
