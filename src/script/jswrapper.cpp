/*
 * Gives each control wrapper a script object that is made on first request, and stores
 * per-property values in that object's reserved slots. ObjectOf makes the object once in the
 * engine global's realm, puts the wrapper pointer in slot 0 and caches the object on the wrapper;
 * WrapperOf reads that pointer back after a class check. Slots 1 through kPropertyIds hold what
 * scripts stored for each property id. CallListener holds its arguments in a traced HeldValues set
 * and queues a call by name. ReadLook and WriteLook map ids 1 to 4 onto the control's property
 * record and honour the colour-swap flag.
 */
#include "script/jswrapper.h"

#include <js/Object.h>

#include "page/control.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jsrequest.h"

namespace jsclasses {

JSObject* ObjectOf(JSContext* cx, JSWrapper* wrapper) {
    if (!cx || !wrapper) return nullptr;
    // A wrapper keeps one object per binding, so later calls return the cached object without
    // touching the engine.
    if (wrapper->object) return wrapper->object;
    JS::RootedObject global(cx, jsengine::EngineGlobal());
    if (!global) return nullptr;
    JSAutoRealm ar(cx, global);
    // The prototype is the one the pool keeps for this class's list, so wrappers of one class
    // share it.
    JS::RootedObject proto(cx, jscontrolpool::Prototype(wrapper->scriptClass.list));
    JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, wrapper->scriptClass.jsClass, proto));
    if (!object) {
        jsengine::ReportPending(cx);
        return nullptr;
    }
    // Slot 0 is what WrapperOf reads back, and only after its class check, so another class's
    // object is never read as a wrapper.
    JS::SetReservedSlot(object, kWrapperSlot, JS::PrivateValue(wrapper));
    wrapper->object = object;
    return object;
}

scripthost::ScriptValue ObjectValue(JSWrapper* wrapper) {
    JSObject* object = ObjectOf(jsengine::Context(), wrapper);
    return object ? jsengine::ToScriptValue(JS::ObjectValue(*object)) : scripthost::ScriptValue();
}

JSWrapper* WrapperOf(JSObject* object, const JSClass* cls) {
    if (!object || JS::GetClass(object) != cls) return nullptr;
    return JS::GetMaybePtrFromReservedSlot<JSWrapper>(object, kWrapperSlot);
}

void ClearStored(JSObject* object) {
    if (!object) return;
    // Starts at 1 so the wrapper pointer in slot 0 survives; slots 1 to 20 become undefined.
    for (int i = 1; i < kSlotCount; ++i) JS::SetReservedSlot(object, i, JS::UndefinedValue());
}

bool IsOf(JSObject* object, const JSClass* cls) {
    return object && JS::GetClass(object) == cls;
}

JS::Value Stored(JSObject* object, int id) {
    // Property id n lives in slot n + 1; ids outside 0 to 19 read as undefined, and Store ignores
    // them.
    return id >= 0 && id < kPropertyIds ? JS::GetReservedSlot(object, 1 + id) : JS::UndefinedValue();
}

void Store(JSObject* object, int id, const JS::Value& value) {
    if (id >= 0 && id < kPropertyIds) JS::SetReservedSlot(object, 1 + id, value);
}

bool StoreListener(JSContext* cx, const JS::CallArgs& args, std::string* name) {
    name->clear();
    if (args.length() > 0 && args[0].isString()) *name = jsengine::ValueToUtf8(cx, args[0]);
    args.rval().setUndefined();
    return true;
}

bool CallListener(const std::string& name, std::initializer_list<scripthost::ScriptValue> args,
                  std::initializer_list<std::string> texts, scripthost::ScriptValue* result) {
    if (name.empty() || !scripthost::Running()) return false;
    // The held set is traced as a root, so values and strings made here survive collections while
    // the call is queued. One value over capacity fails the whole call.
    scripthost::HeldValues held;
    for (const scripthost::ScriptValue& value : args)
        if (!held.Add(value)) return false;
    for (const std::string& text : texts)
        if (!held.AddString(text)) return false;
    return JSRequest_QueueCall(name.c_str(), held.Count(), held.Data(), false, result, nullptr, nullptr, 0) ==
           0;
}

bool ReadLook(CControl* control, int id, JS::MutableHandleValue value) {
    ControlProps* props = control->props;
    if (!props) return false;
    const bool swapped = (props->flags & ControlProps::kFlagSwapColours) != 0;
    switch (id) {
        case 1:  // the colour the control fills with
            // With the swap flag set, the fill colour reads foreColor and the text colour reads
            // backColor; WriteLook mirrors this.
            value.set(jsengine::ColourToValue(swapped ? props->foreColor : props->backColor));
            return true;
        case 2:
            value.set(jsengine::ColourToValue(swapped ? props->backColor : props->foreColor));
            return true;
        case 3:
            // hidden holds 1 for hidden, so any other value reads as visible.
            value.setBoolean(props->hidden != 1);
            return true;
        case 4:
            value.setBoolean(props->disabled == 1);
            return true;
        default:
            return false;
    }
}

bool WriteLook(JSContext* cx, CControl* control, int id, JS::HandleValue value) {
    ControlProps* props = control->props;
    if (!props || id < 1 || id > 4) return false;
    const bool swapped = (props->flags & ControlProps::kFlagSwapColours) != 0;
    if (id == 1 || id == 2) {
        // Something that is no colour leaves the colour as it was.
        const std::uint32_t colour = jsengine::ColourFromValue(cx, value);
        if (colour == scripthost::kNoColour) return true;
        // fill != swapped picks the field: id 1 unswapped and id 2 swapped write backColor, and
        // the other two cases write foreColor.
        const bool fill = id == 1;
        (fill != swapped ? props->backColor : props->foreColor) = colour;
    } else if (value.isBoolean()) {
        if (id == 3)
            props->hidden = value.toBoolean() ? 0 : 1;
        else
            props->disabled = value.toBoolean() ? 1 : 0;
    }
    // Ids 1 to 4 report handled even when a non-boolean value left visibility or the disabled
    // state unchanged.
    return true;
}

}  // namespace jsclasses
