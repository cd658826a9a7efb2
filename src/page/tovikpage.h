#pragma once
// One screen of the application: the controls built from one page stream, filed by kind, with the
// page's colours, font mode and kind. The reader fills it on the link's thread; showing, focus,
// keys and navigation run on the window thread.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "page/control.h"

// Signalled when a page is on screen, reset when it is recycled; a builder may wait on it.
class ReadyEvent {
  public:
    void Set();
    void Reset();
    bool IsSet() const;
    // False when `ms` passed first.
    bool Wait(int ms) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

struct ScriptRealm;

class CTovikPage : public ControlPage {
  public:
    static constexpr std::size_t kNameBytes = 29;
    static constexpr std::size_t kTextBytes = 100;
    static constexpr std::size_t kActionBytes = 2048;
    // Page kinds.
    enum : std::uint8_t { kNormal = 1, kDialog = 2, kExecuted = 3, kCentredDialog = 4 };
    static constexpr int kPoolSize = 8;
    // Pages made one by one when every pooled page is on screen or being built.
    static constexpr int kMaxExtraPages = 56;
    static constexpr std::uint32_t kEngineFailed = 0x40601;
    static constexpr std::size_t kAddressBytes = 0xF300;
    static constexpr std::size_t kTargetBytes = 66560;
    static constexpr std::size_t kScanFormatBytes = 4096;
    static constexpr std::size_t kLogNameBytes = 32;
    static constexpr int kKeyTimerMs = 800;
    static constexpr int kScrollStep = 32;
    static constexpr std::size_t kKeyHistory = 6;
    // Events of action texts that the page itself raises.
    enum Event : int { kEventLoad = 0, kEventFocus = 1, kEventBlur = 2, kEventEmptied = 3 };

    CTovikPage();
    ~CTovikPage() override;
    CTovikPage(const CTovikPage&) = delete;
    CTovikPage& operator=(const CTovikPage&) = delete;

    // Engine start-up (window thread): the pool of page objects and the buffers; 0 or kEngineFailed.
    // Without it pages are made and deleted one by one.
    static std::uint32_t InitEngine();
    // Releases every page and ends the engine (window thread, before the views go).
    static void ReleaseEngine();
    static bool EngineRunning();
    // The view that shows a page when Show is given none.
    static void SetMainView(QWidget* view);

    // A page object to fill: a free one, else the oldest page in use that is neither on screen nor
    // unshown (below) is released and taken, else a page of its own while fewer than
    // kMaxExtraPages live; null when none can be had. Any thread.
    static CTovikPage* NewPage();
    // A page object that a sub-page holder owns for the holder's whole life: never pooled nor
    // recycled for another page; releasing it empties it and leaves the object to its holder.
    static CTovikPage* NewHeldPage();
    bool HeldByHolder() const { return heldByHolder_; }
    // Returns the page's controls to the factory and gives the object back. On another thread
    // than the window thread the release is handed to the window thread (the page stays in use
    // until it is done there).
    static void Release(CTovikPage* page);
    // Handed out by NewPage and neither shown nor released since: its builder still holds it, so
    // it is never recycled for another page.
    bool Unshown() const { return unshown_.load(); }
    // Posts UM_SHOW_PAGE to the main window (any thread): lParam the page, wParam its generation.
    // False when it could not go.
    static bool PostShowPage(QObject* mainWindow, CTovikPage* page);
    // The page that a UM_SHOW_PAGE message names, or null when that page was released, reused or
    // deleted after the post; the message is then dropped.
    static CTovikPage* ShownPage(std::uintptr_t wParam, std::intptr_t lParam);
    // The generation of the page: it changes whenever the page object is released or handed out
    // again. Anything that keeps a page across messages keeps it with its generation.
    std::uint32_t Generation() const;
    // The page at `page` when it still lives with that generation, else null.
    static CTovikPage* Live(const void* page, std::uint32_t generation);
    // Page objects free and in use (tests and diagnostics).
    static int FreePages();
    static int PagesInUse();

