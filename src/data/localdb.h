#pragma once
// The process-wide local database "sqlite.db" in the cache folder (write-ahead log, a busy
// timeout), opened at start-up and closed at shutdown, and how "=sql:NAME.COLUMN:ROW" references
// read a query result. Each page has its own current result (its sql control that ran last), so
// one page never reads another's rows. Any thread: the state is guarded.

#include <string>
#include <string_view>
#include <vector>

#include "data/sqlrunner.h"

struct sqlite3;

namespace data {

constexpr const char* kLocalDbFile = "sqlite.db";
constexpr int kBusyTimeoutMs = 5000;

// Opens (creating) `folder` + "sqlite.db". False when it cannot be opened (the handle stays empty).
bool LocalDb_Open(const std::string& folder);
// Closes the connection (every statement is finalised by then) and drops the state; true when the
// engine reported success or nothing was open.
bool LocalDb_Close();
bool LocalDb_IsOpen();
// Statements not yet finalised on the connection (0 when closed); for checks.
int LocalDb_OpenStatements();

// Runs a statement on the local database; `wantTable` fills the outcome's table of texts.
SqlOutcome LocalDb_Run(std::string_view sql, const std::vector<SqlValue>& params, bool wantTable = false);
// Runs `work` inside one transaction on the local database (many inserts at once); false on error.
bool LocalDb_Batch(const std::vector<std::string>& statements,
                   const std::vector<std::vector<SqlValue>>& rows);

// At most this many bytes of a result's name and of a reference's name count.
constexpr std::size_t kResultNameBytes = 100;

// "=sql:NAME.COLUMN:ROW}" (the text after "=sql:"): the value at ROW (1-based) of COLUMN in the
// current result `table` (row 0 the column names) named `name`, in the program code page. Empty
// when NAME differs or ROW is out of range; `unchanged` is set when the reference stays as it was
// (no ":" or no such column).
std::string LocalDb_ResolveReference(std::string_view query, const std::string& name,
                                     const std::vector<std::vector<std::string>>& table, bool* unchanged);

}  // namespace data
