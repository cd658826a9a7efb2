// The SQLUtil script class as page scripts use it: result texts that JSON.parse reads, bound
// values of every kind, the error table through result and message, transactions, and database
// files that stay inside the cache folder. A script reports a failed expectation by throwing,
// which the host turns into a message box text.

#include <sqlite3.h>
#include <QFile>

#include "data/localdb.h"
#include "page/texthelpers.h"
#include "script/jssqlutil.h"
#include "scriptfixture.h"

namespace {

// Each test's script starts with these two functions. expect compares with !==, so 1 and "1", or
// null and undefined, count as different. done is a function declaration, so it is hoisted and
// exists even when the body throws part way through. A failed expect therefore shows up only as a
// recorded box.
const char* kHelpers = R"JS(
function expect(actual, wanted, what) {
  if (actual !== wanted) throw new Error(what + ": got " + actual + ", wanted " + wanted);
}
function done() { return 1; }
)JS";

// jssqlutil::Register runs before ScriptFixture::SetUp starts the script host, so SQLUtil is
// registered before any page script is shown.
class SqlUtil : public ScriptFixture {
  protected:
    void SetUp() override {
        jssqlutil::Register();
        ScriptFixture::SetUp();
    }
    void TearDown() override {
        // Instance(false) can yield null when no script made a SQLUtil. When one exists, every
        // prepared statement must have been finalized. The shared connection is closed so that the
        // next test's "new SQLUtil" opens a fresh one.
        if (JSSQLUtil* util = JSSQLUtil::Instance(false)) {
            EXPECT_EQ(util->OpenStatements(), 0);
            util->Close();
        }
        ScriptFixture::TearDown();
    }
    // Runs the script on a new page; true when it ran to its end without a failed expectation.
    void runScript(const std::string& body) {
        writeScript("t.js", std::string(kHelpers) + body);
        showWithScript("t.js");
        // call("done") answers 1 only when the file parsed and its functions are in the page's
        // realm. A throw during the run reaches the test through boxes, below.
        EXPECT_EQ(call("done"), 1);
        // Each box holds a script error text, such as "open: got 0, wanted 1", so it is reported
        // as a test failure with that text.
        for (const std::string& box : boxes) ADD_FAILURE() << box;
    }
};

TEST_F(SqlUtil, StatementsBindValuesAndGiveResultTextsThatParse) {
    // 1099511627776 is 2^40, beyond 32 bits, so it checks 64-bit integer binding. Column n has no
    // type, so it keeps null, "x" and 4 as given. The exact "no rows" text fixes the key order:
    // result, message, total, data. The quote-laden string is bound as a value, so it matches no
    // row.
    runScript(R"JS(
var db = new SQLUtil(0, "test.db");
expect(db.result, 1, "open");
expect(db.createTable("CREATE TABLE t(k INTEGER, s TEXT, f REAL, n)"), 1, "create");
expect(db.createTable("CREATE TABLE t(k)"), 0, "create twice");
expect(db.message, "table t already exists", "create twice message");
var cases = [
  [1, "it's \"quoted\"", 0.5, null],
  [1099511627776, "Gr\u00fc\u00dfe \u65e5\u672c", -2.25, "x"],
  [-7, "back\\slash\nline", 3, 4],
];
for (var i = 0; i < cases.length; ++i) {
  var r = JSON.parse(db.execute("INSERT INTO t VALUES(?, ?, ?, ?)", cases[i]));
  expect(r.result, 1, "insert " + i);
  expect(r.data, undefined, "execute has no rows");
}
var q = JSON.parse(db.query("SELECT * FROM t ORDER BY rowid"));
expect(q.result, 1, "query");
expect(q.total, 3, "total");
for (var i = 0; i < cases.length; ++i) {
  expect(q.data[i].k, cases[i][0], "integer " + i);
  expect(q.data[i].s, cases[i][1], "text " + i);
  expect(q.data[i].f, cases[i][2], "float " + i);
  expect(q.data[i].n, cases[i][3], "null or value " + i);
}
expect(db.query("SELECT * FROM t WHERE k = ?", [12345]), '{"result":1,"message":"","total":0,"data":[]}', "no rows");
var where = JSON.parse(db.query("SELECT s FROM t WHERE s = ?", ["x' OR '1'='1"]));
expect(where.total, 0, "a value never becomes statement text");
)JS");
}

