/*
 * Holds a page setting's name and values. Attaching applies only "ScriptFile", storing its value
 * in the shared configuration, and does nothing when there is no configuration.
 */
#include "controls/controlsetting.h"

#include "page/configsource.h"
#include "page/shareddata.h"

CControlSetting::CControlSetting() : CControl(kKindSetting, nullptr) {}

void CControlSetting::Reset() {
    CControl::Reset();
    settingName.clear();
    settingValue.clear();
    settingExtra.clear();
}

void CControlSetting::Attach(ControlPage*) {
    SharedData* shared = SharedData::Instance();
    ConfigSource* config = shared ? shared->Config() : nullptr;
    if (!config) return;
    // The page's script file, run once the page's controls are shown.
    if (settingName == "ScriptFile") config->SetValue(settingName, settingValue);
}
