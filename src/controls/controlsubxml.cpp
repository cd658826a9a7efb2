#include "controls/controlsubxml.h"

#include <QWidget>
#include <algorithm>

#include "controls/controlcompare.h"
#include "controls/controltext.h"
#include "page/configsource.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"

std::atomic<bool> CControlSubxml::barsEnabled{false};
std::atomic<bool> CControlSubxml::barsShown{false};

namespace {

// Window thread only.
SubPageViews* g_views = nullptr;
CControlSubxml* g_open = nullptr;
// A dialog whose own sub-page went over it in the popup view: it comes back when that is left.
CControlSubxml* g_openBelow = nullptr;
CControlSubxml* g_bars[2] = {nullptr, nullptr};  // head, foot

std::vector<std::string> split(const std::string& text, char separator, std::size_t limit) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        if (parts.size() + 1 == limit) {
            parts.push_back(text.substr(start));
            break;
        }
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

void restoreFocusOfCurrent() {
    if (CTovikPage* current = CTovikPage::Current()) current->RestoreFocus();
}

}  // namespace

CControlSubxml::CControlSubxml() : CControl(kKindSubPage, nullptr) {
    ownPage_ = CTovikPage::NewHeldPage();
    innerPage = ownPage_;
}

CControlSubxml::~CControlSubxml() {
    if (g_open == this) g_open = nullptr;
    if (g_openBelow == this) g_openBelow = nullptr;
    for (CControlSubxml*& bar : g_bars)
        if (bar == this) bar = nullptr;
    delete ownPage_;
}

CTovikPage* CControlSubxml::Inner() const {
    return dynamic_cast<CTovikPage*>(innerPage);
}

void CControlSubxml::InstallViews(SubPageViews* views) {
    g_views = views;
}

CControlSubxml* CControlSubxml::OpenHolder() {
    return g_open;
}

CControlSubxml* CControlSubxml::BarHolder(bool foot) {
    return g_bars[foot ? 1 : 0];
}

void CControlSubxml::Reset() {
    // A holder handed back while it still shows something takes it away first.
    if (g_open == this || g_openBelow == this || g_bars[0] == this || g_bars[1] == this) Withdraw();
    CControl::Reset();
    attribute = dialogKind = widthCells = heightRows = 0;
    subName.clear();
    parameters.clear();
    innerFontMode = 1;
    innerForeColor = innerBackColor = kColourUnset;
    under_ = nullptr;
    underGeneration_ = 0;
    innerPage = ownPage_;
    // An empty page starts afresh (its look and kind came from the last record).
    if (ownPage_ && ownPage_->Added().empty()) ownPage_->ReleaseControls();
}

void CControlSubxml::SetParameters(const std::string& link) {
    parameters = link.substr(0, std::min(link.size(), kParametersBytes - 1));
}

std::string CControlSubxml::MapParameter(const std::string& valueText) const {
    const std::vector<std::string> parts = split(parameters, '?', 0);
    if (parts.size() != 2) return {};
    for (const std::string& item : split(parts[1], '&', kMaxQueryItems)) {
        const std::size_t colon = item.find(':');
        // "a:b" maps the value text b to the name a; a plain item maps itself.
        const std::string name = colon == std::string::npos ? item : item.substr(0, colon);
        const std::string mapped = colon == std::string::npos ? item : item.substr(colon + 1);
        if (mapped == valueText) return name;
    }
    return {};
}

