#pragma once
// Sub-page holder: owns a page of its own (its inner page) and shows it over the holder's page in
// the popup view, as the head or foot bar, or, for a dialog page, over the page under the dialog.
// The views belong to the main window, which installs them (SubPageViews); without them a holder
// shows nothing.

#include <atomic>
#include <cstdint>
#include <string>

#include "page/control.h"

class CTovikPage;
class QWidget;

// The main window's views as holders use them. Window thread.
class SubPageViews {
  public:
    enum : int { kMain = 0, kPopup = 1, kHead = 2, kFoot = 3 };
    virtual ~SubPageViews() = default;
    virtual QWidget* View(int index) = 0;
    // The popup view made ready for a new sub-page or dialog (scrolled to the top, framed, hidden).
    virtual QWidget* RenewPopupView() { return View(kPopup); }
    virtual void SetFramed(int /*index*/, bool /*framed*/) {}
    // Lays the views out again (bars and the open dialog decide their places).
    virtual void Layout() {}
};

class CControlSubxml : public CControl {
  public:
    static constexpr std::size_t kSubNameBytes = 100;
    static constexpr std::size_t kParametersBytes = 4096;
    static constexpr std::size_t kMaxQueryItems = 500;
    // The holder that the reader makes for a dialog page.
    static constexpr const char* kDialogHolderName = "xml_dialog_name";
    // Dialog kinds: shown as a dialog over the page (2, 4), as a bar (5); others replace the page.
    enum : std::uint8_t { kDialog = 2, kCentredDialog = 4, kBar = 5 };

    CControlSubxml();
    ~CControlSubxml() override;

    void Reset() override;
    // The holder's page is recycled: whatever the holder shows goes.
    void Close() override;
    std::string SubName() const override { return subName; }
    // The holder keeps its page; the caller releases what it holds.
    ControlPage* TakeInnerPage() override { return innerPage; }

    // Shows the inner page over the holder's page in the popup view.
    void Open();
    // Ends the open sub-page or dialog and returns to the page below.
    void Leave();
    // Shows the inner page as the head or foot bar.
    void ShowHead();
    void ShowFoot();
    // Keeps the link that opens the sub-page (at most kParametersBytes - 1 bytes).
    void SetParameters(const std::string& link);
    // The input name whose value a text of `valueText` shows, from the kept link's query.
    std::string MapParameter(const std::string& valueText) const;
    // The holder whose page the popup view shows, or none.
    static CControlSubxml* OpenHolder();
    // The holder shown as the head (`foot` false) or foot bar, or none.
    static CControlSubxml* BarHolder(bool foot);
    // A page showing `holder` as a bar in view 2 (head) or 3 (foot): only while bars are enabled.
    static void ShowBar(CControl* holder, int viewIndex);
    static void InstallViews(SubPageViews* views);

    bool IsDialogHolder() const { return subName == kDialogHolderName; }
    bool ShowsAsDialog() const { return dialogKind == kDialog || dialogKind == kCentredDialog; }
    CTovikPage* Inner() const;

    // The page the holder shows; the holder makes it and owns it for its whole life.
    ControlPage* innerPage = nullptr;
    std::uint8_t attribute = 0;
    std::uint8_t dialogKind = 0;
    std::uint8_t widthCells = 0;
    std::uint8_t heightRows = 0;
    std::string subName;
    std::string parameters;
    // The inner page's font mode and colours from the record.
    std::uint8_t innerFontMode = 1;
    std::uint32_t innerForeColor = kColourUnset;
    std::uint32_t innerBackColor = kColourUnset;

    // Set at every sub-page record: true when its dialog kind is 5 (bars).
    static std::atomic<bool> barsEnabled;
    static std::atomic<bool> barsShown;

  private:
    void FillTexts(CTovikPage* inner, CTovikPage* holderPage);
    void ShowAsBar(int viewIndex);
    // Takes away what the holder shows from the views (popup, bar); true when it showed something.
    bool Withdraw();

    CTovikPage* ownPage_ = nullptr;
    // The page that was current when a dialog holder opened, with its generation.
    CTovikPage* under_ = nullptr;
    std::uint32_t underGeneration_ = 0;
};
