#pragma once
// Data set of a page: a text that is split at a separator into named items, which page references
// ("=dataoperate:NAME:INDEX") and data operations read through the page engine's value map.

#include <string>
#include <vector>

#include "page/control.h"

class CControlDataset : public CControl {
  public:
    static constexpr int kMaxItems = 500;
    static constexpr std::size_t kSetNameBytes = 100;
    static constexpr std::size_t kSeparatorBytes = 10;
    static constexpr std::size_t kTextBytes = 4096;

    CControlDataset();

    void Reset() override;
    // Splits the text into items and registers them under the set's name.
    void Attach(ControlPage* page) override;
    // Adds an item to the text (a query delivering into the set); Attach splits it again.
    void AddItem(const std::string& value);
    // Publishes the items under the set's name in the page engine's value map.
    void Register() const;

    // Pieces of `text` cut at `separator` (empty pieces kept), at most kMaxItems. A separator "#"
    // with a text "x#n" gives n copies of x.
    static std::vector<std::string> SplitText(const std::string& text, const std::string& separator);

    int itemCount = 0;
    std::vector<std::string> items;
    std::string setName;
    std::string separator;
    std::string text;
};
