#pragma once
// "Item": one entry of a menu (text, visibility, disabled state, link), valid while its index is
// below the menu's entry count.

#include "script/jswrapper.h"

class CControlMenu;

namespace jsclasses {

class JSMenuItem : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSMenuItem() : JSWrapper(kClass) {}
    static bool Read(JSContext* cx, JSMenuItem* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext* cx, JSMenuItem* self, int id, JS::HandleValue value);

    int index = -1;  // -1 when not in use; `control` is the menu
};

}  // namespace jsclasses
