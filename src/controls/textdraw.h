#pragma once
// Text drawing and measuring shared by the controls: horizontal and vertical alignment, single
// line, word break that also breaks words longer than the line, no prefix processing (an "&" is
// drawn as it is). Lines are broken at CR LF, CR or LF unless the text is drawn on a single line.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

class QPainter;

namespace textdraw {

enum Format : std::uint32_t {
    kLeft = 0,
    kTop = 0,
    kCenter = 0x1,
    kRight = 0x2,
    kVCenter = 0x4,
    kBottom = 0x8,
    kWordBreak = 0x10,
    kSingleLine = 0x20,
    kNoPrefix = 0x800,
    kEditControl = 0x2000,
};

// A colour value 0x00BBGGRR as Qt sees it.
inline QColor ColourOf(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Drawing flags of an alignment byte: bits 0..1 horizontal (1 left, 2 right, 3 centred), bits 2..3
// vertical (4 top, 8 bottom, 12 centred on a single line). 0 gives no flags.
std::uint32_t FormatOfAlignment(std::uint8_t alignment);

// The lines that `text` is drawn in: with kWordBreak they fit `wrapWidth` pixels.
QStringList Lines(const QFont& font, const QString& text, std::uint32_t format, int wrapWidth);

// Width of the widest line and height of all lines; 0 x 0 for an empty text.
QSize Measure(const QFont& font, const QString& text, std::uint32_t format, int wrapWidth);

// Draws `text` into `rect` in the painter's pen colour; nothing outside `rect`.
void Draw(QPainter& painter, const QRect& rect, const QString& text, std::uint32_t format);

}  // namespace textdraw
