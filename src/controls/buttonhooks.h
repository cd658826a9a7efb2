#pragma once
// What a button's click asks of parts that sit above the controls or are not built yet: script
// listeners, batch mode, the comparison check, pickers, menu values, the data controls of kind 49,
// questions and message boxes, the main window's dialogs. Every hook has a harmless default (no
// listener, nothing handed on, the check passes); the program installs its own set, tests install
// recording sets. Window thread.

#include <QDate>
#include <QString>
#include <string>

class CControl;
class CControlButton;
class CTovikPage;
class QWidget;

class ButtonHooks {
  public:
    virtual ~ButtonHooks() = default;

    // ---- Offered before the button's own action ----
    // The click listener of the button's script object: true when a call was queued (the click
    // ends there). The default finds no listener.
    virtual bool OfferClickToScript(CControlButton*) { return false; }
    // The click listener of the menu that made a type-2 button, with the entry's index.
    virtual bool OfferMenuClick(CControl* /*menu*/, int /*index*/) { return false; }
    // Batch-mode button types; the click ends after the hand-over.
    virtual void HandToBatchMode(CControlButton*) {}
    // The comparison control's check for this button; false ends the click.
    virtual bool ComparisonPasses(CTovikPage*, CControlButton*) { return true; }

    // ---- Targets of button types ----
    // The picker of a combo box, the list picker of a check box (default: the main window's
    // messages that open them).
    virtual void OpenComboPicker(CControl* comboBox);
    virtual void OpenCheckListPicker(CControl* checkBox);
    // Menu values of the page, collected before a commit.
    virtual void CollectMenuValues(CTovikPage*) {}
    // The link of the page's list selection: its current item's, else its default; empty: none.
    virtual std::string SelectionLink(CTovikPage* page);
    // Restores the saved scan format and the task bar's scan indicator.
    virtual void RestoreScanFormat() {}
    // Runs the kind-49 control of that name on the page.
    virtual void RunKind49(CTovikPage*, const std::string& /*name*/) {}
    // Types `value` into an input field as keys would (default: appended to its text).
    virtual void TypeIntoInput(CControl* input, const std::string& value);
    // Puts the device to sleep (a close with suspend); default: the device library's power key and
    // suspend calls.
    virtual void SuspendDevice();

    // ---- The main window ----
    // Default: the messages to the main window of the shared data (WM_CLOSE, UM_SETTINGS,
    // UM_ABOUT, UM_REQUEST_PAGE with wParam 0).
    virtual void CloseMainWindow();
    virtual void OpenSettings();
    virtual void OpenAbout();
    virtual void SendServerRequest();
    // The exit question of type 104 in the user's language (default: the English text).
    virtual QString ExitQuestion() { return QStringLiteral("Really want to exit the browser?"); }
    // A Yes/No question; true for Yes (default: a message box).
    virtual bool AskYesNo(const QString& title, const QString& text);
    // A warning box (default: a message box).
    virtual void ShowMessage(const QString& title, const QString& text);
    // The open-file dialog; false when cancelled.
    virtual bool ChooseFile(QWidget* parent, const QString& folder, QString* path);
    // A date dialog; false when cancelled.
    virtual bool PickDate(QWidget* parent, const QDate& initial, QDate* picked);

    // The set in use (never null); null restores the defaults.
    static ButtonHooks& Get();
    static void Install(ButtonHooks* hooks);
};
