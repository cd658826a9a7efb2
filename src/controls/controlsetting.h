#pragma once
// Setting of a page: a configuration key or command with its values. Of the keys, only those
// whose whole effect is storing the text are applied so far ("ScriptFile").

#include <string>

#include "page/control.h"

class CControlSetting : public CControl {
  public:
    static constexpr std::size_t kNameBytes = 32;
    static constexpr std::size_t kValueBytes = 4096;
    static constexpr std::size_t kExtraBytes = 16;

    CControlSetting();

    void Reset() override;
    // Applies the setting to the configuration (keys not applied yet are left alone).
    void Attach(ControlPage* page) override;

    std::string settingName;
    std::string settingValue;
    std::string settingExtra;
};
