#include "controls/controlradio.h"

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
