#pragma once
// "Option": the key and caption of the radio button that its radio wrapper is bound to.

#include "script/jswrapper.h"

namespace jsclasses {

class JSOption : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSOption() : JSWrapper(kClass) {}
    static bool Read(JSContext* cx, JSOption* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext*, JSOption*, int, JS::HandleValue) { return Written::kStore; }
};

}  // namespace jsclasses
