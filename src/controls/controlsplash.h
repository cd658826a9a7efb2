#pragma once
// Splash redirect of a page: after a delay the page goes to a link. It holds what the page record
// gives; the timed redirect is not built yet.

#include <cstdint>
#include <string>

#include "page/control.h"

class CControlSplash : public CControl {
  public:
    static constexpr std::size_t kLinkBytes = 4096;

    CControlSplash();

    void Reset() override;

    std::uint8_t delay = 1;  // tenths of a second; 0 in the record is taken as 1
    std::string link;
};
