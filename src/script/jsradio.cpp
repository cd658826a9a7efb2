/*
 * Gives radio buttons a script object with listener setters, display properties and a lookup of
 * options by key. Listener names are stored on each wrapper. setOnCheckedChangeListener copies its
 * name onto the wrappers already bound to radios of the same group. RadioChosen later calls the
 * name stored on the chosen radio's wrapper, passing that wrapper and its Option object.
 */
#include "script/jsradio.h"

#include "controls/controlradio.h"
#include "page/tovikpage.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jsoption.h"

namespace jsclasses {

namespace {

CControlRadio* radioOf(JSRadio* self) {
    return self && self->control ? dynamic_cast<CControlRadio*>(self->control) : nullptr;
}

// One function serves scan, edit and focus-change listeners. The member pointer chosen in kMethods
// picks which string field StoreListener fills.
template <std::string JSRadio::*Name>
bool setListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSRadio* self = ThisWrapper<JSRadio>(args);
    if (!self) return Return(args, JS::UndefinedValue());
    return StoreListener(cx, args, &(self->*Name));
}

// setOnCheckedChangeListener(name): every radio button of the group that a script has looked up.
bool setOnCheckedChangeListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSRadio* self = ThisWrapper<JSRadio>(args);
    CControlRadio* radio = radioOf(self);
    std::string name;
    // The name is read before self is checked, and StoreListener's result is not used. The call
    // therefore always returns true, even without a wrapper or a control.
    StoreListener(cx, args, &name);
    if (!self) return true;
    self->checkedChange = name;
    auto* page = radio ? dynamic_cast<CTovikPage*>(radio->page) : nullptr;
    if (!page) return true;
    for (CControl* other : page->radios) {
        // Each radio's GroupName() is compared with this radio's groupName. Radios that have no
        // wrapper yet are skipped and get no listener.
        if (other->GroupName() != radio->groupName) continue;
        if (auto* wrapper = dynamic_cast<JSRadio*>(jscontrolpool::Bound(other)))
            wrapper->checkedChange = name;
    }
    return true;
}

bool getOptionByKey(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CControlRadio* radio = radioOf(ThisWrapper<JSRadio>(args));
    auto* page = radio ? dynamic_cast<CTovikPage*>(radio->page) : nullptr;
    if (!page || !args.get(0).isString()) return Return(args, JS::UndefinedValue());
    const std::string key = jsengine::ValueToNarrow(cx, args[0], jsengine::kScratchUnits);
    for (CControl* other : page->radios) {
        if (other->Key() != key) continue;
        // Acquire binds a wrapper when the radio has none. Only the first radio with the key is
        // tried, so a missing wrapper or option gives undefined rather than a later match.
        auto* wrapper = dynamic_cast<JSRadio*>(jscontrolpool::Acquire(other));
        if (!wrapper || !wrapper->option) break;
        if (JSObject* object = ObjectOf(cx, wrapper->option)) return Return(args, JS::ObjectValue(*object));
        break;
    }
    return Return(args, JS::UndefinedValue());
}

const JSClass kJSClass = {"Radio", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr,
                          nullptr};

const JSFunctionSpec kMethods[] = {
    JS_FN("setOnScanListener", setListener<&JSRadio::scan>, 1, JSPROP_ENUMERATE),
    JS_FN("setEditListener", setListener<&JSRadio::edit>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnFocusChangeListener", setListener<&JSRadio::focusChange>, 1, JSPROP_ENUMERATE),
    JS_FN("setOnCheckedChangeListener", setOnCheckedChangeListener, 1, JSPROP_ENUMERATE),
    JS_FN("getOptionByKey", getOptionByKey, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// fgColor uses id 2 and bgColor uses id 1, so the ids do not follow the listed order.
const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSRadio, "text", 0),
    TOVIK_PROPERTY(JSRadio, "fgColor", 2),
    TOVIK_PROPERTY(JSRadio, "bgColor", 1),
    TOVIK_PROPERTY(JSRadio, "visible", 3),
    TOVIK_PROPERTY(JSRadio, "disable", 4),
    TOVIK_PROPERTY(JSRadio, "width", 5),
    JS_PS_END,
};

}  // namespace

const ScriptClass JSRadio::kClass = {"Radio", &kJSClass, kMethods, kProperties, kListRadio};

void RadioChosen(CControlRadio* radio) {
    auto* self = dynamic_cast<JSRadio*>(jscontrolpool::Bound(radio));
    // Nothing happens unless the radio already has a wrapper with a checked-change name. The name
    // is copied before CallListener.
    if (!self || self->checkedChange.empty()) return;
    const std::string name = self->checkedChange;
    CallListener(name, {ObjectValue(self), ObjectValue(self->option)});
}

}  // namespace jsclasses
