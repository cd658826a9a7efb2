// Data operations on text tables in a cache folder, the data references, the sql control's
// property lookup and result file, and a kill in the middle of a table rewrite.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/buttonhooks.h"
#include "controls/controldataoperate.h"
#include "controls/controlsql.h"
#include "data/datacontrols.h"
#include "data/dataoperation.h"
#include "page/tovikpage.h"
#include "page/valueref.h"

namespace {

// The boxes that would tell the operator.
class RecordedMessages : public ButtonHooks {
  public:
    // Only the message text is kept; the title is dropped.
    void ShowMessage(const QString& /*title*/, const QString& text) override {
        shown.push_back(text.toStdString());
    }
    std::vector<std::string> shown;
};

// Every test works in its own temporary cache folder. It installs a LocalData for that folder as
// the data reference source and the recorder for messages. TearDown removes both and clears the
// page variables so that values set with SetVariable do not carry into the next test.
class Tables : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        pageaction::DataReferences::Install(&local);
        ButtonHooks::Install(&messages);
    }
    void TearDown() override {
        ButtonHooks::Install(nullptr);
        pageaction::DataReferences::Install(nullptr);
        pageaction::ClearVariables();
    }
    // The trailing slash lets file names be joined straight onto the folder path.
    std::string cache() const { return dir.path().toStdString() + "/"; }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(cache() + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(cache() + name, std::ios::binary);
        if (!in) return "<missing>";
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds a data operate control with "," as separator and stock.txt as the default file. The
    // cases below use 1 to query, 2 to create, 3 to append, 4 to update and 5 to delete.
    std::unique_ptr<CControlDataOperate> op(int operation, const std::string& keys,
                                            const std::string& keyValues, const std::string& results = "",
                                            const std::string& targets = "",
                                            const std::string& file = "stock.txt") {
        auto o = std::make_unique<CControlDataOperate>();
        o->operation = static_cast<std::uint8_t>(operation);
        o->separator = ",";
        o->fileName = file;
        o->keyNames = keys;
        o->keyValues = keyValues;
        o->resultNames = results;
        o->targets = targets;
        return o;
    }
    // Loads at "page load", then runs.
    void run(CControlDataOperate* o) {
        // LoadTable takes the snapshot that queries later read; RunOperation then carries out the
        // operation.
        data::LoadTable(o, cache());
        data::RunOperation(o, nullptr, cache());
    }

    QTemporaryDir dir;
    // local is built from cache(), which reads dir. It works only because dir is declared above
    // local and so is constructed first.
    data::LocalData local{cache()};
    RecordedMessages messages;
};

const char* kStock = "code,name,qty\r\nA1,Bolt,5\r\nB2,Nut,7\r\nA1,Washer,9\r\n";

