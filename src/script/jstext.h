#pragma once
// "Text": a text's script object (display text, colours, visibility).

#include "script/jswrapper.h"

namespace jsclasses {

class JSText : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSText() : JSWrapper(kClass) {}
    static bool Read(JSContext* cx, JSText* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext* cx, JSText* self, int id, JS::HandleValue value);
};

}  // namespace jsclasses
