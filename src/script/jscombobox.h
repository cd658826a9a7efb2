#pragma once
// "Combobox": a combo box's script object (visibility, param, value list, default entry) and its
// listeners.

#include <string>

#include "script/jswrapper.h"

class CControlCombobox;

namespace jsclasses {

class JSCombobox : public JSWrapper {
  public:
    static const ScriptClass kClass;
    JSCombobox() : JSWrapper(kClass) {}
    void ClearListeners() override {
        focusChange.clear();
        editFinished.clear();
        itemSelected.clear();
    }
    static bool Read(JSContext* cx, JSCombobox* self, int id, JS::MutableHandleValue value);
    static Written Write(JSContext* cx, JSCombobox* self, int id, JS::HandleValue value);

    std::string focusChange;
    std::string editFinished;
    std::string itemSelected;
};

void ComboFocusChanged(CControlCombobox* box, bool gained);
void ComboItemSelected(CControlCombobox* box);
void ComboEditFinished(CControlCombobox* box);

}  // namespace jsclasses
