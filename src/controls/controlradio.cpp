#include "controls/controlradio.h"

#include "page/texthelpers.h"

CControlRadio::CControlRadio(QWidget* parent) : CPendingWindow(parent, kKindRadio) {}

void CControlRadio::Reset() {
    CControl::Reset();
    caption.clear();
    groupName.clear();
    keep = false;
    key.clear();
    checked = false;
    scriptObject = nullptr;
}

std::string CControlRadio::CaptionText() const {
    return tovik::ToMultibyte(caption, 2 * 100 + 1);
}
