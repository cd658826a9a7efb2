#pragma once
// What the page engine asks of the rest of the program while it shows a page, moves the focus,
// handles keys and navigates: the steps that belong to other subsystems (actions, scripts, radio
// groups, hints, bars, the log, the kinds' own key handling, the views, page requests). Every hook
// has a harmless default; the program installs its own set, tests install recording sets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CControl;
class CTovikPage;
class QObject;
class QWidget;

// Reads cached page files and shows them, off the window thread. The page-stream reader provides
// it; the page engine, which does not know the reader, makes one when the first cached page opens.
class CachedPageOpener {
  public:
    virtual ~CachedPageOpener() = default;
    // Reads the file (already inside the cache folder), then UM_SHOW_PAGE or UM_COMM_ERROR.
    virtual void Open(const std::string& path) = 0;
};
// Makes an opener that reports to `mainWindow`.
using CachedPageOpenerMaker = std::unique_ptr<CachedPageOpener> (*)(QObject* mainWindow);

class PageHooks {
  public:
    virtual ~PageHooks() = default;

    // ---- Showing ----
    virtual void GroupRadios(CTovikPage*) {}
    virtual void PrepareValueLists(CTovikPage*) {}
    virtual void StartHints(CTovikPage*) {}
    // A sub-page named "head" (view 2) or "foot" (view 3) shown as a bar.
    virtual void ShowBar(CTovikPage*, CControl* /*holder*/, int /*viewIndex*/) {}
    // Runs the page's script file in a fresh context.
    virtual void RunScriptFile(CTovikPage*, const std::string& /*file*/) {}
    // Around the script step of showing: before it (begin) and after it.
    virtual void ScriptPageLoad(bool /*begin*/) {}
    // The page is closed, reset or deleted: its script realm (if any) goes.
    virtual void DropScript(CTovikPage*) {}
    // The control factory takes a control back: its script object lets go of it.
    virtual void ReleaseScriptObject(CControl*) {}
    // Whether a download of a file control has finished (an image waits for it).
    virtual bool FileTransferDone(CControl* /*file*/) { return false; }
    virtual void ApplyScanFormat(const std::string& /*format*/) {}
    // Key messages already queued for the main window are dropped.
    virtual void DiscardQueuedKeys() {}
    // Gives the page's canvas to a view; the default makes it a child of `view` at the top left.
    virtual void ShowInView(QWidget* view, QWidget* canvas, int usedBottom);
    // Scrolls a view by `delta` pixels; with `toTop` to the top instead.
    virtual void ScrollView(QWidget* view, int delta, bool toTop);
    // Repaints the main window.
    virtual void RepaintMainWindow();

    // ---- Actions and navigation ----
    // Runs an action text for an event; true when the action navigated away (default: the page
    // engine's interpreter, page/pageaction.h).
    virtual bool RunAction(CTovikPage* page, CControl* control, const std::string& text, int event);
    // Copies the page's kept values into variables (default: the page engine's StoreValues).
    virtual void StoreValues(CTovikPage* page);
    // The address that a value expression "{...}" gives (default: its inside resolved on the page).
    virtual std::string EvaluateTarget(CTovikPage* page, const std::string& expression);
    virtual void CancelTimedRequest() {}
    // Keys and mouse wait while a navigation is under way.
    virtual void BlockInput() {}
    // Sends the address to the main window as a new page request (default: UM_REQUEST_PAGE, wParam 1,
    // lParam the engine's last-request text).
    virtual void RequestPage(const std::string& address);
    // Reads a cached page file (already inside the cache folder) and shows it (default: through the
    // engine's opener, made by the installed maker; without one the page fails as unreadable).
    virtual void OpenCachedPage(const std::string& path);

    // ---- Keys and focus ----
    virtual void ClickButton(CControl*) {}
    // The kind's own key handling (radio, check box, combo box, select, input).
    virtual void SendKeyToControl(CControl*, std::uint32_t /*message*/, std::uint32_t /*key*/) {}
    virtual std::string InputText(CControl*) { return {}; }
    virtual void SetInputText(CControl*, const std::string&) {}
    virtual bool CaretAtStart(CControl*) { return true; }
    virtual bool CaretAtEnd(CControl*) { return true; }
    virtual void SelectAll(CControl*) {}
    virtual bool ComboDroppedDown(CControl*) { return false; }
    // A button's key character and shortcut text.
    virtual std::string ButtonKeyText(CControl*);
    virtual void SetDefaultButtonLook(CControl*, bool /*on*/) {}
    virtual void CompareFocus(CTovikPage*, CControl* /*input*/) {}
    virtual void LogEvent(const std::string& /*event*/, const std::string& /*text*/,
                          const std::string& /*text2*/) {}
    // The newest translated key codes, compared with the hot-key chords.
    virtual void MatchHotKeys(const std::vector<std::uint16_t>& /*history*/) {}

    // The set in use (never null); `hooks` null restores the defaults.
    static PageHooks& Get();
    static void Install(PageHooks* hooks);
    // The maker of the default OpenCachedPage's opener; installed once by the program's start-up.
    static void SetCachedPageOpener(CachedPageOpenerMaker maker);
};
