#pragma once
// Setting of a page: a configuration key or command with its values. It holds what the page
// record gives; applying it is not built yet.

#include <string>

#include "page/control.h"

class CControlSetting : public CControl {
  public:
    static constexpr std::size_t kNameBytes = 32;
    static constexpr std::size_t kValueBytes = 4096;
    static constexpr std::size_t kExtraBytes = 16;

    CControlSetting();

    void Reset() override;

    std::string settingName;
    std::string settingValue;
    std::string settingExtra;
};
