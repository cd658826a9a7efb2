#include "data/datacontrols.h"

#include <QString>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "controls/controlsql.h"
#include "data/dataoperation.h"
#include "data/localdb.h"
#include "page/pageaction.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/codepage.h"
#include "platform/safepath.h"

namespace data {
namespace {

constexpr std::size_t kFileLineBytes = 4096;

bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return static_cast<bool>(in) || in.eof();
}

std::string toUtf8(const std::string& codePageText) {
    const QByteArray utf8 = platform::DecodeText(codePageText, tovik::ProgramCodePage()).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string fromUtf8(const std::string& utf8) {
    return platform::EncodeText(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())),
                                tovik::ProgramCodePage());
}

bool keyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

}  // namespace

void LocalData::Install(LocalData* local) {
    DataHooks::Install(local);
    pageaction::DataReferences::Install(local);
}

void LocalData::LoadTable(CControlDataOperate* op) {
    data::LoadTable(op, cacheFolder_);
}

void LocalData::RunOperation(CControlDataOperate* op, ControlPage* page) {
    data::RunOperation(op, page, cacheFolder_);
}

void LocalData::RunSql(CControlSql* sql, ControlPage* page) {
    // Each part of the parameter list is a value of the control ("SetValue") or a page reference;
    // its value is bound to the next "?" of the statement.
    std::vector<SqlValue> params;
    if (!sql->paramSpec.empty()) {
        for (std::string part : tovik::Split(sql->paramSpec, ',', kMaxParameters)) {
            while (!part.empty() && part.front() == ' ') part.erase(0, 1);
            while (!part.empty() && part.back() == ' ') part.pop_back();
            const auto known = sql->values.find(part);
            const std::string value =
                known != sql->values.end() ? known->second : pageaction::ResolveOnPage(page, part);
            params.push_back(SqlValue::Text(toUtf8(value)));
        }
    }
    const SqlOutcome outcome = LocalDb_Run(sql->sqlText, params, true);
    sql->count = outcome.rows;
    sql->result = outcome.Ok() ? 0 : (outcome.programError ? outcome.programError : kExecuteError);
    // The run becomes its page's current result; a failed run has no rows, for references and
    // "writefile" alike.
    static std::atomic<std::uint64_t> runs{0};
    sql->resultRun = ++runs;
    sql->resultName = (sql->sqlId.empty() ? sql->name : sql->sqlId).substr(0, kResultNameBytes);
    sql->resultTable = outcome.Ok() ? outcome.table : std::vector<std::vector<std::string>>();
    // The rows (one line each, cells joined by tabs) wait in the control for "writefile".
    std::string rows;
    for (std::size_t r = 1; r < sql->resultTable.size(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < sql->resultTable[r].size(); ++c) {
            if (c) line += '\t';
            line += sql->resultTable[r][c];
        }
        rows += fromUtf8(line) + "\r\n";
    }
    sql->pendingRows = std::move(rows);
    sql->hasPendingRows = true;
    if (!outcome.Ok()) std::fprintf(stderr, "sql %s: %s\n", sql->name.c_str(), outcome.Message().c_str());
}

bool LocalData::PropertySql(const char* file, const char* key, std::string* sql) {
    const std::string wanted = key ? key : "";
    if (wanted.empty()) return false;
    const platform::SafePath path =
        platform::ResolveInside(cacheFolder_, std::string(file ? file : "") + ".properties");
    std::string text;
    if (!path.ok || !readFile(path.path, &text)) return false;
    for (const std::string& line : TableLines(text)) {
        // Whole keys only: the key, then one separator character that cannot be part of a key.
        if (line.size() <= wanted.size() || line.compare(0, wanted.size(), wanted) != 0 ||
            keyChar(line[wanted.size()]))
            continue;
        *sql = line.substr(wanted.size() + 1);
        return true;
    }
    return false;
}

bool LocalData::WriteResultFile(CControlSql* sql, const std::string& path, bool append) {
    // The control's last run's rows, else a result file that was put into the cache folder.
    const std::string source = cacheFolder_ + CControlSql::kResultFile;
    std::string text;
    const bool pending = sql && sql->hasPendingRows;
    if (pending)
        text = sql->pendingRows;
    else if (!readFile(source, &text))
        return false;
    std::string target;
    if (append) readFile(path, &target);
    target += text;
    // The source goes only once the copy is safely in place.
    if (!WriteTable(path, target)) return false;  // the operator has been told
    if (pending) {
        sql->pendingRows.clear();
        sql->hasPendingRows = false;
        return true;
    }
    return std::remove(source.c_str()) == 0;
}

std::string LocalData::PageSqlQuery(std::string_view query, const ControlPage* page) {
    // The page's current result: its sql control that ran last. A page that ran none has none.
    const CControlSql* current = nullptr;
    if (const auto* tovikPage = dynamic_cast<const CTovikPage*>(page))
        for (CControl* control : tovikPage->sqls) {
            const auto* sql = dynamic_cast<const CControlSql*>(control);
            if (sql && sql->resultRun && (!current || sql->resultRun > current->resultRun)) current = sql;
        }
    static const std::vector<std::vector<std::string>> kNone;
    bool unchanged = false;
    std::string value =
        current ? LocalDb_ResolveReference(query, current->resultName, current->resultTable, &unchanged)
                : LocalDb_ResolveReference(query, std::string(), kNone, &unchanged);
    if (unchanged) return "=sql:" + std::string(query);
    return value;
}

std::string LocalData::FileValue(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    const std::string name(reference.substr(0, colon));
    bool count = false;
    const int index = pageaction::DataIndex(
        colon == std::string_view::npos ? std::string_view() : reference.substr(colon + 1), &count);
    const platform::SafePath path = platform::ResolveInside(cacheFolder_, name + ".das");
    std::string text;
    if (!path.ok || !readFile(path.path, &text)) return count ? "0" : std::string();
    const std::vector<std::string> lines = TableLines(text);
    if (count) return std::to_string(lines.size());
    if (index > static_cast<int>(lines.size())) return {};
    return lines[static_cast<std::size_t>(index - 1)].substr(0, kFileLineBytes);
}

}  // namespace data
