#include "data/localdb.h"

#include <sqlite3.h>

#include <QString>
#include <cstdlib>
#include <mutex>

#include "data/sqlconnection.h"
#include "page/texthelpers.h"
#include "page/valueref.h"
#include "platform/codepage.h"

namespace data {
namespace {

struct Result {
    std::string name;
    std::vector<std::vector<std::string>> table;  // row 0: column names
    int Rows() const { return table.empty() ? 0 : static_cast<int>(table.size()) - 1; }
};

struct State {
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
    Result current;
    Result saved;
};

State& state() {
    static State s;
    return s;
}

constexpr std::size_t kPartBytes = 100;

}  // namespace

bool LocalDb_Open(const std::string& folder) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.db) return true;
    s.current = {};
    s.saved = {};
    s.path = folder;
    if (!s.path.empty() && s.path.back() != '/') s.path += '/';
    s.path += kLocalDbFile;
    sqlite3* db = nullptr;
    if (OpenConnection(s.path, &db) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A crash or kill leaves a consistent database; readers do not wait for a writer.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    s.db = db;
    return true;
}

bool LocalDb_Close() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool ok = true;
    if (s.db) {
        ok = sqlite3_close(s.db) == SQLITE_OK;
        if (!ok) {
            // A statement left open somewhere: finalise what remains so the file closes cleanly.
            while (sqlite3_stmt* statement = sqlite3_next_stmt(s.db, nullptr)) sqlite3_finalize(statement);
            sqlite3_close(s.db);
        }
        s.db = nullptr;
    }
    s.current = {};
    s.saved = {};
    return ok;
}

bool LocalDb_IsOpen() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.db != nullptr;
}

int LocalDb_OpenStatements() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int n = 0;
    if (s.db)
        for (sqlite3_stmt* st = sqlite3_next_stmt(s.db, nullptr); st; st = sqlite3_next_stmt(s.db, st)) ++n;
    return n;
}

SqlOutcome LocalDb_Run(std::string_view sql, const std::vector<SqlValue>& params,
                       const std::string& resultName) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    SqlOutcome out = RunStatement(s.db, sql, params, false, !resultName.empty());
    if (!resultName.empty()) {
        s.current.name = resultName.substr(0, kPartBytes);
        s.current.table = out.Ok() ? out.table : std::vector<std::vector<std::string>>();
    }
    return out;
}

bool LocalDb_Batch(const std::vector<std::string>& statements,
                   const std::vector<std::vector<SqlValue>>& rows) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.db) return false;
    if (!RunStatement(s.db, "BEGIN", {}, false).Ok()) return false;
    bool ok = true;
    for (std::size_t i = 0; i < statements.size() && ok; ++i)
        ok = RunStatement(s.db, statements[i], i < rows.size() ? rows[i] : std::vector<SqlValue>(), false)
                 .Ok();
    RunStatement(s.db, ok ? "COMMIT" : "ROLLBACK", {}, false);
    return ok;
}

void LocalDb_SaveResult() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.saved = std::move(s.current);
    s.current = {};
}

std::string LocalDb_ResolveReference(std::string_view query, bool* unchanged) {
    *unchanged = false;
    const std::size_t dot = query.find('.');
    const std::string name(query.substr(0, dot));
    State& s = state();
    std::string rowText;
    std::string column;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (name.size() > kPartBytes || name != s.current.name || dot == std::string_view::npos) return {};
    }
    std::string_view rest = query.substr(dot + 1);
    if (!rest.empty() && rest.back() == '}') rest.remove_suffix(1);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        *unchanged = true;
        return {};
    }
    column = std::string(rest.substr(0, colon));
    rowText = std::string(rest.substr(colon + 1));
    if (!rowText.empty() && rowText.front() == '{') {
        std::string inner = rowText.substr(1);
        if (!inner.empty() && inner.back() == '}') inner.pop_back();
        rowText = pageaction::ResolveValue(inner, nullptr);
    }
    const int row = std::atoi(rowText.c_str());
    std::lock_guard<std::mutex> lock(s.mutex);
    if (name != s.current.name || row < 1 || row > s.current.Rows()) return {};
    const std::vector<std::string>& header = s.current.table[0];
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] != column) continue;
        const std::string& utf8 = s.current.table[static_cast<std::size_t>(row)][c];
        return platform::EncodeText(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())),
                                    tovik::ProgramCodePage());
    }
    *unchanged = true;
    return {};
}

}  // namespace data
