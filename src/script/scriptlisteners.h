#pragma once
// The controls' listener calls as the script classes serve them: the program's hook sets for
// buttons, inputs and choice controls derive from or call these. No engine header is needed.

#include "controls/choicehooks.h"
#include "controls/inputhooks.h"

class CControl;
class CControlButton;

namespace scriptlisteners {

// A button's click listener, called instead of its action; false when it has none.
bool OfferClick(CControlButton* button);
// The click listener of the menu that made a type-2 button, with the entry's index.
bool OfferMenuClick(CControl* menu, int index);

}  // namespace scriptlisteners

// Input listeners of the input's script object.
class ScriptInputHooks : public InputHooks {
  public:
    void FocusChanged(CControlInput* input, bool gained) override;
    void Edited(CControlInput* input, int code) override;
    void Scanned(CControlInput* input, const std::string& text) override;
    void ScanBeforeValidate(CControlInput* input, int codeType, const std::string& text) override;
    int EditFinished(CControlInput* input, bool fromScan) override;
};

// Check box, radio button and combo box listeners.
class ScriptChoiceHooks : public ChoiceHooks {
  public:
    void CheckedChanged(CControlCheckbox* box, bool checked) override;
    void RadioChosen(CControlRadio* radio) override;
    void ComboFocusChanged(CControlCombobox* box, bool gained) override;
    void ComboItemSelected(CControlCombobox* box) override;
    void ComboEditFinished(CControlCombobox* box) override;
};
