#include "controls/statusnotice.h"

#include "controls/infostatusbar.h"

namespace {

// What the notice stands in front of: the bar's text and whether it was on show.
struct Before {
    bool standing = false;
    QString notice;
    QString text;
    bool visible = false;
};

Before& state() {
    static Before before;
    return before;
}

// The notice is still what the bar shows (nothing else took the bar meanwhile).
bool stillShown(const CInfoStatusBar* bar) {
    const Before& s = state();
    return s.standing && bar && bar->isVisible() && bar->text == s.notice;
}

}  // namespace

namespace statusnotice {

void Show(const QString& text) {
    CInfoStatusBar* bar = StatusBar();
    if (!bar) return;
    Before& s = state();
    if (!stillShown(bar)) {
        s.text = bar->text;
        s.visible = bar->isVisible();
    }
    s.standing = true;
    s.notice = text;
    SetStatusText(text);
}

void Clear() {
    CInfoStatusBar* bar = StatusBar();
    Before& s = state();
    const bool shown = stillShown(bar);
    s.standing = false;
    s.notice.clear();
    if (!shown) return;
    if (s.visible)
        SetStatusText(s.text);
    else
        HideStatusBar();
}

QString Current() {
    return stillShown(StatusBar()) ? state().notice : QString();
}

}  // namespace statusnotice
