#pragma once
// What the page's controls draw to show the keyboard focus at a glance, and how large check boxes
// and radio circles are beside their caption: both grow with the control's font.

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;

namespace focusframe {

// Width of the focus frame of a control whose text is in `font`: two pixels, more for large text.
int Width(const QFont& font);
// A solid frame of `width` pixels just inside `area`.
void Draw(QPainter& painter, const QRect& area, const QColor& colour, int width);

// Side of a check box or radio circle beside text in `font`: nine tenths of the text's height,
// never below the device's 20 pixels.
int BoxSide(const QFont& font);
// Where the caption starts: right of the box with a quarter of its side between them (25 pixels
// for the smallest box).
int CaptionLeft(int boxSide);

}  // namespace focusframe
