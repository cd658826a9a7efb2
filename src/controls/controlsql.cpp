/*
 * Holds a page's SQL statement, its parameters and what its last run left. Attaching runs the
 * statement through the data hooks, and result files are written the same way.
 */
#include "controls/controlsql.h"

#include <cstring>

#include "controls/datahooks.h"
#include "page/texthelpers.h"

CControlSql::CControlSql() : CControl(kKindSql, nullptr) {}

void CControlSql::Reset() {
    CControl::Reset();
    sqlId.clear();
    sqlText.clear();
    resolvedSql.clear();
    paramSpec.clear();
    // -1 means no result yet.
    result = -1;
    count = 0;
    extraText.clear();
    values.clear();
    resultName.clear();
    resultTable.clear();
    resultRun = 0;
    pendingRows.clear();
    hasPendingRows = false;
}

void CControlSql::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    DataHooks::Get().RunSql(this, owner);
}

void CControlSql::SetSql(const char* text, long length) {
    if (!text) {
        sqlText.clear();
        return;
    }
    // A negative length measures up to the terminator; otherwise the copy stops at the length or
    // at an earlier terminator.
    const std::size_t size = length < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(length));
    const std::string work = tovik::CopyText(std::string_view(text, size), -1, kSqlBytes + 1);
    static constexpr std::string_view kMarker = "{=property:";
    const std::size_t at = work.find(kMarker);
    if (at == std::string::npos) {
        sqlText = work;
        return;
    }
    // Text before the marker is dropped. "{=property:q.list}" gives file "q" and key "list" once
    // the trailing braces and newlines are stripped; with no dot the key is empty.
    const std::string rest = work.substr(at + kMarker.size());
    const std::size_t dot = rest.find('.');
    const std::string file = rest.substr(0, dot);
    std::string key = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    while (!key.empty() && (key.back() == '}' || key.back() == '\n')) key.pop_back();
    if (key.size() > kKeyBytes) key.resize(kKeyBytes);
    std::string found;
    // If the lookup fails, the statement kept from before stays as it was.
    if (DataHooks::Get().PropertySql(file.c_str(), key.c_str(), &found))
        sqlText = tovik::CopyText(found, -1, kSqlBytes + 1);
}

bool CControlSql::WriteResultFile(const std::string& path, bool append) {
    return DataHooks::Get().WriteResultFile(this, path, append);
}
