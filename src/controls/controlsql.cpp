#include "controls/controlsql.h"

#include <cstring>

#include "page/texthelpers.h"

CControlSql::CControlSql() : CControl(kKindSql, nullptr) {}

void CControlSql::Reset() {
    CControl::Reset();
    sqlId.clear();
    sqlText.clear();
    resolvedSql.clear();
    paramSpec.clear();
    result = -1;
    count = 0;
    extraText.clear();
    values.clear();
}

void CControlSql::SetSql(const char* text, long length) {
    if (!text) {
        sqlText.clear();
        return;
    }
    const std::size_t size = length < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(length));
    sqlText = tovik::CopyText(std::string_view(text, size), -1, kSqlBytes + 1);
}