TEST_F(Tables, ChangesRewriteTheTableAsExpected) {
    struct Case {
        const char* what;
        const char* before;  // null: no file
        int operation;
        const char* keys;
        const char* values;
        const char* results;
        const char* targets;
        const char* after;
    };
    // Commas split the key values by key and colons split them into records. For example,
    // "A1:B2,5:7" for code,qty appends A1,5 and B2,7. With "A1:B2,5" the second record, B2, gets
    // an empty qty.
    const Case cases[] = {
        {"append two records from lists", "code,qty\r\n", 3, "code,qty", "A1:B2,5:7", "", "",
         "code,qty\r\nA1,5\r\nB2,7\r\n"},
        {"append creates a missing table", nullptr, 3, "code,qty", "A1,5", "", "", "code,qty\r\nA1,5\r\n"},
        {"append to another table writes nothing", "item,qty\r\nZ9,1\r\n", 3, "code,qty", "A1,5", "", "",
         "item,qty\r\nZ9,1\r\n"},
        {"append a shorter list leaves cells empty", "code,qty\r\n", 3, "code,qty", "A1:B2,5", "", "",
         "code,qty\r\nA1,5\r\nB2,\r\n"},
        {"create replaces an existing table", kStock, 2, "code,qty", "C3,1", "", "", "code,qty\r\nC3,1\r\n"},
        {"update every matching line", kStock, 4, "code", "A1", "qty", "0",
         "code,name,qty\r\nA1,Bolt,0\r\nB2,Nut,7\r\nA1,Washer,0\r\n"},
        {"update with two keys", kStock, 4, "code,name", "A1,Washer", "qty,name", "1,Ring",
         "code,name,qty\r\nA1,Bolt,5\r\nB2,Nut,7\r\nA1,Ring,1\r\n"},
        {"update with empty keys changes every line", kStock, 4, "code", "", "qty", "3",
         "code,name,qty\r\nA1,Bolt,3\r\nB2,Nut,3\r\nA1,Washer,3\r\n"},
        {"delete matching lines", kStock, 5, "code", "A1", "", "", "code,name,qty\r\nB2,Nut,7\r\n"},
        {"delete matching no line leaves the table", kStock, 5, "code", "Q7", "", "", kStock},
        {"a key that is no field matches nothing", kStock, 5, "colour", "red", "", "", kStock},
        {"a key that is no field, empty, is ignored", kStock, 4, "colour,code", ",B2", "qty", "8",
         "code,name,qty\r\nA1,Bolt,5\r\nB2,Nut,8\r\nA1,Washer,9\r\n"},
        {"lines with bare line feeds and blank lines", "code,qty\n\nA1,5\nB2,7\n", 5, "code", "A1", "", "",
         "code,qty\r\nB2,7\r\n"},
    };
    for (const Case& c : cases) {
        // The file is removed first so the case with no earlier table really starts without one.
        std::remove((cache() + "stock.txt").c_str());
        if (c.before) write("stock.txt", c.before);
        auto o = op(c.operation, c.keys, c.values, c.results, c.targets);
        run(o.get());
        EXPECT_EQ(read("stock.txt"), c.after) << c.what;
        // done is 1 even when the operation leaves the table as it was.
        EXPECT_EQ(o->done, 1) << c.what;
    }
}

TEST_F(Tables, KeyValuesTakeReferencesAndAnEmptyAppendMayRunAgain) {
    write("stock.txt", "code,qty\r\n");
    pageaction::SetVariable("code", "K5");
    // {=code} takes the variable K5. The unset variable none gives an empty qty cell.
    auto o = op(3, "code,qty", "{=code},{=none}");
    run(o.get());
    EXPECT_EQ(read("stock.txt"), "code,qty\r\nK5,\r\n");
    auto empty = op(3, "code,qty", "");
    run(empty.get());
    // An append whose key values are all empty does not run, and done stays 0 so it may run later.
    EXPECT_EQ(empty->done, 0);
    EXPECT_EQ(read("stock.txt"), "code,qty\r\nK5,\r\n");
}

TEST_F(Tables, ValuesThatWouldAddCellsOrLinesAreRefusedAndTheTableKept) {
    struct Case {
        const char* what;
        const char* before;
        int operation;
        const char* keys;
        const char* values;  // "{=a}" and "{=b}" take the variables below
        const char* a;
        const char* b;
        const char* results;
        const char* targets;
        const char* after;
        bool refused;
    };
    // Values coming from variables that hold the separator, a colon or a line break are refused.
    // The table is kept, done stays 0 and one message is shown. Separators the key value text
    // itself holds still cut, so "{=a}:C3,{=b}:6" with a=A1 and b=5 appends A1,5 and C3,6.
    const Case cases[] = {
        {"append: a value holding the separator", "code,qty\r\n", 3, "code,qty", "{=a},{=b}", "A1,B2", "5",
         "", "", "code,qty\r\n", true},
        {"append: a value holding a colon", "code,qty\r\n", 3, "code,qty", "{=a},{=b}", "A1:B2", "5", "", "",
         "code,qty\r\n", true},
        {"append: a value holding a line break", "code,qty\r\n", 3, "code,qty", "{=a},{=b}", "A1\r\nZ9", "5",
         "", "", "code,qty\r\n", true},
        {"create: a value holding the separator", kStock, 2, "code,qty", "{=a},{=b}", "A1", "5,6", "", "",
         kStock, true},
        {"the author's lists and separators still cut", "code,qty\r\n", 3, "code,qty", "{=a}:C3,{=b}:6", "A1",
         "5", "", "", "code,qty\r\nA1,5\r\nC3,6\r\n", false},
        {"a key holding the separator matches no line", kStock, 5, "code,name", "{=a},{=b}", "A1,Washer", "",
         "", "", kStock, false},
        {"update: a new cell holding the separator", kStock, 4, "code", "A1", "", "", "qty", "=file:newqty",
         kStock, true},
    };
    // The first line of this data file, "1,2", holds the separator, which the last case relies on.
    write("newqty.das", "1,2\r\n3\r\n");
    for (const Case& c : cases) {
        std::remove((cache() + "stock.txt").c_str());
        write("stock.txt", c.before);
        pageaction::SetVariable("a", c.a);
        pageaction::SetVariable("b", c.b);
        messages.shown.clear();
        auto o = op(c.operation, c.keys, c.values, c.results, c.targets);
        run(o.get());
        EXPECT_EQ(read("stock.txt"), c.after) << c.what;
        EXPECT_EQ(o->done, c.refused ? 0 : 1) << c.what;
        // ASSERT stops the loop before shown[0] is read when no message was recorded.
        ASSERT_EQ(messages.shown.size(), c.refused ? 1u : 0u) << c.what;
        if (c.refused) {
            EXPECT_NE(messages.shown[0].find("holds the separator"), std::string::npos) << c.what;
        }
    }
}

