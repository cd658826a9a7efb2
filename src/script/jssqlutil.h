#pragma once
// The script class "SQLUtil": page scripts run SQL on a database file of their choice in the cache
// folder. One native object for the process holds the connection that every SQLUtil object shares;
// outcomes come back as result texts and the result and message properties, never as exceptions.

#include <string>
#include <vector>

#include "data/sqlrunner.h"

struct sqlite3;

class JSSQLUtil {
  public:
    ~JSSQLUtil();

    // The shared object, made on first use; null before.
    static JSSQLUtil* Instance(bool create);

    void ClearErrors();
    // Opens `fileName` in the cache folder (a name that leaves it is refused).
    void Open(const std::string& cacheFolder, const std::string& fileName);
    void Close();
    // Runs a statement, recording its errors; the rows text and count when `wantRows`.
    data::SqlOutcome Run(const std::string& sql, const std::vector<data::SqlValue>& params, bool wantRows);
    void SetProgramError(int code) { programError_ = code; }

    bool Ok() const { return programError_ == 0 && engineCode_ == 0; }
    std::string Message() const;
    const std::string& Path() const { return path_; }
    const std::string& LastStatement() const { return lastSql_; }
    bool IsOpen() const { return db_ != nullptr; }
    int OpenStatements() const;

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
    int engineCode_ = 0;
    std::string engineMessage_;
    int programError_ = 0;
    std::string lastSql_;
};

namespace jssqlutil {
// Defines "SQLUtil" on the engine global (and on page globals of realms made after a late
// registration). Call before the script host starts.
void Register();
}  // namespace jssqlutil
