#pragma once
// "Menu": a menu's script object (its entry count), its entries' "Item" objects and its click
// listener.

#include <array>
#include <string>

#include "script/jswrapper.h"

class CControl;

namespace jsclasses {

class JSMenuItem;

class JSMenu : public JSWrapper {
  public:
    static constexpr int kItems = 20;
    static const ScriptClass kClass;
    JSMenu() : JSWrapper(kClass) {}
    void ClearListeners() override { click.clear(); }
    static bool Read(JSContext* cx, JSMenu* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext*, JSMenu*, int id, JS::HandleValue);

    // Taken from the pool's item list when the pool is made; kept for the menu wrapper's life.
    std::array<JSMenuItem*, kItems> items{};
    std::string click;
};

// A type-2 button made by `menu` was clicked: the menu's click listener with (menu, index).
bool OfferMenuClick(CControl* menu, int index);

}  // namespace jsclasses