TEST_F(Tables, ATableThatCannotBeWrittenIsReportedToTheOperator) {
    write("stock.txt", kStock);
    // Files may not grow past 16 bytes for the moment (as on a full disk, the write fails).
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 16;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it
    // turns the overlong write into a failed write that the code can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto o = op(4, "code", "A1", "qty", "0");
    run(o.get());
    // The limit and the handler are restored before any assertion, so later writes in the test can
    // grow again.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(read("stock.txt"), kStock);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("stock.txt was not written"), std::string::npos) << messages.shown[0];
}

TEST_F(Tables, UpdateTakesNewCellsFromADataFileLineByLine) {
    write("stock.txt", kStock);
    write("newqty.das", "11\r\n22\r\n");
    // Each matching line takes the next line of newqty.das, so the first A1 line gets 11 and the
    // second gets 22.
    auto o = op(4, "code", "A1", "qty", "=file:newqty");
    run(o.get());
    EXPECT_EQ(read("stock.txt"), "code,name,qty\r\nA1,Bolt,11\r\nB2,Nut,7\r\nA1,Washer,22\r\n");
}

TEST_F(Tables, UpdateAndDeleteWorkOnTheTableAsItIsNowWithoutALineLimit) {
    write("stock.txt", kStock);
    auto o = op(5, "code", "B2");
    // Only the snapshot is taken here; the table is rewritten before the delete runs.
    data::LoadTable(o.get(), cache());
    // Another operation changed the table after the page was loaded.
    write("stock.txt", "code,name,qty\r\nB2,Nut,7\r\nC3,Pin,1\r\n");
    data::RunOperation(o.get(), nullptr, cache());
    // The delete works on the table as it is at run time: B2 goes and the C3 line added after the
    // load stays.
    EXPECT_EQ(read("stock.txt"), "code,name,qty\r\nC3,Pin,1\r\n");

    std::string big = "code,qty\r\n";
    for (int i = 0; i < 30005; ++i) big += "C" + std::to_string(i) + ",1\r\n";
    write("big.txt", big);
    auto last = op(4, "code", "C30004", "qty", "2", "big.txt");
    run(last.get());
    const std::string after = read("big.txt");
    // Changing qty from 1 to 2 keeps every line's length, so the size only matches if all 30005
    // lines, the last included, were written.
    EXPECT_EQ(after.size(), big.size());
    EXPECT_NE(after.find("\r\nC30004,2\r\n"), std::string::npos);
}

