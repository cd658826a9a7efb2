#pragma once
// What the data controls (sql, data set, data operation) ask of the local-data library, which sits
// above the controls. Every hook has a harmless default (nothing runs, nothing is loaded); the
// program installs the real set, tests install their own. A data set's split needs no hook.

#include <string>

class CControlDataOperate;
class CControlSql;
class ControlPage;

class DataHooks {
  public:
    virtual ~DataHooks() = default;
    // Right after the page-stream reader filled the record (reader's thread): the table snapshot
    // that a query reads.
    virtual void LoadTable(CControlDataOperate*) {}
    // Runs the operation once for `page` (window thread).
    virtual void RunOperation(CControlDataOperate*, ControlPage*) {}
    // Runs the statement with its parameters; sets count and result.
    virtual void RunSql(CControlSql*, ControlPage*) {}
    // The statement of "{=property:FILE.KEY}" looked up in FILE.properties of the cache folder;
    // false leaves the statement as it was.
    virtual bool PropertySql(const char* /*file*/, const char* /*key*/, std::string* /*sql*/) {
        return false;
    }
    // Copies the rows of the control's last run (else the result file) to `path` (inside the cache
    // folder); true when the copy is good.
    virtual bool WriteResultFile(CControlSql*, const std::string& /*path*/, bool /*append*/) { return false; }

    // The set in use (never null); null restores the defaults.
    static DataHooks& Get();
    static void Install(DataHooks* hooks);
};
