// Local data: looking one item up among 100,000 through an sql control and its "=sql:" reference,
// against the same query through the SQLite C API; and a data-operation query over a 100,000-line
// text table, against a plain read of the same file. Prints both ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/ratioreporter.h"
#include "controls/controldataoperate.h"
#include "controls/controlsql.h"
#include "data/datacontrols.h"
#include "data/dataoperation.h"
#include "data/localdb.h"
#include "page/valueref.h"

namespace {

constexpr int kItems = 100000;

std::string codeOf(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "40%011d", i);
    return code;
}

struct Fixture {
    QTemporaryDir dir;
    std::string cache;
    std::unique_ptr<data::LocalData> local;
    sqlite3* direct = nullptr;

    Fixture() {
        cache = dir.path().toStdString() + "/";
        data::LocalDb_Open(cache);
        local = std::make_unique<data::LocalData>(cache);
        data::LocalData::Install(local.get());
        data::LocalDb_Run("CREATE TABLE items(code TEXT PRIMARY KEY, descr TEXT)", {}, "");
        std::vector<std::string> statements;
        std::vector<std::vector<data::SqlValue>> rows;
        for (int i = 0; i < kItems; ++i) {
            statements.push_back("INSERT INTO items VALUES(?, ?)");
            rows.push_back(
                {data::SqlValue::Text(codeOf(i)), data::SqlValue::Text("Item number " + std::to_string(i))});
        }
        data::LocalDb_Batch(statements, rows);
        sqlite3_open((cache + data::kLocalDbFile).c_str(), &direct);

        std::ofstream table(cache + "items.txt", std::ios::binary);
        table << "code,descr,qty\r\n";
        for (int i = 0; i < kItems; ++i)
            table << codeOf(i) << ",Item number " << i << "," << i % 50 << "\r\n";
    }
    ~Fixture() {
        sqlite3_close(direct);
        data::LocalData::Install(nullptr);
        data::LocalDb_Close();
    }
};

Fixture* g_fixture = nullptr;

// The sql control of a page runs its statement with the code bound, and a text reads the result.
void LookupThroughSqlControl(benchmark::State& state) {
    CControlSql sql;
    sql.sqlId = "item";
    sql.sqlText = "SELECT descr FROM items WHERE code = ?";
    sql.paramSpec = "=code";
    int i = 0;
    for (auto _ : state) {
        pageaction::SetVariable("code", codeOf((i++ * 7919) % kItems));
        g_fixture->local->RunSql(&sql, nullptr);
        const std::string descr = pageaction::ResolveValue("=sql:item.descr:1", nullptr);
        benchmark::DoNotOptimize(descr.data());
        if (descr.empty()) state.SkipWithError("not found");
    }
}
BENCHMARK(LookupThroughSqlControl);

// The same query through the C API: prepare, bind, step, read, finalise.
void LookupThroughTheCApi(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const std::string code = codeOf((i++ * 7919) % kItems);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(g_fixture->direct, "SELECT descr FROM items WHERE code = ?", -1, &statement,
                           nullptr);
        sqlite3_bind_text(statement, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
        std::string descr;
        if (sqlite3_step(statement) == SQLITE_ROW)
            descr = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(descr.data());
        if (descr.empty()) state.SkipWithError("not found");
    }
}
BENCHMARK(LookupThroughTheCApi);

// A data operation queries the table as a page load and show do: read, cut, match, deliver.
void QueryTextTable(benchmark::State& state) {
    for (auto _ : state) {
        CControlDataOperate op;
        op.operation = 1;
        op.separator = ",";
        op.fileName = "items.txt";
        op.keyNames = "code";
        op.keyValues = codeOf(kItems / 2);
        op.resultNames = "descr";
        op.targets = "file:found";
        data::LoadTable(&op, g_fixture->cache);
        data::RunOperation(&op, nullptr, g_fixture->cache);
    }
}
BENCHMARK(QueryTextTable)->Unit(benchmark::kMillisecond);

// The baseline: reading the same file whole.
void ReadTheFile(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(g_fixture->cache + "items.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        benchmark::DoNotOptimize(text.str().size());
    }
}
BENCHMARK(ReadTheFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    auto fixture = std::make_unique<Fixture>();
    g_fixture = fixture.get();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_fixture = nullptr;
    fixture.reset();
    const double lookup = reporter.Ratio("LookupThroughSqlControl", "LookupThroughTheCApi");
    if (lookup > 0)
        std::printf("one item among %d: sql control + \"=sql:\" reference / the C API: %.2f\n", kItems,
                    lookup);
    const double table = reporter.Ratio("QueryTextTable", "ReadTheFile");
    if (table > 0)
        std::printf("data-operation query over a %d-line table / a plain read of the file: %.2f\n", kItems,
                    table);
    return 0;
}
