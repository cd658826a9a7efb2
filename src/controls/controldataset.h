#pragma once
// Data set of a page: a text that is split at a separator into named items. It holds what the page
// record gives; the split is not built yet.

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

    int itemCount = 0;
    std::vector<std::string> items;
    std::string setName;
    std::string separator;
    std::string text;
};
