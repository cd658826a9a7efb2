#pragma once
// "Button": a push button's script object (text, colours, visibility, link) and its click listener.

#include <string>

#include "script/jswrapper.h"

class CControl;

namespace jsclasses {

class JSButton : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSButton() : JSWrapper(kClass) {}
    void ClearListeners() override { click.clear(); }
    static bool Read(JSContext* cx, JSButton* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext* cx, JSButton* self, int id, JS::HandleValue value);

    std::string click;
    // Set while the button's own action runs for its script's request(): the click listener is
    // skipped then.
    bool inRequest = false;
};

// The click listener of the button's script object, called instead of its action; false when it
// has none or it is running the button's own action.
bool OfferClick(CControl* button);
// A script's request() for `button`: its click without the listener. -14 when it has no wrapper.
int RunOwnClick(CControl* button);

}  // namespace jsclasses
