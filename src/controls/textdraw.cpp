/*
 * Breaks text into lines and draws or measures them under alignment flags. Lines normalises line
 * ends through paragraphs and, with word break, wraps each paragraph with breakParagraph. Measure
 * and Draw both go through Lines, so the measured size and the drawn lines agree. Draw takes the
 * painter's font and uses the rectangle's width as the wrap width.
 */
#include "controls/textdraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace textdraw {

namespace {

QStringList paragraphs(const QString& text, std::uint32_t format) {
    // On a single line, CR is dropped and LF becomes a space, so "a\r\nb" becomes "a b".
    if (format & kSingleLine) {
        QString line = text;
        line.remove(QLatin1Char('\r'));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {line};
    }
    QString normal = text;
    // CR LF and lone CR become LF before the split, so "a\r\rb" yields "a", "" and "b".
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

// Greedy break of one paragraph: at spaces where possible, inside a word when the word alone is
// wider than the line. A line holds at least one character so that breaking always advances.
void breakParagraph(const QFontMetrics& fm, const QString& paragraph, int wrapWidth, QStringList* out) {
    // An empty paragraph still gives one blank line, so blank lines keep their height.
    if (paragraph.isEmpty()) {
        out->append(QString());
        return;
    }
    int start = 0;
    const int n = paragraph.size();
    while (start < n) {
        int end = start;
        int lastSpace = -1;
        while (end < n) {
            if (paragraph[end] == QLatin1Char(' ')) lastSpace = end;
            // The prefix grows one character at a time, and end stops at the first character that
            // makes it overflow.
            if (fm.horizontalAdvance(paragraph.mid(start, end - start + 1)) > wrapWidth) break;
            ++end;
        }
        if (end >= n) {
            out->append(paragraph.mid(start));
            break;
        }
        // Example: if "hello wor" fits, "hello world" overflows at 'l' with lastSpace 5. The line
        // is "hello", and "world" follows once the space is skipped. An overflowing space breaks
        // right before it, and a word with no earlier space is cut hard.
        if (paragraph[end] == QLatin1Char(' ')) {
            out->append(paragraph.mid(start, end - start));
            start = end;
        } else if (lastSpace > start) {
            out->append(paragraph.mid(start, lastSpace - start));
            start = lastSpace;
        } else {
            // When even the first character is wider than the line, it still goes alone on a line.
            const int take = std::max(1, end - start);
            out->append(paragraph.mid(start, take));
            start += take;
        }
        // A line never starts with the spaces it was broken at.
        while (start < n && paragraph[start] == QLatin1Char(' ')) ++start;
    }
}

}  // namespace

// Low bits 0 or 1 give no horizontal flag (left). 0xC adds kSingleLine with kVCenter. Example:
// 0x0E gives kRight | kVCenter | kSingleLine = 0x26.
std::uint32_t FormatOfAlignment(std::uint8_t alignment) {
    std::uint32_t format = 0;
    switch (alignment & 0x3) {
        case 0x2:
            format |= kRight;
            break;
        case 0x3:
            format |= kCenter;
            break;
        default:
            break;
    }
    switch (alignment & 0xC) {
        case 0x8:
            format |= kBottom;
            break;
        case 0xC:
            format |= kVCenter | kSingleLine;
            break;
        default:
            break;
    }
    return format;
}

QStringList Lines(const QFont& font, const QString& text, std::uint32_t format, int wrapWidth) {
    QStringList lines;
    if (text.isEmpty()) return lines;
    const QFontMetrics fm(font);
    for (const QString& paragraph : paragraphs(text, format)) {
        // Word break is ignored on a single line or when wrapWidth is zero or less.
        if ((format & kWordBreak) && !(format & kSingleLine) && wrapWidth > 0)
            breakParagraph(fm, paragraph, wrapWidth, &lines);
        else
            lines.append(paragraph);
    }
    return lines;
}

QSize Measure(const QFont& font, const QString& text, std::uint32_t format, int wrapWidth) {
    const QStringList lines = Lines(font, text, format, wrapWidth);
    if (lines.isEmpty()) return QSize(0, 0);
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    // Example: three lines in a font 16 px high measure 48 px tall.
    return QSize(widest, fm.height() * lines.size());
}

void Draw(QPainter& painter, const QRect& rect, const QString& text, std::uint32_t format) {
    const QFont font = painter.font();
    const QStringList lines = Lines(font, text, format, rect.width());
    if (lines.isEmpty()) return;
    const QFontMetrics fm(font);
    const int lineHeight = fm.height();
    const int blockHeight = lineHeight * lines.size();
    int y = rect.top();
    // Centring wins over bottom when both are set. Example: a 48 px block in a 100 px rect starts
    // 26 px down. A block taller than the rect gets a negative offset, and the clip cuts it.
    if (format & kVCenter)
        y = rect.top() + (rect.height() - blockHeight) / 2;
    else if (format & kBottom)
        y = rect.top() + rect.height() - blockHeight;

    painter.save();
    // The clip is intersected with any clip already set; save and restore put the painter back.
    painter.setClipRect(rect, Qt::IntersectClip);
    for (const QString& line : lines) {
        const int lineWidth = fm.horizontalAdvance(line);
        int x = rect.left();
        // Centre wins over right when both flags are set.
        if (format & kCenter)
            x = rect.left() + (rect.width() - lineWidth) / 2;
        else if (format & kRight)
            x = rect.left() + rect.width() - lineWidth;
        // drawText places its baseline, so the ascent is added to put the line's top at y.
        painter.drawText(x, y + fm.ascent(), line);
        y += lineHeight;
    }
    painter.restore();
}

}  // namespace textdraw
