#pragma once
// Hint of a page: a signal pattern and a sound file for the device library. It holds what the
// page record gives; playing it is not built yet.

#include <cstdint>
#include <string>

#include "page/control.h"

class CControlHint : public CControl {
  public:
    static constexpr std::size_t kSoundBytes = 100;

    CControlHint();

    void Reset() override;

    std::uint8_t signalFlags = 0;
    std::uint8_t onTime = 0;  // tenths of a second
    std::uint8_t offTime = 0;
    std::uint8_t repeatCount = 0;
    std::string soundFile;
};
