#include "controls/controlcheckbox.h"

#include "page/texthelpers.h"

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

std::string CControlCheckbox::CaptionText() const {
    return tovik::ToMultibyte(caption, 2 * 100 + 1);
}

void CControlCheckbox::GroupLimits(int* minimum, int* maximum) const {
    // Any member that states a limit gives it to the group.
    *minimum = minChecked;
    *maximum = maxChecked;
    const ControlPage* owner = page ? page : ControlPage::Current();
    if (!owner) return;
    for (const CControl* control : owner->Controls()) {
        if (control->kind != kKindCheckBox) continue;
        const auto* box = static_cast<const CControlCheckbox*>(control);
        if (box->groupName != groupName) continue;
        if (*minimum < 0 && box->minChecked >= 0) *minimum = box->minChecked;
        if (*maximum < 0 && box->maxChecked >= 0) *maximum = box->maxChecked;
    }
}
