#pragma once
// Metric records and font making of the device library (not part of the interface).

#include <cstdint>
#include <memory>

#include "perix/perix.h"

namespace perix {

inline constexpr int kFontCount = 60;
inline constexpr int kPageModes = 8;
inline constexpr int kGuiModes = 4;
inline constexpr int kPaddingKinds = 7;

// One GUI mode and page mode: 60 fonts with their cell sizes and paddings. Arrays are indexed by
// the font index 1..60 ([0] is unused). Copying a record shares its fonts.
struct FontMetricRecord {
    std::uint8_t cellWidth = 0;   // half-width cell of font 1
    std::uint8_t rowHeight = 0;   // one text row of the page mode
    std::uint8_t leftMargin = 0;  // added to every x position
    std::uint8_t topGap = 0;      // added to every y position
    std::uint8_t rowGap = 0;      // between rows
    std::uint16_t widths[kFontCount + 1] = {};
    std::uint16_t heights[kFontCount + 1] = {};
    FontHandle fonts[kFontCount + 1];
    _guiRect paddings[kFontCount + 1][kPaddingKinds] = {};
};

// Padding kind of a control kind, or -1 when the kind has no paddings.
int PaddingKind(std::uint32_t guiCtlKind);

// Page mode and font index as every lookup reads them: out of range -> 1.
inline int ClampPageMode(int pageMode) {
    return pageMode < 1 || pageMode > kPageModes ? 1 : pageMode;
}
inline int ClampFontIndex(int index) {
    return index < 1 || index > kFontCount ? 1 : index;
}

// Copies a zero-terminated face of at most 31 units (plus terminator) into a description.
void SetFace(LogFont& logFont, const char16_t* face);

// Makes fonts from their descriptions and measures text in them. The metric tables are built
// over this seam so that tests can give fixed metrics.
class FontMaker {
  public:
    virtual ~FontMaker() = default;
    // A font as described; null when it cannot be made.
    virtual FontHandle Create(const LogFont& logFont) = 0;
    // Extent of one line of `sample` drawn from (0, 0): right and bottom of its rectangle.
    virtual Size Extent(const Font& font, const char16_t* sample, QWidget* window) = 0;
};

// Fonts through Qt. A description's height is a cell height (ascent + descent), as the devices'
// metrics mean it, so the pixel size is fitted to it; a width stretches the face so that its
// average character is that wide. Height 0 asks for the default cell height. A face that cannot
// make the cell (a bitmap face does not scale) is replaced by the desktop's default face; the
// description keeps the name asked for.
class QtFontMaker : public FontMaker {
  public:
    static constexpr int kDefaultCellHeight = 16;

    FontHandle Create(const LogFont& logFont) override;
    Size Extent(const Font& font, const char16_t* sample, QWidget* window) override;
};

}  // namespace perix
