#pragma once
// Menu of a page: up to 20 entries that become buttons. It holds what the page record gives;
// making the buttons is not built yet.

#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "page/control.h"

class CControlMenu : public CControl {
  public:
    static constexpr int kMaxEntries = 20;
    static constexpr std::size_t kKeyBytes = 100;
    static constexpr std::size_t kUrlBytes = 4096;
    static constexpr std::size_t kTextChars = 100;

    struct Entry {
        std::uint8_t col = 0;
        std::uint8_t row = 0;
        std::uint8_t disabled = 0;
        std::uint8_t hidden = 0;
        std::uint32_t foreColor = kColourUnset;
        std::uint32_t backColor = kColourUnset;
        std::string hotKey;
        std::string url;
        QString text;
        std::string extra;
        CControl* button = nullptr;
    };

    CControlMenu();

    void Reset() override;
    // Rebuilds entry `index`'s button after its text, flags or link changed (from a script).
    void RefreshEntry(int index);

    std::array<Entry, kMaxEntries> entries;
    int entryCount = 0;
    std::uint8_t flags = 0;
    std::uint8_t fontSize = 0;
    std::uint8_t col = 0;
    std::uint32_t backColor = kColourUnset;
    std::uint32_t foreColor = kColourUnset;
    std::uint8_t menuRow = 0;
    std::uint8_t menuWidth = 0;  // cells; 0 = automatic
    std::uint8_t extraWidth = 0;
    std::uint8_t numbering = 0;
};
