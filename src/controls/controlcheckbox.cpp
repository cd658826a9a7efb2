#include "controls/controlcheckbox.h"

CControlCheckbox::CControlCheckbox(QWidget* parent) : CPendingWindow(parent, kKindCheckBox) {}

void CControlCheckbox::Reset() {
    CControl::Reset();
    caption.clear();
    checked = false;
    focused = false;
    groupName.clear();
    keep = false;
    minChecked = -1;
    maxChecked = -1;
    key.clear();
    listText1.clear();
    listText2.clear();
    options.clear();
    choiceOrder.clear();
    optionSource.clear();
    listText.clear();
    multiSelect = false;
    listTitle.clear();
    inGrid = false;
    scriptObject = nullptr;
}
