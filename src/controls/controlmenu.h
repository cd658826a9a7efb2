#pragma once
// Menu of a page: up to 20 entries that become a column of numbered commit buttons when the menu
// is attached to its page (at once, when the page takes it). The buttons belong to the page like
// its other buttons; each remembers the menu and its entry number.

#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "page/control.h"

class CControlButton;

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
    // Makes one button per entry and adds it to `page` (a CTovikPage); once per use of the menu.
    void Attach(ControlPage* page) override;
    // Copies entry `index`'s link, caption, `disabled` and `hidden` into its button after a script
    // changed them, and refreshes the button when its page is on screen.
    void RefreshEntry(int index);

    // What entry `index` (from 0) gives its button: the key that chooses it and its caption.
    std::string HotKeyOf(int index) const;
    QString CaptionOf(int index) const;
    // The width of every button in cells: the menu's width, or the automatic width (room for the
    // entry number) plus `extraWidth`; never less than the widest caption needs.
    std::uint16_t ButtonWidth() const;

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
    // 1: the entry's text alone; 2: keys "1".."9" and captions "n.text"; 3: keys "@01".."@09",
    // "@10".. and captions "n.text"; other: no key, captions "n.text".
    std::uint8_t numbering = 0;

  private:
    void ApplyEntry(int index, CControlButton* button) const;
    bool built_ = false;
};
