#include "controls/controlsetting.h"

CControlSetting::CControlSetting() : CControl(kKindSetting, nullptr) {}

void CControlSetting::Reset() {
    CControl::Reset();
    settingName.clear();
    settingValue.clear();
    settingExtra.clear();
}
