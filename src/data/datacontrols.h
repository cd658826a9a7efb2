#pragma once
// The local-data library behind the data controls and the "=sql:" / "=file:" references: the
// program installs one LocalData after opening the database. Window thread, except LoadTable,
// which the page-stream reader calls on its worker.

#include <string>

#include "controls/datahooks.h"
#include "page/valueref.h"

namespace data {

class LocalData : public DataHooks, public pageaction::DataReferences {
  public:
    // `cacheFolder` ends in "/".
    explicit LocalData(std::string cacheFolder) : cacheFolder_(std::move(cacheFolder)) {}

    void LoadTable(CControlDataOperate* op) override;
    void RunOperation(CControlDataOperate* op, ControlPage* page) override;
    void RunSql(CControlSql* sql, ControlPage* page) override;
    bool PropertySql(const char* file, const char* key, std::string* sql) override;
    bool WriteResultFile(CControlSql* sql, const std::string& path, bool append) override;

    std::string PageSqlQuery(std::string_view query, const ControlPage* page) override;
    std::string FileValue(std::string_view reference) override;

    // Installs `local` as both hook sets (null: the defaults again).
    static void Install(LocalData* local);

  private:
    std::string cacheFolder_;
};

}  // namespace data
