#include "controls/controlmessage.h"

CControlMessage::CControlMessage() : CControl(kKindMessage, nullptr) {}

void CControlMessage::Reset() {
    CControl::Reset();
    text.clear();
}
