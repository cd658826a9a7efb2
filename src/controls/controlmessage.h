#pragma once
// Message of a page: one text. A page with a message shows only it; showing it is not built yet.

#include <string>

#include "page/control.h"

class CControlMessage : public CControl {
  public:
    static constexpr std::size_t kTextBytes = 100;

    CControlMessage();

    void Reset() override;

    std::string text;
};
