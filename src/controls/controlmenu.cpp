#include "controls/controlmenu.h"

CControlMenu::CControlMenu() : CControl(kKindMenu, nullptr) {}

void CControlMenu::Reset() {
    CControl::Reset();
    for (Entry& entry : entries) entry = Entry();
    entryCount = 0;
    flags = fontSize = col = 0;
    backColor = foreColor = kColourUnset;
    menuRow = menuWidth = extraWidth = numbering = 0;
}

// Filled in with the menu's buttons.
void CControlMenu::RefreshEntry(int /*index*/) {}