    // The page on show, or null (window thread).
    static CTovikPage* Current();
    // Makes `page` (or none) the page on show without showing it again: a holder gives the
    // current page back to the page under a sub-page or dialog it leaves.
    static void MakeCurrent(CTovikPage* page);
    // The page kept alive under a centred dialog page.
    static CTovikPage* PageUnderDialog();
    static void SetPageUnderDialog(CTovikPage* page);
    // The address of the last navigation and the page name that log lines carry.
    static std::string LastRequest();
    static std::string LastPageName();
    static std::string ScanFormatBuffer();
    // The values that actions keep by name; emptied whenever a page is released.
    static std::vector<std::string>* ValueMapEntry(const std::string& name, bool create);

    // Shows the page in `view` (null: the main view). Window thread.
    void Show(QWidget* view = nullptr);
    // Closes what the page shows and stops its controls; the controls stay with the page.
    void Recycle();
    // Under a centred dialog page: buttons lose their action, input fields are disabled and lose
    // their selection, list boxes are disabled. Thaw gives all of it back.
    void Freeze();
    void Thaw();
    bool Frozen() const { return frozen_; }
    // Whether the load action of the last Show went to another page (input stays blocked for it).
    bool NavigatedOnLoad() const { return navigatedOnLoad_; }
    // Navigates to another page: a "file://" address opens a cached page file, any other goes to the
    // server; ";file://..." after the address names the page used when the server cannot be reached.
    void Goto(const std::string& target);
    // Sends the page's values with a request to `target` (read as Goto reads it). Nothing is sent
    // while another navigation runs, when an input or check box fails its check (it keeps the
    // focus) or when the values do not fit the address. `flag` 1: the caller (the comparison
    // control) checked the inputs already; 2: the focused field's pending text is sent without its
    // final check (the other checks run). True when the request went; a refusal leaves the focus
    // in the field at fault, which says why.
    bool Commit(const std::string& target, int flag = 0);
    // Runs an action text of the page for an event; true when it navigated away.
    bool RunAction(CControl* control, const std::string& actionText, int event);
    // Moves the focus for a key (Tab, arrows); the control that has it afterwards, or null.
    CControl* MoveFocus(std::uint32_t key, bool forward);
    void SetFocusTo(CControl* control);
    // The page's control that has the focus, or null.
    CControl* FocusedControl() const;
    // A key message (WM_KEYDOWN, WM_KEYUP, WM_CHAR) with its virtual-key code: 0 swallows it, 1 lets
    // it through. `ctrlHeld`: the Ctrl key is down.
    int HandleKey(std::uint32_t message, std::uint32_t key, bool ctrlHeld = false);
    // Timer `id` of the main window fired.
    void OnTimer(unsigned id);
    void RememberFocus();
    void RestoreFocus();
    // Double click on the view: the first image full size, or back to the controls.
    void ToggleImageView();
    bool ImageView() const { return imageZoom; }
    int ImageIndex() const { return imageIndex; }
    // The widget that holds the page's windows while it is shown.
    QWidget* Canvas() const { return canvas_.data(); }
    bool Shown() const { return shown_; }

    // True while a page switch is under way; the reader waits before it builds the next page.
    static bool IsBusy();
    static void SetBusy(bool busy);

    // The font mode of the page read last, for every part that measures cells.
    static std::uint8_t CurrentFontMode();
    static void SetCurrentFontMode(std::uint8_t mode);

    // Files a control into the lists of its kind; 0.
    std::uint32_t AddControl(CControl* control);
    // Every control the page holds, each once, in the order it was added.
    const std::vector<CControl*>& Added() const { return added_; }
    // Returns every control to the factory (inner pages of holders with them) and empties the page.
    void ReleaseControls();

