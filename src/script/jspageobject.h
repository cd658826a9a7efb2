#pragma once
// The engine-wide "page" object that page scripts reach the page through: lookups of the page's
// controls by name or attribute, messages, navigation, focus, session values and settings.

#include <jsapi.h>

namespace jspageobject {

// Defines "page" on the engine global (page realms see it through their prototype).
bool Install(JSContext* cx, JS::HandleObject global, bool engineGlobal);
// Lets go of what the page object made (the setting control of setConfig); at engine stop.
void Release();

}  // namespace jspageobject
