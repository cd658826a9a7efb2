/*
 * Sizes for focus frames, check boxes and radio circles, derived from the font height. For
 * example, a 30-pixel font gives a 2-pixel frame (30/12 is 2), a 27-pixel box and a caption
 * starting at 27 + 6 = 33.
 */
#include "controls/focusframe.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace focusframe {

namespace {
constexpr int kSmallestBox = 20;
}

int Width(const QFont& font) {
    return std::max(2, QFontMetrics(font).height() / 12);
}

// Four filled bands lie inside `area`; bottom() + 1 - width keeps the lower band flush with the
// inside edge, and the corners are filled twice.
void Draw(QPainter& painter, const QRect& area, const QColor& colour, int width) {
    const QRect r = area;
    painter.fillRect(r.left(), r.top(), r.width(), width, colour);
    painter.fillRect(r.left(), r.bottom() + 1 - width, r.width(), width, colour);
    painter.fillRect(r.left(), r.top(), width, r.height(), colour);
    painter.fillRect(r.right() + 1 - width, r.top(), width, r.height(), colour);
}

int BoxSide(const QFont& font) {
    return std::max(kSmallestBox, (QFontMetrics(font).height() * 9 + 5) / 10);
}

int CaptionLeft(int boxSide) {
    return boxSide + std::max(5, boxSide / 4);
}

}  // namespace focusframe
