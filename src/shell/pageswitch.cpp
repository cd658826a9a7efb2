// The page switch: a new page from the reader goes into the right view and the old one is released.

#include "page/tovikpage.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikshellparts.h"

platform::LRESULT CTovikShellParts::OnShowPage(platform::WPARAM w, platform::LPARAM l) {
    CTovikPage* page = CTovikPage::ShownPage(w, l);
    if (!page) return 0;
    // The switch in its simplest form: the new page replaces the one on show.
    CTovikPage::SetBusy(true);
    if (page->message) {
        page->Show();
        CTovikPage::Release(page);
    } else {
        CTovikPage* old = CTovikPage::Current();
        if (old && old != page) CTovikPage::Release(old);
        page->Show(window_ ? window_->View(0) : nullptr);
        if (page->kind == CTovikPage::kExecuted) CTovikPage::Release(page);
    }
    CTovikPage::SetBusy(false);
    SetUiBlockState(0);
    return 0;
}
