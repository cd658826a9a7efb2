#pragma once
// What the choice controls (check boxes, radio buttons, combo boxes) ask of the script classes above
// them: their listeners. Every hook has a harmless default (no listener); the program installs its
// own set, tests install recording sets. Window thread.
class CControlCheckbox;
class CControlCombobox;
class CControlRadio;

class ChoiceHooks {
  public:
    virtual ~ChoiceHooks() = default;
    // A check box was toggled by a click: the page's checked-change listener.
    virtual void CheckedChanged(CControlCheckbox*, bool /*checked*/) {}
    // A radio button was chosen by a click: its checked-change listener.
    virtual void RadioChosen(CControlRadio*) {}
    // Combo box listeners: focus change (not for the first gain after the page was shown), item
    // selected, edit finished.
    virtual void ComboFocusChanged(CControlCombobox*, bool /*gained*/) {}
    virtual void ComboItemSelected(CControlCombobox*) {}
    virtual void ComboEditFinished(CControlCombobox*) {}

    // The set in use (never null); null restores the defaults.
    static ChoiceHooks& Get();
    static void Install(ChoiceHooks* hooks);
};
