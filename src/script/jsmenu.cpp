/*
 * Gives a menu control a script object. getItemByIndex hands out one of the wrapper's preset Item
 * objects after pointing it at this menu and an index. setOnClickListener stores a listener name,
 * and count reports the clamped entry count. A click reaches OfferMenuClick, which finds the
 * wrapper bound to the control and calls the stored listener. Item objects are reused: each call
 * rebinds the same object for that slot.
 */
#include "script/jsmenu.h"

#include "controls/controlmenu.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jsmenuitem.h"

namespace jsclasses {

namespace {

CControlMenu* menuOf(JSMenu* self) {
    return self && self->control ? dynamic_cast<CControlMenu*>(self->control) : nullptr;
}

// Clamps the entry count to 0..kItems, so an entryCount of 25 reports 20 and -1 reports 0. This
// keeps getItemByIndex inside items.
int countOf(const CControlMenu* menu) {
    return menu->entryCount < 0 ? 0 : std::min(menu->entryCount, JSMenu::kItems);
}

bool getItemByIndex(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSMenu* self = ThisWrapper<JSMenu>(args);
    CControlMenu* menu = menuOf(self);
    if (!menu || !args.get(0).isNumber()) return Return(args, JS::UndefinedValue());
    const double index = args[0].toNumber();
    // The negated test also turns away NaN. With three entries, a fractional index such as 2.7
    // passes and is truncated to slot 2.
    if (!(index >= 0 && index < countOf(menu))) return Return(args, JS::UndefinedValue());
    JSMenuItem* item = self->items[static_cast<std::size_t>(index)];
    if (!item) return Return(args, JS::UndefinedValue());
    item->control = menu;
    item->index = static_cast<int>(index);
    JSObject* object = ObjectOf(cx, item);
    return Return(args, object ? JS::ObjectValue(*object) : JS::UndefinedValue());
}

bool setOnClickListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSMenu* self = ThisWrapper<JSMenu>(args);
    if (!self) return Return(args, JS::UndefinedValue());
    return StoreListener(cx, args, &self->click);
}

const JSClass kJSClass = {"Menu", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr, nullptr};

const JSFunctionSpec kMethods[] = {
    JS_FN("getItemByIndex", getItemByIndex, 1, JSPROP_ENUMERATE),
    JS_FN("setOnClickListener", setOnClickListener, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSPropertySpec kProperties[] = {TOVIK_PROPERTY(JSMenu, "count", 1), JS_PS_END};

}  // namespace

const ScriptClass JSMenu::kClass = {"Menu", &kJSClass, kMethods, kProperties, kListMenu};

bool JSMenu::Read(JSContext*, JSMenu* self, int id, JS::MutableHandleValue value) {
    CControlMenu* menu = menuOf(self);
    if (!menu || id != 1) return false;
    value.setInt32(countOf(menu));
    return true;
}

// A write to count is reported handled but changes nothing, which keeps it read-only. Every other
// id returns kStore.
Written JSMenu::Write(JSContext*, JSMenu*, int id, JS::HandleValue) {
    return id == 1 ? Written::kHandled : Written::kStore;
}

bool OfferMenuClick(CControl* menu, int index) {
    auto* self = dynamic_cast<JSMenu*>(jscontrolpool::Bound(menu));
    if (!self || self->click.empty()) return false;
    // The name is copied first, so the call's string cannot change if the listener resets click.
    const std::string name = self->click;
    return CallListener(name, {ObjectValue(self), scripthost::ScriptValue::Int(index)});
}

}  // namespace jsclasses
