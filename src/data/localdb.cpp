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

// Shared by every function here; `db` is null while closed, and both fields are touched only with
// `mutex` held.
struct State {
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

bool LocalDb_Open(const std::string& folder) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A second Open keeps the first connection and its path, even when `folder` differs.
    if (s.db) return true;
    s.path = folder;
    // Folder "cache" becomes "cache/sqlite.db"; an empty folder leaves the bare file name.
    if (!s.path.empty() && s.path.back() != '/') s.path += '/';
    s.path += kLocalDbFile;
    sqlite3* db = nullptr;
    if (OpenConnection(s.path, &db) != SQLITE_OK) return false;
    // A statement waits up to kBusyTimeoutMs for a lock held by another connection before it fails
    // as busy.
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

SqlOutcome LocalDb_Run(std::string_view sql, const std::vector<SqlValue>& params, bool wantTable) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return RunStatement(s.db, sql, params, false, wantTable);
}

bool LocalDb_Batch(const std::vector<std::string>& statements,
                   const std::vector<std::vector<SqlValue>>& rows) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.db) return false;
    if (!RunStatement(s.db, "BEGIN", {}, false).Ok()) return false;
    bool ok = true;
    // Statements run in order with rows[i] as parameters (none when `rows` is shorter), and the
    // loop stops at the first failure, which then rolls back. An empty list commits an empty
    // transaction and returns true.
    for (std::size_t i = 0; i < statements.size() && ok; ++i)
        ok = RunStatement(s.db, statements[i], i < rows.size() ? rows[i] : std::vector<SqlValue>(), false)
                 .Ok();
    RunStatement(s.db, ok ? "COMMIT" : "ROLLBACK", {}, false);
    return ok;
}

std::string LocalDb_ResolveReference(std::string_view query, const std::string& name,
                                     const std::vector<std::vector<std::string>>& table, bool* unchanged) {
    *unchanged = false;
    const std::size_t dot = query.find('.');
    const std::string_view wanted = query.substr(0, dot);
    // With no dot, `wanted` is the whole query and the result is empty. Example: query
    // "res.price:2}" with name "res" gives column "price" and row text "2".
    if (wanted.size() > kResultNameBytes || wanted != name || dot == std::string_view::npos) return {};
    std::string_view rest = query.substr(dot + 1);
    if (!rest.empty() && rest.back() == '}') rest.remove_suffix(1);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        *unchanged = true;
        return {};
    }
    const std::string_view column = rest.substr(0, colon);
    std::string rowText(rest.substr(colon + 1));
    // A row written as "{x}" takes its number from the value reference x, resolved without a page.
    if (!rowText.empty() && rowText.front() == '{') {
        std::string inner = rowText.substr(1);
        if (!inner.empty() && inner.back() == '}') inner.pop_back();
        rowText = pageaction::ResolveValue(inner, nullptr);
    }
    const int row = std::atoi(rowText.c_str());
    // Row 0 is the header, so a header and three rows accept 1 to 3; atoi turns non-numeric text
    // into 0, which is refused.
    const int rows = table.empty() ? 0 : static_cast<int>(table.size()) - 1;
    if (row < 1 || row > rows) return {};
    const std::vector<std::string>& header = table[0];
    const std::vector<std::string>& cells = table[static_cast<std::size_t>(row)];
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] != column) continue;
        // The first column with a matching name wins; a row shorter than the header gives empty
        // text.
        const std::string utf8 = c < cells.size() ? cells[c] : std::string();
        return platform::EncodeText(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())),
                                    tovik::ProgramCodePage());
    }
    *unchanged = true;
    return {};
}

}  // namespace data
