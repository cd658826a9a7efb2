#pragma once
// Comparison control of a page: its rules, their checks and columns as the page records give them.
// Checking entries against the expected values is not built yet.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "page/control.h"

class CControlCompare : public CControl {
  public:
    static constexpr int kMaxRules = 5;
    static constexpr int kMaxChecks = 8;
    static constexpr int kMaxColumns = 5;
    static constexpr std::size_t kSeparatorBytes = 10;
    static constexpr std::size_t kCommitBytes = 4096;
    static constexpr std::size_t kSubPageBytes = 10;
    static constexpr std::size_t kProgressBytes = 100;

    struct Check {
        std::uint8_t op = 0;  // the operator byte
        std::uint8_t outcome = 0;
        std::string dialogName;
        std::string text;  // kept without use
    };
    struct Column {
        std::string setName;
        std::string valueText;  // expected values joined by the separator
        std::string text;       // kept without use
    };
    struct Rule {
        std::uint8_t ruleKind = 0;  // 2 = quantity rule
        std::uint8_t reportMode = 0;
        std::string name;
        int checkCount = 0;
        std::array<Check, kMaxChecks> checks;
        int columnCount = 0;
        std::array<Column, kMaxColumns> columns;
    };

    CControlCompare();

    void Reset() override;

    std::vector<CControl*> startTexts;
    std::vector<CControl*> sumTexts;
    std::vector<CControl*> detailTexts;
    std::uint8_t mode = 0;
    std::int32_t startOffset = 0;
    std::int32_t startTotal = 0;
    std::int32_t unused[2] = {};
    std::uint8_t displayMode = 0;
    std::string separator;
    std::string commitTarget;
    std::string finalSubPage;
    int ruleCount = 0;
    std::array<Rule, kMaxRules> rules;
    std::string startText;
    std::string sumText;
    std::string detailText;
};
