/*
 * Turns zoom settings into percentages and lays out a page on show again. ParseZoomSetting reads
 * the configured text. ZoomStep walks a fixed ladder of percentages for the keyboard changes.
 * FitZoom derives a percentage from a page's extent at 100 % and the view's size. All three give
 * results from kMinZoom to kMaxZoom. RelayoutShownPage gathers the page's controls that sit on its
 * canvas and creates each one again in stacking order, carrying over typed text, list rows, hidden
 * state and focus. It then sizes the canvas from the used extents that those creations leave on
 * the page.
 */
#include "shell/pagezoom.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "controls/controlinput.h"
#include "controls/controlkinds.h"
#include "controls/controlselect.h"
#include "page/tovikpage.h"
#include "shell/tovikbrowserview.h"

namespace shell {

ZoomSetting ParseZoomSetting(const std::string& text) {
    ZoomSetting setting;
    std::string word;
    // Spaces, tabs and percent signs are dropped and ASCII capitals are lowered, so " 125 % "
    // reads as "125" and "FIT" as "fit".
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '%')
            word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (word == "fit") {
        setting.fit = true;
        return setting;
    }
    // Up to three digits only, so atoi cannot overflow. "30" passes this test but fails the range
    // check below, and it keeps the default of 100, as do an empty or non-numeric text.
    if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos)
        return setting;
    const int percent = std::atoi(word.c_str());
    if (percent >= kMinZoom && percent <= kMaxZoom) setting.percent = percent;
    return setting;
}

int ZoomStep(int percent, bool up) {
    // The ladder starts at kMinZoom and ends at kMaxZoom. A percent between two steps moves to the
    // neighbour in the asked direction: 105 goes up to 110 and down to 100.
    static constexpr int kSteps[] = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 350, 400};
    if (up) {
        for (int step : kSteps)
            if (step > percent) return step;
        // Already at or above the top step: 400 stays 400.
        return kMaxZoom;
    }
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < percent) return *it;
    // At or below the bottom step: 50 stays 50.
    return kMinZoom;
}

int FitZoom(QSize natural, QSize area) {
    // A page with no extent or an empty view gives 100.
    if (natural.width() <= 0 || natural.height() <= 0 || area.isEmpty()) return 100;
    const int across = area.width() * 100 / natural.width();
    const int down = area.height() * 100 / natural.height();
    // The smaller ratio decides and is rounded down to a multiple of 5, so the page is never
    // larger than the area. For example, natural 800x600 in area 1000x700 gives across 125, down
    // 116, min 116, result 115.
    const int fit = std::min(across, down) / 5 * 5;
    return std::clamp(fit, kMinZoom, kMaxZoom);
}

namespace {

bool onCanvas(CControl* control, QWidget* canvas) {
    // Controls without props or without a window never count as on the canvas.
    QWidget* window = control && control->props ? control->GetHwnd() : nullptr;
    return window && window->parentWidget() == canvas;
}

}  // namespace

void RelayoutShownPage(CTovikPage* page) {
    QWidget* canvas = page ? page->Canvas() : nullptr;
    if (!page || !page->Shown() || !canvas) return;
    // QPointer becomes null if the focused widget is destroyed during the re-creation, so the
    // restore below is skipped then.
    QPointer<QWidget> focus = QApplication::focusWidget();

    // In stacking order: frames lowest, grids over everything, as the page was shown.
    std::vector<CControl*> order;
    auto add = [&](CControl* control) {
        // A control can sit in several of the page's lists; each is created once, at its first and
        // lowest place.
        if (onCanvas(control, canvas) && std::find(order.begin(), order.end(), control) == order.end())
            order.push_back(control);
    };
    for (CControl* control : page->frames) add(control);
    // Grids are left out here so that they come last, above everything.
    for (CControl* control : page->allVisible)
        if (control->kind != kKindGrid) add(control);
    for (CControl* control : page->buttons) add(control);
    for (CControl* control : page->grids) add(control);

    // The used extents are rebuilt from zero by the creations below.
    page->usedRight = page->usedBottom = 0;
    for (CControl* control : order) {
        QWidget* window = control->GetHwnd();
        const bool hidden = window->isHidden();
        const int right = page->usedRight, bottom = page->usedBottom;
        // A second Create puts an input back to its committed value and a list to its first line.
        auto* input = control->kind == kKindInput ? dynamic_cast<CControlInput*>(control) : nullptr;
        auto* select = control->kind == kKindSelect ? dynamic_cast<CControlSelect*>(control) : nullptr;
        // The typed text, the validated flag and the list row are read before Create resets them.
        const std::string typed = input ? input->EditText() : std::string();
        const bool validated = input && input->validated;
        const int row = select ? select->currentRow() : -1;
        // Create again, as a relayout does, but with the position too (a text's own refresh keeps
        // its place).
        if (control->props)
            control->Create(page->FontMode(), control->props->foreColor, control->props->backColor);
        if (input) {
            if (input->EditText() != typed) input->SetEditText(typed);
            input->validated = validated;
        }
        // The row is put back only while it still exists in the list as rebuilt.
        if (select && row >= 0 && row < select->count() && select->currentRow() != row)
            select->setCurrentRow(row);
        if (hidden && !window->isHidden()) {
            // Hidden by a script or until its file arrives: it stays so and takes no room.
            window->hide();
            // The extents from before this control's Create are put back, so a hidden control adds
            // nothing to the used area.
            page->usedRight = right;
            page->usedBottom = bottom;
        }
    }

    auto* view = qobject_cast<CTovikBrowserView*>(page->view.data());
    const QSize viewSize = view ? view->size() : canvas->size();
    // The canvas is never smaller than the view, so the background fills it even when the page is
    // small.
    canvas->resize(std::max(page->usedRight, viewSize.width()),
                   std::max(page->usedBottom, viewSize.height()));
    if (view && view->Page() == canvas) view->SetContentHeight(page->usedBottom);
    // Focus moves back only if the old widget still exists, is visible and lost focus.
    if (focus && focus->isVisible() && QApplication::focusWidget() != focus)
        focus->setFocus(Qt::OtherFocusReason);
    canvas->update();
}

}  // namespace shell
