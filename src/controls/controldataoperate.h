#pragma once
// Data operation of a page: a query or change of a table file in the cache folder, as the page
// record gives it. Running it is not built yet.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "page/control.h"

class CControlDataOperate : public CControl {
  public:
    static constexpr std::size_t kTextBytes = 100;
    static constexpr int kMaxNames = 10;

    CControlDataOperate();

    void Reset() override;
    const std::string& GetExtra() const { return extra; }
    bool SetActionFlag(ActionFlag flag, bool on) override {
        if (flag != ActionFlag::kEnable) return false;
        enabled = on;
        return true;
    }

    std::uint8_t operation = 0;  // 1 query, 2 create, 3 append, 4 update, 5 delete, 6 list names
    std::uint8_t done = 0;
    bool enabled = true;  // cleared by the "active" action; running honours it
    std::string separator;
    std::string fileName;
    std::string keyNames;
    std::string keyValues;
    std::string resultNames;
    std::string targets;
    std::string extra;
    int columnCount = 0;
    int rowCount = 0;
    int keyCount = 0;
    std::array<int, kMaxNames> keyColumns = {};
    int resultCount = 0;
    std::array<int, kMaxNames> resultColumns = {};
    std::string fileText;
    std::vector<std::vector<std::string>> cells;
};
