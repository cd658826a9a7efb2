#include "controls/controlrichbox.h"

CControlRichbox::CControlRichbox(QWidget* parent, int creationValue)
    : CControlInput(parent, creationValue & 0xFF, kKindRichBox) {}

void CControlRichbox::Reset() {
    CControlInput::Reset();
    multiTapKey = 0;
    multiTapPos = 0;
    multiTapCount = 0;
}
