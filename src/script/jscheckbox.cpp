/*
 * Binds checkbox controls to the script engine as the "Checkbox" class, exposing the caption, key
 * and checked state. The caption and checked state are writable. A script can store a
 * checked-change listener or look up another box on the same page by key. CheckedChanged is the
 * notification entry: it scans the page's checkBoxes for the first one whose script object holds a
 * listener, then calls that listener once.
 */
#include "script/jscheckbox.h"

#include "controls/controlcheckbox.h"
#include "page/tovikpage.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"

namespace jsclasses {

namespace {

// Write passes kCaptionChars + 1 as the limit for a new caption.
constexpr std::size_t kCaptionChars = 100;

CControlCheckbox* boxOf(JSCheckbox* self) {
    return self && self->control ? dynamic_cast<CControlCheckbox*>(self->control) : nullptr;
}

// Returns undefined when `this` is not a Checkbox wrapper; otherwise StoreListener records the
// listener in checkedChange, which CheckedChanged reads.
bool setOnCheckedChangeListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSCheckbox* self = ThisWrapper<JSCheckbox>(args);
    if (!self) return Return(args, JS::UndefinedValue());
    return StoreListener(cx, args, &self->checkedChange);
}

// getOptionByKey(key): the box of the same page with that key, when a script has looked it up.
bool getOptionByKey(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CControlCheckbox* box = boxOf(ThisWrapper<JSCheckbox>(args));
    auto* page = box ? dynamic_cast<CTovikPage*>(box->page) : nullptr;
    // The result is 0 when `this` has no checkbox, its page is not a CTovikPage, or the key is not
    // a string.
    if (!page || !args.get(0).isString()) return Return(args, JS::Int32Value(0));
    const std::string key = jsengine::ValueToNarrow(cx, args[0], jsengine::kScratchUnits);
    // Only boxes that already have a wrapper (Bound) can match. The first such box with the key
    // wins; a matching box without a wrapper is skipped, and the result may fall through to 0.
    for (CControl* other : page->checkBoxes) {
        if (other->Key() != key) continue;
        if (JSWrapper* wrapper = jscontrolpool::Bound(other))
            if (JSObject* object = ObjectOf(cx, wrapper)) return Return(args, JS::ObjectValue(*object));
    }
    return Return(args, JS::Int32Value(0));
}

const JSClass kJSClass = {"Checkbox", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr,
                          nullptr};

const JSFunctionSpec kMethods[] = {
    JS_FN("setOnCheckedChangeListener", setOnCheckedChangeListener, 1, JSPROP_ENUMERATE),
    JS_FN("getOptionByKey", getOptionByKey, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// "options" (7) and "disable" (4) make Read return false, and "key", "options" and "disable" make
// Write return kStore, because only ids 0, 15 and 16 are handled.
const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSCheckbox, "value", 0),   TOVIK_PROPERTY(JSCheckbox, "key", 15),
    TOVIK_PROPERTY(JSCheckbox, "check", 16),  TOVIK_PROPERTY(JSCheckbox, "options", 7),
    TOVIK_PROPERTY(JSCheckbox, "disable", 4), JS_PS_END,
};

}  // namespace

const ScriptClass JSCheckbox::kClass = {"Checkbox", &kJSClass, kMethods, kProperties, kListCheckbox};

bool JSCheckbox::Read(JSContext* cx, JSCheckbox* self, int id, JS::MutableHandleValue value) {
    CControlCheckbox* box = boxOf(self);
    if (!box) return false;
    switch (id) {
        case 0:
            value.setString(jsengine::WideToString(cx, box->caption.toStdU16String()));
            return true;
        case 15:
            value.setString(jsengine::NarrowToString(cx, box->key));
            return true;
        case 16:
            value.setBoolean(box->Checked());
            return true;
        default:
            return false;
    }
}

Written JSCheckbox::Write(JSContext* cx, JSCheckbox* self, int id, JS::HandleValue value) {
    CControlCheckbox* box = boxOf(self);
    if (!box) return Written::kStore;
    switch (id) {
        case 0: {
            const std::u16string text = jsengine::ValueToWide(cx, value, kCaptionChars + 1);
            box->caption = QString::fromStdU16String(text);
            break;
        }
        // A non-boolean value leaves the state unchanged but still counts as handled and triggers
        // update().
        case 16:
            if (value.isBoolean()) box->SetChecked(value.toBoolean());
            break;
        default:
            return Written::kStore;
    }
    box->update();
    return Written::kHandled;
}

// Only the first listener-holding box on the page is called. For example, with boxes A (no
// listener), B ("onB") and C ("onC"), toggling C on calls onB(C, B, true) and never onC. Acquire
// supplies the changed box's wrapper, and the listener name is copied before the call.
void CheckedChanged(CControlCheckbox* box, bool checked) {
    auto* page = box ? dynamic_cast<CTovikPage*>(box->page) : nullptr;
    if (!page) return;
    for (CControl* holder : page->checkBoxes) {
        auto* owner = dynamic_cast<JSCheckbox*>(jscontrolpool::Bound(holder));
        if (!owner || owner->checkedChange.empty()) continue;
        JSWrapper* changed = jscontrolpool::Acquire(box);
        const std::string name = owner->checkedChange;
        CallListener(name,
                     {ObjectValue(changed), ObjectValue(owner), scripthost::ScriptValue::Bool(checked)});
        return;
    }
}

}  // namespace jsclasses
