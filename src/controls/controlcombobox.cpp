#include "controls/controlcombobox.h"

CControlCombobox::CControlCombobox(QWidget* parent) : CPendingWindow(parent, kKindComboBox) {}

void CControlCombobox::Reset() {
    CControl::Reset();
    listDefinition.clear();
    entries.clear();
    defaultIndex.clear();
    startX = startY = scope = 0;
    pickerTitle.clear();
    titleAlign = 0;
    disabledEntries.clear();
    focusedLook = false;
    param.clear();
    keep = false;
    text.clear();
    attribute = 0;
    visibleItems = 0;
    dropDownSize = 0;
    scriptObject = nullptr;
}
