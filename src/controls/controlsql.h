#pragma once
// SQL statement of a page: its identifier, statement and parameters as the page record gives them.
// Running it against the local database is not built yet.

#include <cstdint>
#include <map>
#include <string>

#include "page/control.h"

class CControlSql : public CControl {
  public:
    static constexpr std::size_t kIdBytes = 100;
    static constexpr std::size_t kSqlBytes = 4096;
    static constexpr std::size_t kParamBytes = 100;

    CControlSql();

    void Reset() override;
    // Keeps the statement, cut at kSqlBytes (length -1: up to the terminator).
    void SetSql(const char* text, long length);
    const std::string& GetId() const { return sqlId; }
    bool SqlValues(std::string* id, int* rows, int* code) const override {
        *id = sqlId;
        *rows = count;
        *code = result;
        return true;
    }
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
};
