/*
 * Holds a splash delay and link; Reset restores delay 1.
 */
#include "controls/controlsplash.h"

CControlSplash::CControlSplash() : CControl(kKindSplash, nullptr) {}

void CControlSplash::Reset() {
    CControl::Reset();
    delay = 1;
    link.clear();
}
