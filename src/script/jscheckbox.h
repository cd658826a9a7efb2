#pragma once
// "Checkbox": a check box's script object (caption, key, checked state) and the checked-change
// listener, which the first check box of a page that has one holds for all of the page's boxes.

#include <string>

#include "script/jswrapper.h"

class CControlCheckbox;

namespace jsclasses {

class JSCheckbox : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSCheckbox() : JSWrapper(kClass) {}
    void ClearListeners() override { checkedChange.clear(); }
    static bool Read(JSContext* cx, JSCheckbox* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext* cx, JSCheckbox* self, int id, JS::HandleValue value);

    std::string checkedChange;
};

// A check box was toggled: the page's checked-change listener with (the toggled box, the box that
// holds the listener, checked).
void CheckedChanged(CControlCheckbox* box, bool checked);

}  // namespace jsclasses
