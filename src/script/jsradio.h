#pragma once
// "Radio": a radio button's script object and its listeners. Its properties are kept as the
// script stored them; the button's key and caption are read through its option object.

#include <string>

#include "script/jswrapper.h"

class CControlRadio;

namespace jsclasses {

class JSOption;

class JSRadio : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSRadio() : JSWrapper(kClass) {}
    void ClearListeners() override {
        scan.clear();
        checkedChange.clear();
        edit.clear();
        focusChange.clear();
    }
    static bool Read(JSContext*, JSRadio*, int, JS::MutableHandleValue) { return false; }
    static Written Write(JSContext*, JSRadio*, int, JS::HandleValue) { return Written::kStore; }

    JSOption* option = nullptr;  // bound to the same radio button while this one is
    std::string scan;
    std::string checkedChange;
    std::string edit;
    std::string focusChange;
};

// A radio button was chosen: its checked-change listener with (radio, option).
void RadioChosen(CControlRadio* radio);

}  // namespace jsclasses
