#pragma once
// The window's zoom: pages drawn at a percentage of the device's own cell sizes, fixed or fitted
// to the main view ("Page.zoom": "fit" or a percentage; Ctrl+plus, Ctrl+minus and Ctrl+0 change
// it for the run). The device builds its fonts and cells at the zoom; the pages on show are laid
// out again with them.

#include <QSize>
#include <string>

class CTovikPage;

namespace shell {

struct ZoomSetting {
    bool fit = false;
    int percent = 100;
};

inline constexpr int kMinZoom = 50;
inline constexpr int kMaxZoom = 400;

// "fit", or a whole percentage from kMinZoom to kMaxZoom; anything else is 100.
ZoomSetting ParseZoomSetting(const std::string& text);
// The next zoom of the usual steps above (`up`) or below `percent`.
int ZoomStep(int percent, bool up);
// The largest zoom, in 5 % steps, at which a page whose used area is `natural` at 100 % fits in
// `area`, from kMinZoom to kMaxZoom.
int FitZoom(QSize natural, QSize area);
// Lays out again a page on show with the device's present fonts and cells. What the operator typed
// into input fields and chose in lists stays, and so does the keyboard focus; the page's view
// learns its new size.
void RelayoutShownPage(CTovikPage* page);

}  // namespace shell
