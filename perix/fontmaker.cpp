#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "perix/fontmetrics.h"

namespace perix {

int PaddingKind(std::uint32_t kind) {
    switch (kind) {
        case GUI_TEXT:
            return 0;
        case GUI_BUTTON:
            return 1;
        case GUI_INPUT:
            return 2;
        case GUI_SELECT:
            return 3;
        case GUI_RADIO:
            return 4;
        case GUI_CHECKBOX:
            return 5;
        case GUI_COMBOBOX:
            return 6;
        default:
            return -1;
    }
}

void SetFace(LogFont& logFont, const char16_t* face) {
    constexpr int kMax = static_cast<int>(sizeof(logFont.faceName) / sizeof(char16_t)) - 1;
    int n = 0;
    for (; face && n < kMax && face[n] != 0; ++n) logFont.faceName[n] = face[n];
    for (int i = n; i <= kMax; ++i) logFont.faceName[i] = 0;
}

namespace {

// Building the tables asks the same questions of the same faces many times (fonts 31..60 repeat
// font 30, the page modes share heights, a second start-up repeats the first): keep the answers.
struct Answers {
    std::mutex mutex;
    std::map<std::pair<QString, int>, int> pixelSizes;    // (font key, cell height) -> pixel size
    std::map<QString, qreal> averageWidths;               // font key -> average character width
    std::map<std::pair<QString, QString>, Size> extents;  // (font key, sample) -> extent
};

Answers& TheAnswers() {
    static Answers answers;
    return answers;
}

// Everything of a font that changes its metrics.
QString KeyOf(const QFont& font) {
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(font.family())
        .arg(font.pixelSize())
        .arg(font.stretch())
        .arg(font.weight())
        .arg(font.italic() ? 1 : 0);
}

int CellHeightAt(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).height();
}

// A cell is never shorter than a quarter of the pixel size in a face that scales; a face whose
// cell stays within the asked height up to there does not scale (a bitmap face).
constexpr int kMaxPixelsPerCellRow = 4;

// Largest pixel size whose cell (ascent + descent) is not taller than `cellHeight`; 0 when the
// face cannot make that cell.
int FitPixelSize(const QFont& font, int cellHeight) {
    constexpr int kProbe = 1000;
    const int limit = kMaxPixelsPerCellRow * std::max(1, cellHeight);
    QFont probe(font);
    probe.setPixelSize(kProbe);
    QFontMetricsF metrics(probe);
    const qreal cell = metrics.ascent() + metrics.descent();
    int size = cell > 0 ? static_cast<int>(std::lround(cellHeight * kProbe / cell)) : cellHeight;
    size = std::clamp(size, 1, limit);
    while (size > 1 && CellHeightAt(font, size) > cellHeight) --size;
    while (size < limit && CellHeightAt(font, size + 1) <= cellHeight) ++size;
    return size < limit ? size : 0;
}

// Pixel size for a cell, remembered per face; a face that cannot make the cell gives way to the
// default face.
void FitCell(Answers& answers, QFont& font, int cellHeight) {
    const auto fit = [&answers, cellHeight](const QFont& f) {
        const auto key = std::make_pair(KeyOf(f), cellHeight);
        auto known = answers.pixelSizes.find(key);
        if (known == answers.pixelSizes.end()) {
            known = answers.pixelSizes.emplace(key, FitPixelSize(f, cellHeight)).first;
        }
        return known->second;
    };
    int size = fit(font);
    if (size == 0) {
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        size = fit(font);
    }
    font.setPixelSize(size > 0 ? size : std::max(1, cellHeight));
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
        Answers& answers = TheAnswers();
        std::lock_guard<std::mutex> lock(answers.mutex);
        if (logFont.height < 0) {
            font.setPixelSize(std::max(1, -logFont.height));
        } else {
            FitCell(answers, font, logFont.height == 0 ? kDefaultCellHeight : logFont.height);
        }
        if (logFont.width > 0) {
            auto known = answers.averageWidths.find(KeyOf(font));
            if (known == answers.averageWidths.end()) {
                known =
                    answers.averageWidths.emplace(KeyOf(font), QFontMetricsF(font).averageCharWidth()).first;
            }
            const qreal natural = known->second;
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
    Answers& answers = TheAnswers();
    std::lock_guard<std::mutex> lock(answers.mutex);
    const auto key = std::make_pair(KeyOf(font.qfont()), text);
    auto known = answers.extents.find(key);
    if (known == answers.extents.end()) {
        const QFontMetrics metrics(font.qfont());
        known = answers.extents.emplace(key, Size{metrics.horizontalAdvance(text), metrics.height()}).first;
    }
    return known->second;
}

}  // namespace perix