    // ControlPage
    std::uint8_t FontMode() const override { return fontMode; }
    std::uint32_t ForeColor() const override;
    std::uint32_t BackColor() const override;
    void WidenUsedArea(int right, int bottom) override;
    // The canvas moves as a whole when the view scrolls: positions inside it never change.
    int VerticalScroll() const override { return 0; }
    std::vector<CControl*> Controls() const override { return added_; }
    const ValueList* FindValueList(const std::string& listName) const override;
    // The first sub-page holder whose sub-page name is `subName` exactly, or none.
    CControl* FindSubPage(const std::string& subName) const;
    bool CompareKeys(const std::string& inputName, std::vector<const char*>* keys) const override;

    CControl* holder = nullptr;  // the holder whose inner page this is
    std::vector<ValueList> values;
    std::uint8_t fontMode = 1;
    std::uint32_t backColor = kColourUnset;
    std::uint32_t foreColor = kColourUnset;
    std::string name;  // at most kNameBytes
    std::uint8_t kind = kNormal;
    std::uint8_t widthCells = 0;
    std::uint8_t heightRows = 0;
    std::string text;        // at most kTextBytes
    std::string actionText;  // at most kActionBytes
    int usedRight = 0;
    int usedBottom = 0;
    QPointer<QWidget> lastFocus;  // focused window remembered on deactivation
    int timerFlag = 0;
    unsigned keyTimerId = 0;
    std::string fallbackPage;
    QPointer<QWidget> view;
    ReadyEvent readyEvent;
    bool imageZoom = false;
    int imageIndex = 0;
    // The page's script realm, owned by the script host (opaque here); dropped through
    // PageHooks::DropScript when the page is closed, reset or deleted.
    ScriptRealm* scriptRealm = nullptr;

    // The first control of each kind that a page holds once.
    CControl* splash = nullptr;
    CControl* message = nullptr;
    CControl* print = nullptr;
    CControl* compare = nullptr;
    CControl* menu = nullptr;

    std::vector<CControl*> allVisible, hints, settings, files, subPages, dataSets, dataOperations, grids,
        comboBoxes, checkBoxes, radios, inputs, buttons, images, comments, tipTexts, texts, tabOrder,
        richBoxes, frames, sqls, kind49, kind50, kind51;

  private:
    void Clear();
    void ReleaseToFactory();
    void ChooseFocusTarget(bool captionedButtonsOnly, CControl** target) const;
    bool Focusable(const CControl* control) const;
    void GiveFocus(CControl* control);
    void ShowImage(int index);
    void HandToView(QWidget* target);
    void TakeHome(CControl* control);
    void SendHome();
    CControl* ButtonWithKey(const std::string& key, int type = -1) const;
    int HandleKeyDown(std::uint32_t key, bool ctrlHeld, CControl* focus);

    // What a button had before the page was frozen.
    struct FrozenButton {
        CControl* button;
        std::string actionText;
        std::string url;
        std::uint8_t buttonType;
    };

    QPointer<QWidget> canvas_;
    // Each shown window with the parent it had before it moved into the canvas.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> homes_;
    bool shown_ = false;
    bool pooled_ = false;
    bool heldByHolder_ = false;
    bool extra_ = false;  // made beyond the pool while the engine ran (counted until deleted)
    std::atomic<bool> unshown_{false};
    bool paintLock_ = false;
    CControl* rememberedFocus_ = nullptr;  // SetFocusTo while the load action runs
    std::vector<std::uint16_t> keyHistory_;
    std::string shortcut_;      // translated codes of the keys held together
    std::string keyOnRelease_;  // a button's key that clicks it when the key goes up
    // The button that took an Enter press: only its release clicks it, not the release of an Enter
    // that completed an input and moved the focus onto a button.
    CControl* enterPressedOn_ = nullptr;
    QPointer<QWidget> focusBeforeZoom_;
    CControl* focusControlBeforeZoom_ = nullptr;
    // Every control the page was given, so that each goes back to the factory once, including
    // second controls of single kinds that the page does not use.
    std::vector<CControl*> added_;
    bool frozen_ = false;
    std::vector<FrozenButton> frozenButtons_;
    bool navigatedOnLoad_ = false;
};
