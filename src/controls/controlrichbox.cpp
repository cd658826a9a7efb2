/*
 * Makes the rich text box an input field that is created hidden and takes no room, with a size of
 * zero.
 */
#include "controls/controlrichbox.h"

CControlRichbox::CControlRichbox(QWidget* parent, int creationValue)
    : CControlInput(parent, creationValue & 0xFF, kKindRichBox) {}

void CControlRichbox::Reset() {
    CControlInput::Reset();
    multiTapKey = 0;
    multiTapPos = 0;
    multiTapCount = 0;
}

void CControlRichbox::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore,
                             std::uint32_t defaultBack) {
    CreateHidden(pageFontMode, defaultFore, defaultBack);
    CControl::width = 0;
    CControl::height = 0;
}

void CControlRichbox::CalcSize(std::uint8_t, QSize* size) {
    if (size) *size = QSize(0, 0);
}
