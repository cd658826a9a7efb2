#pragma once
// SQL statement of a page: its identifier, statement and parameters as the page record gives them.
// "execute" (or a button of the sql kind) attaches it, which runs the statement against the local
// database through the data hooks; its row count and result code answer page references.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "page/control.h"

class CControlSql : public CControl {
  public:
    static constexpr std::size_t kIdBytes = 100;
    static constexpr std::size_t kSqlBytes = 4096;
    static constexpr std::size_t kParamBytes = 100;
    static constexpr std::size_t kKeyBytes = 100;
    // A result file in the cache folder that "writefile"/"appendfile" copy when no run of the
    // control holds rows for them.
    static constexpr const char* kResultFile = "toviktmprst.txt";

    CControlSql();

    void Reset() override;
    // Records the page and runs the statement.
    void Attach(ControlPage* page) override;
    // Keeps the statement, cut at kSqlBytes (length -1: up to the terminator). A statement holding
    // "{=property:FILE.KEY}" is taken from the line KEY of FILE.properties in the cache folder.
    void SetSql(const char* text, long length);
    void SetValue(const std::string& name, const std::string& value) { values[name] = value; }
    const std::string& GetId() const { return sqlId; }
    bool SqlValues(std::string* id, int* rows, int* code) const override {
        *id = sqlId;
        *rows = count;
        *code = result;
        return true;
    }
    bool WriteResultFile(const std::string& path, bool append) override;
    std::int32_t GetCount() const { return count; }
    std::int32_t GetResult() const { return result; }

    std::string sqlId;
    std::string sqlText;
    std::string resolvedSql;
    std::string paramSpec;
    std::int32_t result = -1;
    std::int32_t count = 0;
    std::string extraText;
    std::map<std::string, std::string> values;

    // What the last run of this control left; it goes with the page (Reset). The page's current
    // result, which "=sql:NAME.COLUMN:ROW" reads, is that of its sql control that ran last.
    std::string resultName;
    std::vector<std::vector<std::string>> resultTable;  // row 0: column names; empty after a failed run
    std::uint64_t resultRun = 0;                        // when it ran (increasing); 0: not yet
    // The rows that "writefile"/"appendfile" copy (then they are gone); none after a failed run.
    std::string pendingRows;
    bool hasPendingRows = false;
};
