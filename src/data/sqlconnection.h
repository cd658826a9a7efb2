#pragma once
// Every connection the program opens to a database file comes from here: statements run on it
// (from page scripts and SQL controls) cannot reach another file, so ATTACH, DETACH and
// VACUUM INTO are refused. A plain VACUUM still works.

#include <string>

struct sqlite3;

namespace data {

// Opens (creating) the file at `path`. The SQLite result code; on failure *db is closed and null.
int OpenConnection(const std::string& path, sqlite3** db);

}  // namespace data
