#pragma once
// Print job of a page: printer, connection, address and data as the page record gives them.
// Printing is not built yet.

#include <cstdint>
#include <string>

#include "page/control.h"

class CControlPrint : public CControl {
  public:
    static constexpr std::size_t kAddressBytes = 100;
    static constexpr std::size_t kDataBytes = 262144;
    static constexpr std::size_t kFollowUrlBytes = 4096;
    static constexpr std::size_t kResultBytes = 100;
    static constexpr std::size_t kReplyBytes = 256;

    CControlPrint();

    void Reset() override;

    ControlPage* jobPage = nullptr;  // page that started the last job
    std::uint8_t done = 0;
    std::uint8_t printerType = 0;
    std::uint8_t connection = 0;
    std::uint8_t printerOption = 0;
    std::string address;
    std::string printData;
    std::string followUrl;
    std::uint32_t dataLength = 0;
    std::string resultText;
    std::string reply;
};
