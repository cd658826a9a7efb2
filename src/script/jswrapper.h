#pragma once
// The native side of a control's script object: a wrapper bound to one control at a time, kept in
// the control pool between bindings. Each class ("Button", "Input", ...) names its wrapper type,
// its methods and its properties; a property's read and write go to the class's hooks with the
// property's id, and an id that the hooks leave alone keeps what the script stored in it.
// Window thread only; seen by the script classes, never outside the script host.

#include <js/PropertySpec.h>
#include <jsapi.h>

#include <initializer_list>
#include <string>

#include "script/scripthost.h"

class CControl;

namespace jsclasses {

// The lists of the control pool, one per wrapper type.
enum PoolList : int {
    kListText,
    kListButton,
    kListInput,
    kListHint,
    kListMenu,
    kListMenuItem,
    kListRadio,
    kListOption,
    kListCheckbox,
    kListCombobox,
    kListCount
};

// Reserved slots of a script object: the wrapper, then one stored value per property id.
constexpr int kWrapperSlot = 0;
constexpr int kPropertyIds = 20;
constexpr int kSlotCount = 1 + kPropertyIds;

struct ScriptClass {
    const char* name;
    const JSClass* jsClass;
    const JSFunctionSpec* methods;
    const JSPropertySpec* properties;
    PoolList list;
};

class JSWrapper {
  public:
    explicit JSWrapper(const ScriptClass& cls) : scriptClass(cls) {}
    virtual ~JSWrapper() = default;
    JSWrapper(const JSWrapper&) = delete;
    JSWrapper& operator=(const JSWrapper&) = delete;

    // Listener names go with the binding: a wrapper bound again starts with none.
    virtual void ClearListeners() {}

    const ScriptClass& scriptClass;
    CControl* control = nullptr;
    // Made on first request in the engine's realm (every page realm shares its compartment), kept
    // while the control stays bound and traced by the pool; the next binding makes a new one.
    JS::Heap<JSObject*> object;
};

// The script object of a wrapper, made on the first request; null when the engine is not running.
JSObject* ObjectOf(JSContext* cx, JSWrapper* wrapper);
// The same as a value for a listener's arguments (undefined without an object).
scripthost::ScriptValue ObjectValue(JSWrapper* wrapper);
// The wrapper behind a script object of the class, or null.
JSWrapper* WrapperOf(JSObject* object, const JSClass* cls);
// Clears what scripts stored in the object's property slots.
void ClearStored(JSObject* object);
// Whether the object is of the class; the value a script stored in property `id`, and storing it.
bool IsOf(JSObject* object, const JSClass* cls);
JS::Value Stored(JSObject* object, int id);
void Store(JSObject* object, int id, const JS::Value& value);

// The wrapper that `this` of a native call is, when it is of W's class.
template <class W>
W* ThisWrapper(const JS::CallArgs& args) {
    if (!args.thisv().isObject()) return nullptr;
    return static_cast<W*>(WrapperOf(&args.thisv().toObject(), W::kClass.jsClass));
}

// What a class's write hook did with a value.
enum class Written {
    kStore,           // not handled: the script's value is kept in the slot
    kHandled,         // handled by the control
    kHandledAndKept,  // handled, and reads give the written value back
};

// Property natives: W::Read (cx, wrapper, id, value) true when it gave the value; W::Write (cx,
// wrapper, id, value). Neither is called without a bound control.
template <class W, int Id>
bool GetProperty(JSContext* cx, unsigned argc, JS::Value* vp) {
    static_assert(Id >= 0 && Id < kPropertyIds, "property id out of range");
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!args.thisv().isObject()) return true;
    JS::RootedObject self(cx, &args.thisv().toObject());
    W* wrapper = static_cast<W*>(WrapperOf(self, W::kClass.jsClass));
    if (wrapper && wrapper->control && W::Read(cx, wrapper, Id, args.rval())) return true;
    if (IsOf(self, W::kClass.jsClass)) args.rval().set(Stored(self, Id));
    return true;
}

template <class W, int Id>
bool SetProperty(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.thisv().isObject()) return true;
    JS::RootedObject self(cx, &args.thisv().toObject());
    if (!IsOf(self, W::kClass.jsClass)) return true;
    W* wrapper = static_cast<W*>(WrapperOf(self, W::kClass.jsClass));
    JS::RootedValue value(cx, args.get(0));
    Written written = Written::kStore;
    if (wrapper && wrapper->control) written = W::Write(cx, wrapper, Id, value);
    if (written != Written::kHandled) Store(self, Id, value);
    args.rval().setUndefined();
    return true;
}

#define TOVIK_PROPERTY(W, name, id) \
    JS_PSGS(name, (jsclasses::GetProperty<W, id>), (jsclasses::SetProperty<W, id>), JSPROP_ENUMERATE)

// Stores a listener name given as the first argument (any other value clears it).
bool StoreListener(JSContext* cx, const JS::CallArgs& args, std::string* name);

// Calls the global function `name` of the current page with `args`, sent (it has finished when
// this returns). False when there is no name or the call could not be queued. Object arguments
// are wrappers' objects (held by the pool); texts are given as `texts` and appended after them.
bool CallListener(const std::string& name, std::initializer_list<scripthost::ScriptValue> args,
                  std::initializer_list<std::string> texts = {}, scripthost::ScriptValue* result = nullptr);

// Colour, visibility and disabled state of a property record, as buttons, texts, inputs and combo
// boxes share them (ids 1 bgcolor, 2 fgcolor, 3 visible, 4 disable). Read is false for other ids;
// Write is false for other ids and leaves the record alone for a value of the wrong type.
bool ReadLook(CControl* control, int id, JS::MutableHandleValue value);
bool WriteLook(JSContext* cx, CControl* control, int id, JS::HandleValue value);

// A result of a method that ends neither the script nor the call.
inline bool Return(const JS::CallArgs& args, JS::Value value) {
    args.rval().set(value);
    return true;
}

}  // namespace jsclasses
