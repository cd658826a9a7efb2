#include "controls/controlsubxml.h"

#include <algorithm>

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

// Showing and leaving are filled in with the views; until then a holder stays closed.
void CControlSubxml::Open() {}
void CControlSubxml::Leave() {}
void CControlSubxml::ShowHead() {}
void CControlSubxml::ShowFoot() {}
std::string CControlSubxml::MapParameter(const std::string&) const { return {}; }
CControlSubxml* CControlSubxml::OpenHolder() { return nullptr; }

void CControlSubxml::SetParameters(const std::string& link) {
    parameters = link.substr(0, std::min(link.size(), kParametersBytes - 1));
}
