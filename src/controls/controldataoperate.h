#pragma once
// Data operation of a page: a query or change of a table file in the cache folder, as the page
// record gives it. The reader has the table loaded right after the record (the snapshot a query
// reads); attaching runs the operation once, through the data hooks.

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
    // Runs the operation unless it ran on this page already or an action made it inactive.
    void Attach(ControlPage* page) override;
    const std::string& GetExtra() const { return extra; }
    bool SetActionFlag(ActionFlag flag, bool on) override {
        if (flag != ActionFlag::kEnable) return false;
        enabled = on;
        return true;
    }
    // Texts of `page` whose value is a data reference take its value again; empty inputs with a
    // default-value reference take theirs.
    static void RefreshPage(ControlPage* page);

    std::uint8_t operation = 0;  // 1 query, 2 create, 3 append, 4 update, 5 delete, 6 list names
    std::uint8_t done = 0;
    bool enabled = true;  // cleared by the "active" action; running honours it
    std::string separator;
    std::string fileName;
    std::string keyNames;
    std::string keyValues;
    std::string resultNames;
    std::string targets;
    std::string extra;  // also the name that actions ("execute", "active") give it
    int columnCount = 0;
    int rowCount = 0;
    int keyCount = 0;
    std::array<int, kMaxNames> keyColumns = {};
    int resultCount = 0;
    std::array<int, kMaxNames> resultColumns = {};
    std::string fileText;
    std::vector<std::vector<std::string>> cells;
    bool loaded = false;                  // the table file was read at page load
    std::vector<std::string> targetList;  // operation 6: the names it lists
};