void CControlSubxml::FillTexts(CTovikPage* inner, CTovikPage* holderPage) {
    auto* compare = holderPage ? dynamic_cast<CControlCompare*>(holderPage->compare) : nullptr;
    for (CControl* control : inner->allVisible) {
        if (control->kind != kKindText) continue;
        auto* text = dynamic_cast<CControlText*>(control);
        if (!text) continue;
        const std::string valueText = text->valueText;
        text->SetValue(valueText.c_str(), static_cast<long>(valueText.size()));
        if (valueText == "starttext" || valueText == "sumtext" || valueText == "detailtext") {
            // Without a comparison on the page there is no summary: the text stays blank rather
            // than showing its keyword.
            const std::string shown = !compare                   ? std::string()
                                      : valueText == "starttext" ? compare->startText
                                      : valueText == "sumtext"   ? compare->sumText
                                                                 : compare->detailText;
            text->SetText(shown.c_str(), static_cast<long>(shown.size()));
            continue;
        }
        if (valueText.empty() || IsDialogHolder() || !holderPage) continue;
        // What an earlier opening filled in goes: a text the link does not map shows its record.
        if (valueText[0] != '=') text->displayText = text->initialText;
        const std::string name = MapParameter(valueText);
        for (CControl* input : holderPage->allVisible) {
            if (input->kind != kKindInput || input->GroupName() != name) continue;
            const std::string value = input->WindowText();
            text->SetText(value.c_str(), static_cast<long>(value.size()));
            break;
        }
    }
}

void CControlSubxml::Open() {
    SubPageViews* views = g_views;
    CTovikPage* inner = Inner();
    if (!views || !inner) return;
    auto* holderPage = dynamic_cast<CTovikPage*>(page);

    // 1.
    if (CTovikPage* current = CTovikPage::Current()) current->RememberFocus();

    // 2. One popup view: what it shows goes first, except the dialog this sub-page belongs to,
    // which comes back when the sub-page is left.
    const bool reopening = g_open == this;
    if (reopening) {
        inner->Recycle();
        g_open = nullptr;
    } else if (g_open) {
        if (holderPage && g_open->Inner() == holderPage && !IsDialogHolder()) {
            g_openBelow = g_open;
            g_open = nullptr;
        } else {
            g_open->Leave();
            if (g_open) return;  // could not be left
        }
    }

    // 3.
    QWidget* popup = views->RenewPopupView();
    if (!popup) return;

    // 4. (A dialog opened again keeps the page it went over.)
    if (IsDialogHolder() && !reopening) {
        inner->holder = this;
        under_ = CTovikPage::Current();
        underGeneration_ = under_ ? under_->Generation() : 0;
    }

    // 5.
    FillTexts(inner, holderPage);

    // 6.
    QWidget* mainView = views->View(SubPageViews::kMain);
    if (ShowsAsDialog()) {
        if (mainView) mainView->setEnabled(false);
    } else {
        if (mainView) mainView->hide();
        views->SetFramed(SubPageViews::kPopup, false);
    }

    // 7.
    g_open = this;
    views->Layout();
    popup->show();
    popup->raise();
    inner->Show(popup);
    views->Layout();
}

void CControlSubxml::Leave() {
    if (g_open != this) return;
    SubPageViews* views = g_views;
    CTovikPage* inner = Inner();
    auto* holderPage = dynamic_cast<CTovikPage*>(page);
    const bool dialogHolder = IsDialogHolder();
    const bool asDialog = ShowsAsDialog();
    QWidget* mainView = views ? views->View(SubPageViews::kMain) : nullptr;
    QWidget* popup = views ? views->View(SubPageViews::kPopup) : nullptr;

    // 2. The page under the dialog reads the dialog's values as variables.
    if (dialogHolder && inner) {
        CTovikPage::MakeCurrent(inner);
        PageHooks::Get().StoreValues(inner);
    }

    // 3.
    g_open = nullptr;
    CControlSubxml* below = std::exchange(g_openBelow, nullptr);
    if (popup && !below) popup->hide();

    // 4.
    if (dialogHolder) {
        CTovikPage* under = CTovikPage::Live(under_, underGeneration_);
        // The dialog page goes back to the pool, and with it this holder: nothing of `this` is
        // touched after the release.
        if (holderPage && holderPage != inner)
            CTovikPage::Release(holderPage);
        else if (inner)
            inner->Recycle();
        CTovikPage::MakeCurrent(under && under->Shown() ? under : nullptr);
    } else if (inner) {
        inner->Recycle();  // the holder's page becomes current
    }

    if (below) {
        // The dialog that this sub-page went over shows again, as it was.
        g_open = below;
        CTovikPage* content = below->Inner();
        if (views) views->SetFramed(SubPageViews::kPopup, below->ShowsAsDialog());
        if (mainView) {
            mainView->setVisible(below->ShowsAsDialog());
            mainView->setEnabled(!below->ShowsAsDialog());
        }
        if (content && content->Canvas() && popup)
            PageHooks::Get().ShowInView(popup, content->Canvas(), content->usedBottom);
    } else if (mainView) {
        // 5.
        if (asDialog)
            mainView->setEnabled(true);
        else
            mainView->show();
    }

    // 6.
    if (views) views->Layout();
    restoreFocusOfCurrent();
}

