// The page switch: a new page from the reader goes into the right view, a dialog page over the page
// it belongs to, and the pages it replaces are released.

#include "controls/controlsubxml.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikshellparts.h"
#include "shell/tovtrace.h"

namespace {

// A page kept from one switch to the next, with the generation it had then: a page released or
// reused since is never touched.
class PageRef {
  public:
    void Set(CTovikPage* page) {
        page_ = page;
        generation_ = page ? page->Generation() : 0;
    }
    CTovikPage* Get() const { return CTovikPage::Live(page_, generation_); }

  private:
    CTovikPage* page_ = nullptr;
    std::uint32_t generation_ = 0;
};

// Window thread only.
PageRef g_mainPage;   // the page shown in the main view
PageRef g_popupPage;  // the dialog page (kind 2) open in the popup view, as it was posted

bool isDialogPage(const CTovikPage* page) {
    return page && (page->kind == CTovikPage::kDialog || page->kind == CTovikPage::kCentredDialog);
}

// The page in the main view: the one the switch put there, else a page shown there some other way.
CTovikPage* mainViewPage(QWidget* mainView) {
    CTovikPage* page = g_mainPage.Get();
    if (page && page->Shown() && page->view == mainView) return page;
    CTovikPage* current = CTovikPage::Current();
    if (current && current->Shown() && current->view == mainView) return current;
    return nullptr;
}

// The dialog holder of a dialog page (its first sub-page), or none.
CControlSubxml* dialogHolder(CTovikPage* page) {
    if (page->subPages.empty()) return nullptr;
    auto* holder = dynamic_cast<CControlSubxml*>(page->subPages.front());
    return holder && holder->IsDialogHolder() && holder->Inner() ? holder : nullptr;
}

// Ends an open sub-page or dialog page: a holder leaves it (a dialog keeps its values as
// variables), a dialog page without a holder goes; the popup view hides and the main view takes
// input again.
void closePopup(QWidget* mainView, QWidget* popupView) {
    if (CControlSubxml* open = CControlSubxml::OpenHolder()) open->Leave();
    CTovikPage* popup = g_popupPage.Get();
    g_popupPage.Set(nullptr);
    if (popup) CTovikPage::Release(popup);
    if (popupView) popupView->hide();
    if (mainView) {
        mainView->setEnabled(true);
        mainView->show();
    }
}

}  // namespace

platform::LRESULT CTovikShellParts::OnShowPage(platform::WPARAM w, platform::LPARAM l) {
    CTovikPage* page = CTovikPage::ShownPage(w, l);
    if (!page) return 0;  // released or reused since it was posted

    if (window_ && window_->closeRequested) {
        // The window closes instead; a page that is never shown goes back at once.
        SetUiBlockState(2);
        platform::PostMessage(window_, platform::WM_CLOSE);
        CTovikPage::Release(page);
        return 0;
    }

    QWidget* mainView = window_ ? window_->View(0) : nullptr;
    QWidget* popupView = window_ ? window_->View(1) : nullptr;
    bool navigated = false;
    CTovikPage::SetBusy(true);
    // A dialog page keeps its records in its holder's page: a message there makes it a message
    // page as well, never an empty dialog.
    CTovikPage* messagePage = page->message ? page : nullptr;
    if (!messagePage && page->kind == CTovikPage::kDialog)
        if (CControlSubxml* holder = dialogHolder(page))
            if (holder->Inner()->message) messagePage = holder->Inner();
    if (messagePage) {
        // Showing such a page only runs its message; the page on show stays.
        messagePage->Show();
        tovtrace::PageShown(*page, "none");
        CTovikPage::Release(page);
    } else if (page->kind == CTovikPage::kDialog && popupView) {
        // Over the page of the main view, which stays as it is but takes no input meanwhile. Only
        // one dialog is open at a time.
        CTovikPage* below = mainViewPage(mainView);
        CTovikPage* content = page;
        if (CControlSubxml* holder = dialogHolder(page)) {
            // The holder shows the dialog and leaves one that is open first.
            content = holder->Inner();
            // A dialog page that no holder shows goes by itself.
            if (!CControlSubxml::OpenHolder() && g_popupPage.Get()) closePopup(mainView, popupView);
            if (below) below->RememberFocus();
            holder->Open();
            g_popupPage.Set(page);
        } else {
            closePopup(mainView, popupView);
            if (below) below->RememberFocus();
            g_popupPage.Set(page);
            if (mainView) mainView->setEnabled(false);
            popupView->show();
            popupView->raise();
            content->Show(popupView);
        }
        tovtrace::PageShown(*content, "popup");
        navigated = content->NavigatedOnLoad();
        // A builder waiting for the page it posted learns that its dialog is on screen.
        if (content != page) page->readyEvent.Set();
    } else if (page->kind == CTovikPage::kExecuted) {
        // Never shown: the load action runs, over whatever is on screen.
        tovtrace::PageShown(*page, "none");
        navigated = page->RunAction(nullptr, page->actionText, CTovikPage::kEventLoad);
        CTovikPage::Release(page);
    } else {
        CTovikPage* main = mainViewPage(mainView);
        CTovikPage* under = CTovikPage::PageUnderDialog();
        const bool centred = page->kind == CTovikPage::kCentredDialog;
        const bool overDialog = isDialogPage(main);
        closePopup(mainView, popupView);
        if (centred && !overDialog) {
            // The page stays alive under the dialog, but nothing on it may act.
            if (main && main != page) {
                main->Freeze();
                CTovikPage::SetPageUnderDialog(main);
            }
        } else {
            if (main && main != page) CTovikPage::Release(main);
            // Without a centred dialog on show no page can be under one.
            if (!centred && under && under != main && under != page) CTovikPage::Release(under);
        }
        if (centred)
            if (CTovikPage* below = CTovikPage::PageUnderDialog()) page->backColor = below->BackColor();
        g_mainPage.Set(page);
        page->Show(mainView);
        tovtrace::PageShown(*page, "main");
        navigated = page->NavigatedOnLoad();
    }
    CTovikPage::SetBusy(false);

    if (window_) {
        window_->reconnectPending = false;
        window_->alternateIndex = 0;
    }
    // A load action that went on to the next page keeps input blocked until that page is shown.
    if (!navigated) SetUiBlockState(0);
    return 0;
}
