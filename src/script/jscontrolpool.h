#pragma once
// The control pool: a fixed number of script wrappers per control kind, made when the engine
// starts. A lookup binds a free wrapper to a control (or finds the one already bound); when the
// control factory releases the control, its wrapper is unbound, loses its listener names and goes
// back to its list. Window thread; only the script host and its classes see it.

#include <jsapi.h>

#include <vector>

#include "script/jswrapper.h"

class CControl;
class CTovikPage;

namespace jscontrolpool {

// Makes the wrappers (and ends any earlier pool); the factory's releases come here from now on.
void Fill();
// Unbinds and deletes every wrapper; the factory's releases no longer come here.
void Destroy();
bool Filled();
// Makes the class prototypes on the engine global ("Button", "Input", ...); page realms see them
// through their prototype.
bool Install(JSContext* cx, JS::HandleObject global, bool engineGlobal);
// Traces the prototypes and every wrapper's object (the host's root tracer calls it).
void Trace(JSTracer* trc);

// The wrapper of `control`: the bound one, else a free one of its kind is bound; null when the
// kind has no script class or its list is empty (a check box then gets a new wrapper).
jsclasses::JSWrapper* Acquire(CControl* control);
// The wrapper bound to `control`, or null (nothing is bound).
jsclasses::JSWrapper* Bound(const CControl* control);
// Unbinds the control's wrapper and gives it back to its list.
void Release(CControl* control);

// The list of a control kind; false for a kind without a script class.
bool listOfKind(int kind, jsclasses::PoolList* list);
// Free wrappers of a list (tests and diagnostics).
int FreeCount(jsclasses::PoolList list);
// Takes a wrapper out of a list (menus take their items), or null when it is empty.
jsclasses::JSWrapper* Take(jsclasses::PoolList list);
// Puts a wrapper taken with Take back.
void GiveBack(jsclasses::JSWrapper* wrapper);

// The script object of the control's wrapper (acquired when needed); a radio button's option
// object is made with it. Null when the control has no script class or no wrapper is free.
JSObject* ScriptObject(JSContext* cx, CControl* control);

}  // namespace jscontrolpool

namespace jscontrolpool {
// The prototype of a list's class on the engine global, or null before Install.
JSObject* Prototype(jsclasses::PoolList list);
}  // namespace jscontrolpool
