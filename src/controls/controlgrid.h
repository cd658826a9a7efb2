#pragma once
// Grid of a page: its size, lines and cells as the page record and its cell ranges give them.
// Layout and drawing are not built yet; the window stays hidden.

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/pendingwindow.h"

struct CCellObj {
    std::uint32_t backColor = kColourUnset;  // unset: the grid's colour
    std::uint32_t foreColor = kColourUnset;
    std::uint8_t cellMode = 0;   // 2 = editable
    std::uint8_t cellAlign = 0;  // alignment bits as for texts
    QString cellText;
    std::vector<CControl*> cellControls;  // page controls placed in the cell
};

class CControlGrid : public CPendingWindow {
    Q_OBJECT
  public:
    static constexpr int kMaxCells = 16;  // rows and columns that hold cells

    explicit CControlGrid(QWidget* parent);

    void Reset() override;

    std::uint8_t columnCount = 0;
    std::uint8_t rowCount = 0;
    std::uint8_t lineWidth = 0;
    std::uint32_t lineColor = kColourUnset;
    std::array<std::uint16_t, kMaxCells> columnWidths = {};  // character cells
    std::array<std::uint16_t, kMaxCells> rowHeights = {};    // rows of the page mode
    int cellWidth = 0;
    int cellHeight = 0;
    int tableWidth = 0;
    int tableHeight = 0;
    int scrollX = 0;
    int scrollY = 0;
    std::uint8_t attribute = 0;
    std::uint8_t attributes[3] = {};
    std::string text;  // the record's first text
    std::array<std::array<CCellObj, kMaxCells>, kMaxCells> cells;
};