void CControlSubxml::ShowHead() {
    ShowAsBar(SubPageViews::kHead);
}

void CControlSubxml::ShowFoot() {
    ShowAsBar(SubPageViews::kFoot);
}

void CControlSubxml::ShowBar(CControl* holder, int viewIndex) {
    auto* subxml = dynamic_cast<CControlSubxml*>(holder);
    if (!subxml || !barsEnabled) return;
    if (viewIndex == SubPageViews::kHead) subxml->ShowHead();
    if (viewIndex == SubPageViews::kFoot) subxml->ShowFoot();
}

void CControlSubxml::ShowAsBar(int viewIndex) {
    SubPageViews* views = g_views;
    CTovikPage* inner = Inner();
    if (!views || !inner) return;
    QWidget* bar = views->View(viewIndex);
    if (!bar) return;
    CControlSubxml*& slot = g_bars[viewIndex == SubPageViews::kFoot ? 1 : 0];
    if (slot && slot != this) slot->Withdraw();
    if (dialogKind == kBar) {
        if (QWidget* mainView = views->View(SubPageViews::kMain)) mainView->setEnabled(true);
        views->SetFramed(viewIndex, false);
    } else {
        views->SetFramed(viewIndex, true);
    }
    slot = this;
    barsShown = true;
    // The bar's view has its size before the page goes in, so the page fills it.
    views->Layout();
    // Showing the bar's page makes it current for a moment; the page it belongs to stays current.
    CTovikPage* current = CTovikPage::Current();
    if (inner->Shown()) inner->Recycle();
    // A script file waiting to run belongs to the page the bar goes with, which runs it after this.
    SharedData* shared = SharedData::Instance();
    ConfigSource* config = shared ? shared->Config() : nullptr;
    const std::string script = config ? config->Value("ScriptFile") : std::string();
    const bool holdScript = IsSetValue(script) && !script.empty();
    if (holdScript) config->SetValue("ScriptFile", "");
    bar->show();
    inner->Show(bar);
    if (holdScript) config->SetValue("ScriptFile", script);
    CTovikPage::MakeCurrent(current);
}

void CControlSubxml::Close() {
    CControl::Close();
    if (Withdraw()) restoreFocusOfCurrent();
}

bool CControlSubxml::Withdraw() {
    SubPageViews* views = g_views;
    QWidget* mainView = views ? views->View(SubPageViews::kMain) : nullptr;
    bool showed = false;
    if (g_openBelow == this) g_openBelow = nullptr;
    if (g_open == this) {
        showed = true;
        g_open = nullptr;
        if (QWidget* popup = views ? views->View(SubPageViews::kPopup) : nullptr) popup->hide();
        if (mainView) {
            mainView->setEnabled(true);
            mainView->show();
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (g_bars[i] != this) continue;
        showed = true;
        g_bars[i] = nullptr;
        const int viewIndex = i == 0 ? SubPageViews::kHead : SubPageViews::kFoot;
        if (QWidget* bar = views ? views->View(viewIndex) : nullptr) bar->hide();
    }
    if (!showed) return false;
    if (!g_bars[0] && !g_bars[1]) barsShown = false;
    CTovikPage* inner = Inner();
    if (inner && inner->Shown()) {
        auto* holderPage = dynamic_cast<CTovikPage*>(page);
        CTovikPage* current = CTovikPage::Current();
        inner->Recycle();
        // The page being recycled (this holder's) never stays current.
        CTovikPage::MakeCurrent(current == inner || current == holderPage ? nullptr : current);
    }
    if (views) views->Layout();
    return true;
}
