#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <new>

#include "perix/fontmetrics.h"

namespace perix {

int PaddingKind(std::uint32_t kind) {
    switch (kind) {
        case GUI_TEXT: return 0;
        case GUI_BUTTON: return 1;
        case GUI_INPUT: return 2;
        case GUI_SELECT: return 3;
        case GUI_RADIO: return 4;
        case GUI_CHECKBOX: return 5;
        case GUI_COMBOBOX: return 6;
        default: return -1;
    }
}

void SetFace(LogFont& logFont, const char16_t* face) {
    constexpr int kMax = static_cast<int>(sizeof(logFont.faceName) / sizeof(char16_t)) - 1;
    int n = 0;
    for (; face && n < kMax && face[n] != 0; ++n) logFont.faceName[n] = face[n];
    for (int i = n; i <= kMax; ++i) logFont.faceName[i] = 0;
}

namespace {

int CellHeightAt(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).height();
}

// Largest pixel size whose cell (ascent + descent) is not taller than `cellHeight`.
int FitPixelSize(const QFont& font, int cellHeight) {
    constexpr int kProbe = 1000;
    QFont probe(font);
    probe.setPixelSize(kProbe);
    QFontMetricsF metrics(probe);
    const qreal cell = metrics.ascent() + metrics.descent();
    int size = cell > 0 ? static_cast<int>(std::lround(cellHeight * kProbe / cell)) : cellHeight;
    size = std::max(1, size);
    while (size > 1 && CellHeightAt(font, size) > cellHeight) --size;
    while (CellHeightAt(font, size + 1) <= cellHeight) ++size;
    return size;
}

}  // namespace

FontHandle QtFontMaker::Create(const LogFont& logFont) {
    try {
        const auto* face = logFont.faceName;
        int length = 0;
        while (length < 32 && face[length] != 0) ++length;
        QFont font(QString::fromUtf16(face, length));
        font.setStyleStrategy(QFont::PreferDefault);
        if (logFont.weight > 0) font.setWeight(std::clamp(logFont.weight / 10, 0, 99));
        if (logFont.italic) font.setItalic(true);
        if (logFont.underline) font.setUnderline(true);
        if (logFont.strikeOut) font.setStrikeOut(true);

        // Negative heights are character heights, as devices take them.
        if (logFont.height < 0) {
            font.setPixelSize(std::max(1, -logFont.height));
        } else {
            const int cell = logFont.height == 0 ? kDefaultCellHeight : logFont.height;
            font.setPixelSize(FitPixelSize(font, cell));
        }
        if (logFont.width > 0) {
            const qreal natural = QFontMetricsF(font).averageCharWidth();
            if (natural > 0) {
                const long stretch = std::lround(logFont.width * 100.0 / natural);
                font.setStretch(static_cast<int>(std::clamp(stretch, 1L, 4000L)));
            }
        }
        return FontHandle(new Font(font, logFont));
    } catch (const std::bad_alloc&) {
        return FontHandle();
    }
}

// Sizes are pixel sizes, so the window's resolution does not change them.
Size QtFontMaker::Extent(const Font& font, const char16_t* sample, QWidget* /*window*/) {
    const QString text = QString::fromUtf16(sample);
    const QFontMetrics metrics(font.qfont());
    Size size;
    size.cx = metrics.horizontalAdvance(text);
    size.cy = metrics.height();
    return size;
}

}  // namespace perix