TEST_F(SqlUtil, ErrorsComeBackThroughResultAndMessage) {
    // Two error paths are covered. Argument errors make execute return undefined and leave result
    // and message on the object. SQL errors return a result text with result 0. A boolean has no
    // column type, so its statement never runs and the count stays 0. The longest statement is
    // "SELECT 1" (8 characters) plus join's 262136 spaces, which gives 262144; one more character
    // is refused. endTransaction(false) rolls back, while the truthy "yes" commits, so only 2
    // remains. A second SQLUtil shares the open connection instead of opening other.db.
    runScript(R"JS(
var db = new SQLUtil(0, "test.db");
db.createTable("CREATE TABLE t(v)");
var big = [];
for (var i = 0; i < 257; ++i) big.push(i);
expect(db.execute("INSERT INTO t VALUES(?)", big), undefined, "257 parameters: no value");
expect(db.result, 0, "257 parameters");
expect(db.message, "array size too big", "257 parameters message");
var r = JSON.parse(db.execute("INSERT INTO t VALUES(?)", [true]));
expect(r.result, 0, "boolean");
expect(r.message, "invalid sql column type", "boolean message");
expect(JSON.parse(db.query("SELECT count(*) AS n FROM t")).data[0].n, 0, "the boolean statement did not run");
var missing = JSON.parse(db.query("SELECT * FROM nope"));
expect(missing.result, 0, "missing table");
expect(missing.message, "no such table: nope", "missing table message");
expect(db.execute(5), undefined, "not a string");
expect(db.message, "invalid argument1 type", "not a string message");
expect(db.execute("SELECT 1", "x"), undefined, "not an array");
expect(db.message, "invalid argument2 type", "not an array message");
expect(db.query(), undefined, "no argument");
expect(db.message, "argument count too small", "no argument message");
var longest = "SELECT 1" + new Array(262144 - 8 + 1).join(" ");
expect(longest.length, 262144, "longest statement length");
expect(db.execute(longest), '{"result":1,"message":""}', "the longest statement runs");
expect(db.execute(longest + " "), undefined, "one byte more");
expect(db.message, "length of sql statement too big", "one byte more message");
expect(db.execute("SELECT 1"), '{"result":1,"message":""}', "errors clear on the next call");
db.beginTransaction();
db.execute("INSERT INTO t VALUES(1)");
db.endTransaction(false);
db.beginTransaction();
db.execute("INSERT INTO t VALUES(2)");
db.endTransaction("yes");
expect(db.query("SELECT v FROM t"), '{"result":1,"message":"","total":1,"data":[{"v":2}]}', "rollback then commit");
var second = new SQLUtil(0, "other.db");
expect(second.message, "database is opened already", "one connection");
expect(JSON.parse(second.query("SELECT count(*) AS n FROM t")).data[0].n, 1, "the second object shares it");
)JS");
    // other.db was never created, because the second object used the first connection.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cacheFolder() + "other.db")));
}

TEST_F(SqlUtil, DatabaseFilesStayInsideTheCacheFolder) {
    // A refused name leaves no database open, so execute still returns a parseable text that says
    // so. SQLUtil(0) with no name opens unknown.db in the cache folder, and close keeps result at
    // 1.
    runScript(R"JS(
var db = new SQLUtil(0, "../outside.db");
expect(db.result, 0, "outside");
expect(db.message, "failed to open database", "outside message");
expect(JSON.parse(db.execute("SELECT 1")).message, "database is not opened", "nothing open");
var plain = new SQLUtil(0);
expect(plain.result, 1, "unknown.db");
plain.close();
expect(plain.result, 1, "closed");
)JS");
    // "../outside.db", taken from the cache folder, would land in the temporary directory itself,
    // and no file was made there.
    EXPECT_FALSE(QFile::exists(dir.path() + "/outside.db"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(cacheFolder() + "unknown.db")));
}

}  // namespace

