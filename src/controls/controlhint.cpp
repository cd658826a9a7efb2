#include "controls/controlhint.h"

CControlHint::CControlHint() : CControl(kKindHint, nullptr) {}

void CControlHint::Reset() {
    CControl::Reset();
    signalFlags = onTime = offTime = repeatCount = 0;
    soundFile.clear();
}