TEST_F(Tables, QueriesFillDataSetsAndResultFilesFromThePageLoadSnapshot) {
    write("stock.txt", kStock);
    // The query fills the data set "names" and writes the file qty.das with the name and qty of
    // the two A1 lines.
    auto o = op(1, "code", "A1", "name,qty", "names,file:qty");
    data::LoadTable(o.get(), cache());
    write("stock.txt", "code,name,qty\r\n");  // the query still sees the table of the page load
    data::RunOperation(o.get(), nullptr, cache());
    EXPECT_EQ(read("qty.das"), "5\r\n9\r\n");
    struct Ref {
        const char* reference;
        const char* value;
    };
    pageaction::SetVariable("n", "2");
    // An index of 0, or none, gives the first value. An index past the count gives an empty text.
    // "=n" takes the index from variable n, here 2. An unknown data set counts 0, and a file path
    // leaving the folder gives an empty text.
    const Ref refs[] = {
        {"=dataoperate:names", "Bolt"},
        {"=dataoperate:names:2", "Washer"},
        {"=dataoperate:names:0", "Bolt"},
        {"=dataoperate:names:3", ""},
        {"=dataoperate:names:datacount", "2"},
        {"=dataoperate:names:=n", "Washer"},
        {"=dataoperate:none:datacount", "0"},
        {"=file:qty:2", "9"},
        {"=file:qty:datacount", "2"},
        {"=file:qty:3", ""},
        {"=file:../escape:1", ""},
    };
    for (const Ref& r : refs)
        EXPECT_EQ(pageaction::ResolveValue(r.reference, nullptr), r.value) << r.reference;

    // A later query that matches nothing leaves no stale result file.
    write("stock.txt", kStock);
    // Z0 matches no line, and the qty.das the earlier query wrote is removed.
    auto none = op(1, "code", "Z0", "qty", "file:qty");
    run(none.get());
    EXPECT_EQ(read("qty.das"), "<missing>");
    // Every line matches when all keys are empty; operation 6 only lists its targets.
    auto all = op(1, "code", "", "code", "codes");
    run(all.get());
    EXPECT_EQ(pageaction::ResolveValue("=dataoperate:codes:datacount", nullptr), "3");
    // Operation 6 only counts its targets, so a,b,c gives a resultCount of 3.
    auto names = op(6, "", "", "", "a,b,c");
    run(names.get());
    EXPECT_EQ(names->resultCount, 3);
}

TEST_F(Tables, PathsLeavingTheCacheFolderAreRefused) {
    auto o = op(2, "code", "A1", "", "", "../outside.txt");
    run(o.get());
    EXPECT_FALSE(QFile::exists(dir.path() + "/../outside.txt"));
    // A query whose result file target leaves the folder writes no file there either.
    auto q = op(1, "code", "", "code", "file:../leak");
    write("stock.txt", kStock);
    run(q.get());
    EXPECT_FALSE(QFile::exists(dir.path() + "/../leak.das"));
}

TEST_F(Tables, SqlPropertyKeysMatchWholeKeysOnly) {
    write("queries.properties",
          "itemlist=SELECT * FROM items\r\nitem=SELECT descr FROM items WHERE code=?\r\n");
    struct Case {
        const char* record;
        const char* sql;
    };
    // Keys match whole lines only: item does not pick up the itemlist line, and itemlist does not
    // stop at item. A line feed after the reference is accepted. An unknown key or property file
    // leaves sqlText unchanged, and text that is no reference is taken as it stands.
    const Case cases[] = {
        {"{=property:queries.item}", "SELECT descr FROM items WHERE code=?"},
        {"{=property:queries.itemlist}\n", "SELECT * FROM items"},
        {"{=property:queries.nokey}", "unchanged"},
        {"{=property:missing.item}", "unchanged"},
        {"SELECT 1", "SELECT 1"},
    };
    DataHooks::Install(&local);
    for (const Case& c : cases) {
        CControlSql sql;
        sql.sqlText = "unchanged";
        sql.SetSql(c.record, -1);
        EXPECT_EQ(sql.sqlText, c.sql) << c.record;
    }
    DataHooks::Install(nullptr);
}

TEST_F(Tables, ResultFileIsCopiedOnceAndKeptWhenTheCopyFails) {
    write(CControlSql::kResultFile, "A1\tBolt\r\n");
    // A target that cannot be written: the result stays for another try.
    QDir(dir.path()).mkdir("folder");
    // A folder cannot be written as a file. The call fails, the result file stays for another try
    // and one message is recorded.
    EXPECT_FALSE(local.WriteResultFile(nullptr, cache() + "folder", false));
    EXPECT_EQ(read(CControlSql::kResultFile), "A1\tBolt\r\n");
    EXPECT_EQ(messages.shown.size(), 1u) << "the operator is told";
    write("out.txt", "old\r\n");
    // With true the result is added after the text already in out.txt, and the result file is
    // removed.
    EXPECT_TRUE(local.WriteResultFile(nullptr, cache() + "out.txt", true));
    EXPECT_FALSE(local.WriteResultFile(nullptr, cache() + "out.txt", true));  // the first one took it
    EXPECT_EQ(read("out.txt"), "old\r\nA1\tBolt\r\n");
    EXPECT_EQ(read(CControlSql::kResultFile), "<missing>");
}

