#pragma once
// List selection of a page: its options with their parts, as the page record gives them. The list
// itself is not built yet and stays hidden.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/pendingwindow.h"

class CControlSelect : public CPendingWindow {
    Q_OBJECT
  public:
    static constexpr int kMaxOptions = 300;
    static constexpr int kMaxParts = 10;

    struct OptionPart {
        std::uint8_t attribute = 0;
        std::uint32_t foreColor = kColourUnset;
        std::uint32_t backColor = kColourUnset;
        QString caption;
        std::string text;
    };
    struct Option {
        std::uint8_t attribute = 0;
        std::uint32_t foreColor = kColourUnset;
        std::uint32_t backColor = kColourUnset;
        std::string value;  // the option's link
        QString caption;
        std::uint8_t attributes[2] = {};  // the first becomes the part count
        std::string text;
        std::vector<OptionPart> parts;
    };

    explicit CControlSelect(QWidget* parent);

    void Reset() override;
    int OptionCount() const override { return optionCount; }

    std::vector<Option> options;
    int optionCount = 0;
    std::uint8_t visibleRows = 0;
    std::uint8_t attribute = 0;
    std::uint8_t secondAttribute = 0;
    std::uint8_t mode = 0;
    std::uint8_t column = 0;
    std::string optionSource;          // "file:" from its second character on: options from a data file
    std::string defaultLink;           // used when the chosen option's link is empty
    std::vector<CControl*> pageTexts;  // the page's "selectpage" and "selectoption" texts
};
