#pragma once
// The engine-wide "page" object that page scripts reach the page through. Only what the request
// table serves is here so far: requestUrl. Further methods join kPageMethods.

#include <jsapi.h>

namespace jspageobject {

// Defines "page" on the engine global (page realms see it through their prototype).
bool Install(JSContext* cx, JS::HandleObject global, bool engineGlobal);

}  // namespace jspageobject
