/*
 * Exposes a radio button's key and caption as read-only Option properties. Each read resolves the
 * radio again through the wrapper's control.
 */
#include "script/jsoption.h"

#include "controls/controlradio.h"
#include "script/jsengine.h"

namespace jsclasses {

namespace {

const JSClass kJSClass = {"Option", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr,
                          nullptr};

const JSFunctionSpec kMethods[] = {JS_FS_END};

const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSOption, "key", 17),
    TOVIK_PROPERTY(JSOption, "value", 18),
    JS_PS_END,
};

}  // namespace

const ScriptClass JSOption::kClass = {"Option", &kJSClass, kMethods, kProperties, kListOption};

bool JSOption::Read(JSContext* cx, JSOption* self, int id, JS::MutableHandleValue value) {
    // Without a bound radio control, or for an unknown id, Read returns false and sets no value.
    auto* radio = self && self->control ? dynamic_cast<CControlRadio*>(self->control) : nullptr;
    if (!radio) return false;
    if (id == 17) {
        value.setString(jsengine::NarrowToString(cx, radio->key));
        return true;
    }
    if (id == 18) {
        value.setString(jsengine::WideToString(cx, radio->caption.toStdU16String()));
        return true;
    }
    return false;
}

}  // namespace jsclasses