// A child process updates the table and is killed at one step of the rewrite; the table is then
// the old or the new one, whole.
TEST_F(Tables, AKillDuringAnUpdateLeavesTheOldOrTheNewTable) {
    // The 200 lines differ only in qty, 1 before and 2 after, so old and new tables are easy to
    // tell apart.
    std::string before = "code,qty\r\n";
    std::string after = "code,qty\r\n";
    for (int i = 0; i < 200; ++i) {
        before += "C" + std::to_string(i) + ",1\r\n";
        after += "C" + std::to_string(i) + ",2\r\n";
    }
    struct Point {
        const char* what;
        int step;
        int occurrence;  // which call of that step
        bool expectNew;
    };
    // The header is 10 bytes, lines C0 to C9 take 6 each, C10 to C99 take 7 and C100 to C199 take
    // 8. That makes 10+60+630+800 = 1500 bytes, which with 64-byte blocks is 24 blocks, so
    // occurrence 24 of step 1 is the last block. Only a kill after the rename at step 2 leaves the
    // new table.
    const Point points[] = {
        {"before writing", 0, 1, false},  {"after the first block", 1, 1, false},
        {"in the middle", 1, 12, false},  {"after the last block", 1, 24, false},
        {"after the rename", 2, 1, true},
    };
    for (const Point& p : points) {
        write("stock.txt", before);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The block size and probe are set in the child only, so the parent's writes are
            // unchanged.
            data::SetTableWriteBlock(64);
            int seen = 0;
            data::SetTableWriteProbe([&](int step) {
                // The probe counts the calls of its step and kills the child at the chosen one.
                if (step == p.step && ++seen == p.occurrence) raise(SIGKILL);
            });
            auto o = op(4, "code", "", "qty", "2");
            run(o.get());
            // The child reaches _exit only when the kill point was never hit, which the assertion
            // below then reports.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << p.what << ": the kill point was not reached";
        EXPECT_EQ(read("stock.txt"), p.expectNew ? after : before) << p.what;
    }
    // What the kills left behind goes at the next start.
    const QStringList leftovers = QDir(dir.path()).entryList({"stock.txt.tmp.*"}, QDir::Files);
    EXPECT_FALSE(leftovers.isEmpty());
    data::RemoveLeftoverWrites(cache());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp.*"}, QDir::Files), QStringList());
    // After the last kill, the one after the rename, stock.txt holds the new table, and removing
    // the leftovers does not touch it.
    EXPECT_EQ(read("stock.txt"), after);
}

TEST_F(Tables, AtStartOnlyTheTemporaryFilesOfWritesAreRemoved) {
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {"stock.txt.tmp.Ab3dE9", true},
        {"sub/deeper/qty.das.tmp.000aaZ", true},
        {"stock.txt", false},
        {"notes.tmp.txt", false},
        {"short.tmp.abc", false},
        {"stock.txt.tmp.Ab3dE9x", false},
        {"stock.txt.tmp.Ab-dE9", false},
        {".tmp.abcdef", false},
    };
    QDir(dir.path()).mkpath("sub/deeper");
    QDir(dir.path()).mkpath("folder.tmp.abcdef");
    for (const auto& c : cases) write(c.name, "x");
    QTemporaryDir outside;
    const QString target = outside.path() + "/keep.tmp.abcdef";
    { std::ofstream(target.toStdString()) << "x"; }
    // A folder and a symbolic link with matching names are made to check that neither, nor the
    // link's target outside the folder, is removed.
    ASSERT_TRUE(QFile::link(target, dir.path() + "/link.tmp.abcdef"));
    data::RemoveLeftoverWrites(cache());
    for (const auto& c : cases) EXPECT_EQ(read(c.name) == "<missing>", c.removed) << c.name;
    EXPECT_TRUE(QDir(dir.path() + "/folder.tmp.abcdef").exists());
    EXPECT_TRUE(QFileInfo(dir.path() + "/link.tmp.abcdef").isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

}  // namespace
