#include "controls/controlselect.h"

CControlSelect::CControlSelect(QWidget* parent) : CPendingWindow(parent, kKindSelect) {}

void CControlSelect::Reset() {
    CControl::Reset();
    options.clear();
    optionCount = 0;
    visibleRows = 0;
    attribute = 0;
    secondAttribute = 0;
    mode = 0;
    column = 0;
    optionSource.clear();
    defaultLink.clear();
    pageTexts.clear();
}
