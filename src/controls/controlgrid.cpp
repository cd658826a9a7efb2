/*
 * Reset clears a grid's size, lines, scroll position and all 16 by 16 cells, including each cell's
 * text and placed controls.
 */
#include "controls/controlgrid.h"

CControlGrid::CControlGrid(QWidget* parent) : CPendingWindow(parent, kKindGrid) {}

void CControlGrid::Reset() {
    CControl::Reset();
    columnCount = 0;
    rowCount = 0;
    lineWidth = 0;
    lineColor = kColourUnset;
    columnWidths = {};
    rowHeights = {};
    cellWidth = cellHeight = 0;
    tableWidth = tableHeight = 0;
    scrollX = scrollY = 0;
    attribute = 0;
    for (std::uint8_t& a : attributes) a = 0;
    text.clear();
    // Every cell slot is reset, not just the first `rowCount` by `columnCount`.
    for (auto& row : cells)
        for (CCellObj& cell : row) cell = CCellObj();
}
