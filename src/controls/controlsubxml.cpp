#include "controls/controlsubxml.h"

std::atomic<bool> CControlSubxml::barsEnabled{false};
std::atomic<bool> CControlSubxml::barsShown{false};

CControlSubxml::CControlSubxml() : CControl(kKindSubPage, nullptr) {}

void CControlSubxml::Reset() {
    CControl::Reset();
    attribute = dialogKind = widthCells = heightRows = 0;
    subName.clear();
    parameters.clear();
    innerFontMode = 1;
    innerForeColor = innerBackColor = kColourUnset;
}
