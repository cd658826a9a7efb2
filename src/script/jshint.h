#pragma once
// "Hint": a hint control's script object; play() lets the hint act on the page on show.

#include "script/jswrapper.h"

namespace jsclasses {

class JSHint : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSHint() : JSWrapper(kClass) {}
    static bool Read(JSContext*, JSHint*, int, JS::MutableHandleValue) { return false; }
    static Written Write(JSContext*, JSHint*, int, JS::HandleValue) { return Written::kStore; }
};

}  // namespace jsclasses
