#pragma once
// "Input": an input field's script object (text, colours, width, scan settings, param) and its
// listeners.

#include <array>
#include <string>

#include "script/jswrapper.h"

namespace jsclasses {

class JSInput : public JSWrapper {
  public:
    // Listener indexes (6 is not used).
    enum Listener : int {
        kScan = 0,
        kEdit = 1,
        kFocusChange = 2,
        kEnter = 3,
        kFocus = 4,
        kBlur = 5,
        kVerify = 7,
        kEditFinished = 8,
        kScanBeforeValidate = 9,
        kListeners = 10
    };
    static const ScriptClass kClass;
    JSInput() : JSWrapper(kClass) {}
    void ClearListeners() override {
        for (std::string& name : listeners) name.clear();
    }
    static bool Read(JSContext* cx, JSInput* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext* cx, JSInput* self, int id, JS::HandleValue value);

    std::array<std::string, kListeners> listeners;
};

}  // namespace jsclasses
