// The statement runner and the local database: values bound whatever they hold, result texts in
// their grammar, errors from the table, statements finalised, and "=sql:" references.

#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/localdb.h"
#include "data/sqlrunner.h"

using data::SqlValue;

namespace {

// Each test gets its own in-memory database with a one-column table t. TearDown checks that every
// prepared statement was finalised before closing it.
class Runner : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(data::RunStatement(db, "CREATE TABLE t(v)", {}, false).Ok());
    }
    void TearDown() override {
        // Nothing the runner prepared may still be open.
        EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr);
        EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    }
    // Stores `value` through a bound parameter and reads the rows text back.
    std::string roundTrip(const SqlValue& value) {
        // The table is emptied first so the rows text holds only the one row stored next. Only the
        // SELECT passes true, and it is the only call whose rowsText is read.
        EXPECT_TRUE(data::RunStatement(db, "DELETE FROM t", {}, false).Ok());
        const data::SqlOutcome stored = data::RunStatement(db, "INSERT INTO t VALUES(?)", {value}, false);
        EXPECT_TRUE(stored.Ok()) << stored.Message();
        return data::RunStatement(db, "SELECT v FROM t", {}, true).rowsText;
    }
    sqlite3* db = nullptr;
};

// The rows text has one object per row, keyed by column name. Texts are quoted with quote,
// backslash and line breaks escaped, integers are written whole, NULL is written as null, and
// reals carry six decimals.
TEST_F(Runner, BoundValuesComeBackAsTheyWereWhateverTheyHold) {
    struct Case {
        const char* what;
        SqlValue value;
        const char* rows;
    };
    const Case cases[] = {
        {"quote and apostrophe", SqlValue::Text("O'Brien \"big\""), R"({"v":"O'Brien \"big\""})"},
        {"statement text inside a value", SqlValue::Text("x'); DROP TABLE t; --"),
         R"({"v":"x'); DROP TABLE t; --"})"},
        {"backslash and line break", SqlValue::Text("a\\b\r\nc"), R"({"v":"a\\b\r\nc"})"},
        {"non-ASCII",
         SqlValue::Text("Gr\xC3\xBC\xC3\x9F"
                        "e \xE6\x97\xA5\xE6\x9C\xAC"),
         "{\"v\":\"Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC\"}"},
        {"NULL", SqlValue::Null(), R"({"v":null})"},
        {"above 32 bits", SqlValue::Integer(4294967296LL + 5), R"({"v":4294967301})"},
        {"largest 64-bit", SqlValue::Integer(INT64_MAX), R"({"v":9223372036854775807})"},
        {"smallest 64-bit", SqlValue::Integer(INT64_MIN), R"({"v":-9223372036854775808})"},
        {"float", SqlValue::Double(1234.5), R"({"v":1234.500000})"},
        {"negative float", SqlValue::Double(-0.25), R"({"v":-0.250000})"},
        {"empty text", SqlValue::Text(""), R"({"v":""})"},
    };
    for (const Case& c : cases) EXPECT_EQ(roundTrip(c.value), c.rows) << c.what;
    // The table survived the value that looked like a statement.
    EXPECT_TRUE(data::RunStatement(db, "SELECT count(*) FROM t", {}, true).Ok());
}

TEST_F(Runner, FloatsKeepTheirPointUnderAGermanLocale) {
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    const QString target = locales.path() + "/de_DE.UTF-8";
    // An exit status above 1 skips the test; 0 or 1 go on to try the locale.
    if (QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", target}) > 1)
        GTEST_SKIP() << "no German locale can be made here";
    // LOCPATH makes setlocale look for the locale built into the temporary folder.
    setenv("LOCPATH", locales.path().toLocal8Bit().constData(), 1);
    // The old name is copied into a string because a later setlocale call may reuse the buffer the
    // returned pointer points to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "German locale not loadable";
    char shown[32];
    // Formatting 1.5 under the locale shows whether a comma is really in force; it is checked
    // further down.
    std::snprintf(shown, sizeof shown, "%f", 1.5);
    const std::string rows = roundTrip(SqlValue::Double(1.5));
    // The locale and LOCPATH are restored before any ASSERT, so a failure cannot leave the German
    // locale in force for later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
    unsetenv("LOCPATH");
    ASSERT_STREQ(shown, "1,500000");  // the locale is really in force
    EXPECT_EQ(rows, R"({"v":1.500000})");
}

TEST_F(Runner, RowsCountAndJoinAndEveryColumnIsNamed) {
    const data::SqlOutcome rows = data::RunStatement(
        db, "SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, NULL UNION ALL SELECT 3, x'00ff'", {}, true);
    ASSERT_TRUE(rows.Ok());
    EXPECT_EQ(rows.rows, 3);
    // Rows are joined by ",\r\n" with no separator after the last one. The blob x'00ff' in column
    // b comes back as null.
    EXPECT_EQ(rows.rowsText, "{\"a\":1,\"b\":\"x\"},\r\n{\"a\":2,\"b\":null},\r\n{\"a\":3,\"b\":null}");
    const data::SqlOutcome none = data::RunStatement(db, "SELECT v FROM t WHERE 0", {}, true);
    EXPECT_TRUE(none.Ok());
    EXPECT_EQ(none.rows, 0);
    // With the first flag true, result is 1. With the third flag true, total and data are added;
    // the failure text below, with it false, has neither.
    EXPECT_EQ(data::ResultText(true, "", true, none.rows, none.rowsText),
              R"({"result":1,"message":"","total":0,"data":[]})");
}

// Every case checks the program error code, the message and that no statement stayed prepared.
TEST_F(Runner, FailuresGiveTheirCodeAndMessageAndFinaliseTheStatement) {
    struct Case {
        const char* sql;
        std::vector<SqlValue> params;
        int program;
        const char* message;
    };
    const Case cases[] = {
        {"", {}, data::kStatementEmpty, "sql statement empty"},
        {"SELECT * FROM missing", {}, data::kPrepareError, "no such table: missing"},
        {"SELEKT 1", {}, data::kPrepareError, "near \"SELEKT\": syntax error"},
        {"INSERT INTO t VALUES(?)", {SqlValue::Other()}, data::kColumnType, "invalid sql column type"},
        {"SELECT ?",
         {SqlValue::Text("a"), SqlValue::Text("b")},
         data::kBindError,
         "column index out of range"},
        {"INSERT INTO t VALUES(1/0); ", {}, 0, ""},
    };
    for (const Case& c : cases) {
        const data::SqlOutcome out = data::RunStatement(db, c.sql, c.params, true);
        EXPECT_EQ(out.programError, c.program) << c.sql;
        EXPECT_EQ(out.Message(), c.message) << c.sql;
        EXPECT_EQ(sqlite3_next_stmt(db, nullptr), nullptr) << c.sql;
    }
    // A statement refused at binding does not run.
    EXPECT_EQ(data::RunStatement(db, "SELECT count(*) AS n FROM t", {}, true).rowsText, R"({"n":1})");
    // A failure while stepping (a constraint) is an execute error with the engine's message.
    ASSERT_TRUE(data::RunStatement(db, "CREATE TABLE u(k UNIQUE)", {}, false).Ok());
    ASSERT_TRUE(data::RunStatement(db, "INSERT INTO u VALUES(1)", {}, false).Ok());
    // The key 1 is already stored, so the UNIQUE column refuses this insert while it steps.
    const data::SqlOutcome twice =
        data::RunStatement(db, "INSERT INTO u VALUES(?)", {SqlValue::Integer(1)}, false);
    EXPECT_EQ(twice.programError, data::kExecuteError);
    EXPECT_EQ(twice.Message(), "UNIQUE constraint failed: u.k");
}

TEST(ResultTexts, ErrorTableAndMessageEscape) {
    const std::pair<int, const char*> messages[] = {
        {-11999, "no such js object"},
        {-11997, "argument count too small"},
        {-11994, "invalid argument1 type"},
        {-11985, "invalid argument10 type"},
        {-11983, "invalid argument0 value"},
        {-11974, "invalid argument9 value"},
        {-11972, "array size too big"},
        {-11966, "datase close error"},
        {-11960, "sql execute error"},
        {-11959, ""},
        {0, ""},
    };
    // Codes outside the table, such as -11959 and 0, give an empty message.
    for (const auto& [code, text] : messages) EXPECT_EQ(data::ProgramErrorMessage(code), text) << code;
    EXPECT_EQ(data::EscapeMessage("it's \"q\" a\\b\n\x01\xC3\xA9"),
              "it's \\\"q\\\" a\\\\b\\n\\u0001\xC3\xA9");
    EXPECT_EQ(data::ResultText(false, "no such table: x", false, 0, ""),
              R"({"result":0,"message":"no such table: x"})");
}

class LocalDb : public ::testing::Test {
  protected:
    // The shared local database is opened in a temporary folder for each test and closed in
    // TearDown.
    void SetUp() override { ASSERT_TRUE(data::LocalDb_Open(dir.path().toStdString() + "/")); }
    void TearDown() override { data::LocalDb_Close(); }
    QTemporaryDir dir;
};

TEST_F(LocalDb, OpensWithAWriteAheadLogAndClosesWithEveryStatementFinalised) {
    const data::SqlOutcome mode = data::LocalDb_Run("PRAGMA journal_mode", {}, true);
    ASSERT_TRUE(mode.Ok());
    bool unchanged = false;
    // The reference reads column journal_mode of row 1 from the result named "mode".
    EXPECT_EQ(data::LocalDb_ResolveReference("mode.journal_mode:1", "mode", mode.table, &unchanged), "wal");
    ASSERT_TRUE(data::LocalDb_Run("CREATE TABLE items(code TEXT, descr TEXT)", {}).Ok());
    ASSERT_TRUE(
        data::LocalDb_Run("INSERT INTO items VALUES(?, ?)", {SqlValue::Text("A1"), SqlValue::Text("Bolt")})
            .Ok());
    // No statement stays prepared after the runs, so the close below can succeed.
    EXPECT_EQ(data::LocalDb_OpenStatements(), 0);
    EXPECT_TRUE(data::LocalDb_Close());
    EXPECT_FALSE(data::LocalDb_IsOpen());
    // The file is there and holds the row after the close.
    sqlite3* again = nullptr;
    // A separate connection opens sqlite.db in the folder and reads the row written before the
    // close.
    ASSERT_EQ(sqlite3_open((dir.path() + "/sqlite.db").toUtf8().constData(), &again), SQLITE_OK);
    EXPECT_EQ(data::RunStatement(again, "SELECT descr FROM items", {}, true).rowsText, R"({"descr":"Bolt"})");
    sqlite3_close(again);
}

TEST_F(LocalDb, ReferencesReadTheCurrentResultByNameColumnAndRow) {
    const data::SqlOutcome item =
        data::LocalDb_Run("SELECT 'Bolt' AS descr, 5 AS qty UNION ALL SELECT 'Nut', NULL", {}, true);
    ASSERT_TRUE(item.Ok());
    struct Case {
        const char* query;
        const char* value;
        bool unchanged;
    };
    // Rows are counted from 1. Row 0, row 3, a NULL cell and another result name all give an empty
    // text with unchanged false. An unknown column, or a reference with no row part, gives an
    // empty text with unchanged true. The brace after "qty:1" still reads row 1.
    const Case cases[] = {
        {"item.descr:1", "Bolt", false}, {"item.qty:1}", "5", false}, {"item.descr:2", "Nut", false},
        {"item.qty:2", "", false},       {"item.descr:0", "", false}, {"item.descr:3", "", false},
        {"other.descr:1", "", false},    {"item.nosuch:1", "", true}, {"item.descr", "", true},
    };
    for (const Case& c : cases) {
        bool unchanged = false;
        EXPECT_EQ(data::LocalDb_ResolveReference(c.query, "item", item.table, &unchanged), c.value)
            << c.query;
        EXPECT_EQ(unchanged, c.unchanged) << c.query;
    }
}

}  // namespace
