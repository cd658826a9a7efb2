#pragma once
// The action interpreter of a page (RunAction), the references a page answers, keeping page values
// as variables (StoreValues) and the parameters that Commit appends. Window thread. The page engine
// reaches control-specific state only through CControl's virtual queries; what belongs to other
// parts of the program goes through ActionHooks.

#include <string>
#include <string_view>

#include "page/valueref.h"

class CControl;
class ControlPage;
class CTovikPage;

namespace pageaction {

constexpr const char* kScriptErrorTitle = "Script Error";
constexpr int kRequestWaitStepMs = 100;

// What actions ask of the parts above the page engine. Every hook has a harmless default.
class ActionHooks {
  public:
    virtual ~ActionHooks() = default;
    // "dataicon.show": `value` ("0" or "1") goes to the setting taskbar.data and the task bar is redrawn.
    virtual void ShowDataIcon(const std::string& /*value*/) {}
    // "dorequest" waits while a page request is under way, in steps of `ms`.
    virtual bool RequestRunning() { return false; }
    virtual void Wait(int /*ms*/) {}
    // Whether the check-box list picker is open (a button is then pressed by posting).
    virtual bool CheckListOpen() { return false; }
    // Presses a button as a click does, through the main window; `post`: by a posted message. The
    // default sends (or posts) UM_BUTTON_ACTION to the main window of the shared data.
    virtual void PressButton(CControl* button, bool post);
    // "showoptions": opens the button's option list.
    virtual void ShowOptions(CControl* /*button*/) {}
    // The unrecognised parts of an action text, shown in a warning box on the main window.
    virtual void ShowScriptError(const std::string& /*title*/, const std::string& /*text*/) {}
    // Commit with GPS_InterTime above 0: the position; false when none is available.
    virtual bool GpsPosition(double* /*latitude*/, double* /*longitude*/) { return false; }

    // The set in use (never null); null restores the defaults.
    static ActionHooks& Get();
    static void Install(ActionHooks* hooks);
};

// References as a page answers them: its controls, its select and its sql controls.
class PageScope : public ReferenceScope {
  public:
    explicit PageScope(const CTovikPage* page) : page_(page) {}
    bool ControlValue(std::string_view name, std::string_view field, std::string* value) const override;
    std::string SelectedLine() const override;
    bool SqlControlValue(std::string_view id, bool count, std::string* value) const override;
    const ControlPage* Page() const override;

  private:
    const CTovikPage* page_;
};

// A value reference ("=name", "code.key", ...) resolved on `page` (null: variables and system
// values only). Controls call it for their values when the page is shown.
std::string ResolveOnPage(const ControlPage* page, std::string_view reference);
// A value definition of an input: "=..." is resolved, "{...}" evaluated as arithmetic; false for
// any other text (the value stays as written).
bool ComputeValue(const ControlPage* page, std::string_view definition, std::string* value);

// Runs an action text for `event` (window thread); true when an action started a request.
bool RunActionText(CTovikPage* page, CControl* control, const std::string& text, int event);
// Whether a condition holds for `control` (may be null) and `event`.
bool ConditionHolds(const CTovikPage* page, const CControl* control, const std::string& condition, int event);

// The kept values of `page` (null: nothing) copied into variables.
void StoreValues(CTovikPage* page);

// Commit's parameters appended to `address` in their order. False when nothing may be sent: an
// input or check box failed its check (it has the focus and hint 7 played), or the parameters do
// not fit the room of the address. `checked`: the caller checked the inputs already.
bool AppendPageValues(CTovikPage* page, std::string* address, bool checked);
// A commit stopped at `control`: it takes the focus (when `page` is on show; else the page gives it
// the focus when it is on show again), hint 7 sounds and the control says why.
void RefuseEntry(CTovikPage* page, CControl* control);

}  // namespace pageaction
