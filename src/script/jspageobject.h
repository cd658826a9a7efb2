#pragma once
// The "page" object that page scripts reach the page through: lookups of the page's
// controls by name or attribute, messages, navigation, focus, session values and settings.

#include <jsapi.h>

namespace jspageobject {

// Defines "page" on a global: the engine global's is frozen with it, each page global has its own.
bool Install(JSContext* cx, JS::HandleObject global, bool engineGlobal);
// Lets go of what the page object made (the setting control of setConfig); at engine stop.
void Release();

}  // namespace jspageobject
