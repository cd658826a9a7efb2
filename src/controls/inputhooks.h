#pragma once
// What an input field asks of parts that sit above the controls: its script listeners, whether a
// script request is pending, tones and the log. Every hook has a harmless default (no listener,
// nothing pending, the device library's tone, the page engine's log hook); the program installs its
// own set, tests install recording sets. Window thread.

#include <string>

class CControlInput;

class InputHooks {
  public:
    virtual ~InputHooks() = default;

    // ---- Script listeners of the input's script object ----
    virtual void FocusChanged(CControlInput*, bool /*gained*/) {}
    // Every accepted typed character and every Backspace (its code).
    virtual void Edited(CControlInput*, int /*code*/) {}
    // After a scanned entry completed, with the text.
    virtual void Scanned(CControlInput*, const std::string& /*text*/) {}
    // A scan that came through the script request queue, before it is validated.
    virtual void ScanBeforeValidate(CControlInput*, int /*codeType*/, const std::string& /*text*/) {}
    // The edit-finished listener, called synchronously; -1 when there is none.
    virtual int EditFinished(CControlInput*, bool /*fromScan*/) { return -1; }
    // A script request is waiting: completion stops early.
    virtual bool ScriptRequestPending() { return false; }

    // ---- Indicators of the program's status strip ----
    // The scanner indicator: 0 none, 1 scanning blocked by editing, 2 ready to scan.
    virtual void ScanIndicator(int /*state*/) {}
    // The input-method indicator: the focused input's mode (0 digits, 1 ASCII, 2 any, 3 katakana).
    virtual void ImeIndicator(int /*imeMode*/) {}

    // ---- Device and log ----
    // A hint tone (7 unusable scan, 8 rejection / scan accepted); default: the device library.
    virtual void Tone(int action);
    // A log event; default: the page engine's log hook.
    virtual void Log(const std::string& event, const std::string& text);

    // The set in use (never null); null restores the defaults.
    static InputHooks& Get();
    static void Install(InputHooks* hooks);
};