// Statements that would reach another database file, through a script's SQLUtil and through the
// local database that SQL controls run on: each is refused and no file appears outside.
TEST_F(SqlUtil, StatementsThatReachOtherFilesAreRefusedOnEveryConnection) {
    // The outside database sits in the temporary directory above Cache. It gets a table with a
    // row, so any attach that got through would make o.secret readable, and the query at the end
    // would show it.
    const std::string outside = dir.path().toStdString() + "/outside.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(outside.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE secret(v); INSERT INTO secret VALUES('kept')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // VACUUM INTO would write a full copy of the database here; the last check confirms that no
    // connection did.
    const std::string copy = dir.path().toStdString() + "/copy.db";
    struct Refused {
        std::string sql;
        std::vector<std::string> params;
    };
    // The path is given in four forms: a literal, a bound parameter, a URI with a query, and a
    // concatenation split after four characters. In the last form no single literal holds the
    // path, so it is known only when the statement runs.
    const Refused refused[] = {
        {"ATTACH '" + outside + "' AS o", {}},
        {"ATTACH DATABASE ? AS o", {outside}},
        {"ATTACH 'file:" + outside + "?mode=ro' AS o", {}},
        {"ATTACH '" + outside.substr(0, 4) + "' || '" + outside.substr(4) + "' AS o", {}},
        {"VACUUM INTO '" + copy + "'", {}},
        {"VACUUM main INTO ?", {copy}},
        {"DETACH scratch", {}},  // attached below under the empty name, which only VACUUM needs
    };
    // The local database opens on the same cache folder, so both connections get the same
    // statements.
    data::LocalDb_Open(cacheFolder());
    // Attaching '' gives a temporary database, which the script expects to succeed. Its DETACH
    // case then meets an attached scratch, so the refusal comes from the DETACH itself.
    std::string script =
        "var db = new SQLUtil(0, 'test.db');\nvar r;\n"
        "expect(JSON.parse(db.execute(\"ATTACH '' AS scratch\")).result, 1, 'temporary');\n";
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.sql);
        std::vector<data::SqlValue> params;
        std::string list;
        for (const std::string& p : c.params) {
            params.push_back(data::SqlValue::Text(p));
            // The parameters become a JavaScript array literal of single-quoted strings, such as
            // ['/tmp/x/outside.db'].
            list += (list.empty() ? "'" : ", '") + p + "'";
        }
        // Only the DETACH case needs scratch attached on the local database first, for the same
        // reason as in the script.
        if (c.sql.rfind("DETACH", 0) == 0) {
            ASSERT_TRUE(data::LocalDb_Run("ATTACH '' AS scratch", {}, "").Ok());
        }
        const data::SqlOutcome out = data::LocalDb_Run(c.sql, params, "");
        EXPECT_FALSE(out.Ok());
        // Refused when prepared ("not authorized") or, for VACUUM INTO, when run.
        EXPECT_NE(out.Message().find("authoriz"), std::string::npos) << out.Message();
        // QuoteJson turns the SQL into a JSON string, which is also a valid JavaScript string
        // literal, so quotes and backslashes in the statement reach execute unchanged.
        script += "r = JSON.parse(db.execute(" + tovik::QuoteJson(c.sql) + ", [" + list + "]));\n";
        script += "expect(r.result, 0, " + tovik::QuoteJson(c.sql) + ");\n";
        script += "expect(/authoriz/.test(r.message), true, " + tovik::QuoteJson(c.sql) + ");\n";
    }
    // No refused ATTACH left an "o" schema behind.
    EXPECT_FALSE(data::LocalDb_Run("SELECT v FROM o.secret", {}, "").Ok());
    // A plain VACUUM works on both.
    EXPECT_TRUE(data::LocalDb_Run("VACUUM", {}, "").Ok());
    // The local database closes before the script runs, so the script's checks run on the SQLUtil
    // connection alone.
    data::LocalDb_Close();
    script +=
        "expect(JSON.parse(db.query('SELECT v FROM o.secret')).result, 0, 'nothing attached');\n"
        "expect(JSON.parse(db.execute('VACUUM')).result, 1, 'plain vacuum');\n";
    runScript(script);
    // Neither connection wrote the VACUUM INTO target.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
}

// Error texts carry JSON escapes, so JSON.parse reads every message the engine can give.
TEST_F(SqlUtil, ErrorMessagesParseWhateverTheyHold) {
    // Each table name goes inside double quotes, with its own quotes doubled. The engine then
    // repeats the name raw in "no such table: …", so the result text must escape quotes,
    // backslashes, newline, tab and U+0007 for JSON.parse to succeed. The parsed message must also
    // equal db.message.
    runScript(R"JS(
var db = new SQLUtil(0, "test.db");
var names = ["it's", 'say "hi"', "back\\slash", "two\nlines\ttab", "Gr\u00fc\u00dfe \u65e5\u672c", "bell\u0007"];
for (var i = 0; i < names.length; ++i) {
  var text = db.query('SELECT * FROM "' + names[i].replace(/"/g, '""') + '"');
  var r = JSON.parse(text);
  expect(r.result, 0, "missing table " + i);
  expect(r.message, "no such table: " + names[i], "message " + i);
  expect(r.message, db.message, "the same as the property " + i);
}
)JS");
}

// Strings cross whole: a NUL inside, or a length beyond the old conversion limit, is stored and
// read back as it was, never cut or emptied.
TEST_F(SqlUtil, TextsCrossWholeBothWays) {
    runScript(R"JS(
var db = new SQLUtil(0, "test.db");
db.createTable("CREATE TABLE s(k INTEGER, v TEXT)");
var big = new Array(0x40000 + 2).join("x") + "\u65e5end";
var texts = ["a\0b", "\0", big, "tail\0"];
for (var i = 0; i < texts.length; ++i)
  expect(JSON.parse(db.execute("INSERT INTO s VALUES(?, ?)", [i, texts[i]])).result, 1, "insert " + i);
var q = JSON.parse(db.query("SELECT k, v FROM s ORDER BY k"));
expect(q.total, texts.length, "rows");
for (var i = 0; i < texts.length; ++i) {
  expect(q.data[i].v.length, texts[i].length, "length " + i);
  expect(q.data[i].v === texts[i], true, "text " + i);
}
var one = JSON.parse(db.query("SELECT k FROM s WHERE v = ?", [big]));
expect(one.total === 1 && one.data[0].k === 2, true, "the long text as a parameter");
)JS");
}
