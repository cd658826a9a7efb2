/*
 * Draws a frame control: a solid block, or a box filled with the back colour and ringed in the
 * fore colour. The widget takes no focus and starts hidden. CalcSize sizes it from the page font's
 * cell.
 */
#include "controls/controlframe.h"

#include <QPainter>

#include "controls/textdraw.h"

CControlFrame::CControlFrame(QWidget* parent) : QWidget(parent), CControl(kKindFrame, &record) {
    record.hwnd = this;
    setFocusPolicy(Qt::NoFocus);
    hide();
}

CControlFrame::~CControlFrame() {
    record.hwnd = nullptr;
}

void CControlFrame::Reset() {
    CControl::Reset();
    borderWidth = 0;
    fillStyle = 0;
}

// Width and height come from the record's cells and rows times the font cell. A zero count falls
// back to the border thickness, which makes a line. For example, widthCells 20 with an 8-pixel
// cell and heightRows 0 with borderWidth 2 gives 160 by 2.
void CControlFrame::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    perix::Size cell;
    std::uint8_t rowGap = 0;
    if (CPerix* perix = ControlPerix()) perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);
    const int thickness = borderWidth ? borderWidth : 1;
    const int w = record.widthCells ? record.widthCells * cell.cx : thickness;
    const int h = record.heightRows ? record.heightRows * cell.cy : thickness;
    if (size) *size = QSize(w, h);
}

void CControlFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    // A fill style other than solid or bordered leaves the widget unpainted.
    if (fillStyle == kSolid) {
        painter.fillRect(client, textdraw::ColourOf(PaintFore()));
    } else if (fillStyle == kBordered) {
        painter.fillRect(client, textdraw::ColourOf(PaintBack()));
        // A ring of the border thickness on all four sides, in the fore colour.
        const int e = borderWidth ? borderWidth : 1;
        const QColor fore = textdraw::ColourOf(PaintFore());
        const int w = client.width();
        const int h = client.height();
        // The four strips overlap at the corners. For example, in a 100 by 40 box with e = 3 the
        // top and bottom strips are 100 by 3 and the sides are 3 by 40.
        painter.fillRect(0, 0, w, e, fore);
        painter.fillRect(0, h - e, w, e, fore);
        painter.fillRect(0, 0, e, h, fore);
        painter.fillRect(w - e, 0, e, h, fore);
    }
}
