// The data controls on a page read from its source: data operations run when the page is shown
// and again through actions, data sets feed texts, and an sql control runs through "execute" with
// its parameters bound, answering "=sql:" references and "writefile".

#include <QFile>
#include <fstream>
#include <sstream>

#include "controls/controldataoperate.h"
#include "controls/controlinput.h"
#include "controls/controlsql.h"
#include "controls/controltestsupport.h"
#include "data/datacontrols.h"
#include "data/localdb.h"
#include "page/pageaction.h"
#include "page/tovikpage.h"
#include "reader/pagesource.h"
#include "reader/tovikparser.h"

namespace {

using controltest::ControlEnvironment;

const char* kPage = R"XML(<page name="p">
  <dataset separator="," set="colours" text="red,green"/>
  <dataop operation="1" separator="," file="stock.txt" keys="code" key-values="A1" results="name"
          targets="colours" extra="lookup"/>
  <dataop operation="3" separator="," file="log.txt" keys="code,qty" key-values="{code},{qty}" extra="save"/>
  <text name="third" col="1" row="1" width="10" value="=dataoperate:colours:3"/>
  <text name="count" col="1" row="2" width="10" value="=dataoperate:colours:datacount"/>
  <input name="code" col="1" row="3" width="8"/>
  <input name="qty" col="1" row="4" width="8"/>
  <input name="first" col="1" row="5" width="8" value="=dataoperate:colours:1"/>
  <sql name="q" id="item" statement="SELECT name AS v FROM items WHERE code = ?" params="code"/>
  <sql name="q2" id="item" statement="SELECT 1" params=""/>
</page>
)XML";

// Each test gets a fresh Cache folder inside the environment's temporary folder, a LocalData
// installed for it, and the local database opened with one items row. The page engine, main view
// and parser are also set up there, and TearDown takes them down again with the page released
// before the engine.
class DataPage : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        // The trailing slash matters because write, read and the data layer join file names
        // straight onto this path.
        cache = dir.path().toStdString() + "/Cache/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cache)));
        local = std::make_unique<data::LocalData>(cache);
        data::LocalData::Install(local.get());
        ASSERT_TRUE(data::LocalDb_Open(cache));
        ASSERT_TRUE(data::LocalDb_Run("CREATE TABLE items(code TEXT, name TEXT)", {}).Ok());
        // The doubled apostrophes in the literal store the name Bolt 'M8', which the sql tests
        // expect back exactly.
        ASSERT_TRUE(data::LocalDb_Run("INSERT INTO items VALUES('A1', 'Bolt ''M8''')", {}).Ok());
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        // The parser has to be initialised before load() can parse a compiled stream.
        ASSERT_EQ(parser.Init(pagecodec::DefaultKey()), 0u);
    }
    void TearDown() override {
        CTovikPage::Release(page);
        CTovikPage::ReleaseEngine();
        data::LocalData::Install(nullptr);
        data::LocalDb_Close();
        ControlEnvironment::TearDown();
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps the \r\n line ends byte for byte, which the expected texts rely on.
        std::ofstream(cache + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(cache + name, std::ios::binary);
        // Returning "<missing>" lets a test tell an absent file from an empty one.
        if (!in) return "<missing>";
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Compiles kPage and parses the result into a new page. Each call overwrites page, so a test
    // that loads twice has to keep and release the earlier page itself.
    void load() {
        std::string stream;
        PageSourceError error;
        ASSERT_TRUE(CompilePageSource(kPage, "p.xml", 65001, &stream, &error)) << error.Text();
        CTovikParser::Result result;
        ASSERT_EQ(parser.ParseReply(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(),
                                    nullptr, 0, &result, true),
                  0u);
        page = result.page;
        ASSERT_NE(page, nullptr);
    }
    CControl* named(const std::string& name) {
        // Returns the first added control with that name, or nullptr when none has it.
        for (CControl* control : page->Added())
            if (control->name == name) return control;
        return nullptr;
    }
    std::string resolve(const std::string& reference) { return pageaction::ResolveOnPage(page, reference); }
    void act(const std::string& text) { pageaction::RunActionText(page, nullptr, text, 7); }

    std::string cache;
    std::unique_ptr<data::LocalData> local;
    CTovikParser parser;
    CTovikPage* page = nullptr;
};

// The data set holds red and green, and the query puts the names of the two A1 lines, Bolt and
// Washer, behind them. Item 3 is therefore Bolt and the count is 4.
TEST_F(DataPage, OperationsRunWhenThePageIsShownAndThroughActions) {
    write("stock.txt", "code,name\r\nA1,Bolt\r\nB2,Nut\r\nA1,Washer\r\n");
    load();
    // The table now holds only its header. Because "third" still shows Bolt, the query reads the
    // lines taken in at load().
    write("stock.txt", "code,name\r\n");  // after loading: the query reads what was there then
    page->Show();
    EXPECT_EQ(named("third")->WindowText(), "Bolt");
    EXPECT_EQ(named("count")->WindowText(), "4");
    EXPECT_EQ(read("log.txt"), "<missing>") << "an append with empty inputs waits";

    named("code")->SetWindowText("C3");
    named("qty")->SetWindowText("12");
    // The append is reached through its extra name "save". It writes the header it creates and one
    // record from the two inputs.
    act("onclick({save.execute})");
    EXPECT_EQ(read("log.txt"), "code,qty\r\nC3,12\r\n");
    // A second run on the same page adds no second record.
    act("onclick({save.execute})");  // once per page
    EXPECT_EQ(read("log.txt"), "code,qty\r\nC3,12\r\n");
}

TEST_F(DataPage, RefreshingThePageShowsNewDataValues) {
    write("stock.txt", "code,name\r\nA1,Bolt\r\n");
    load();
    page->Show();
    EXPECT_EQ(named("third")->WindowText(), "Bolt");
    *CTovikPage::ValueMapEntry("colours", true) = {"cyan", "magenta", "yellow"};
    named("first")->SetWindowText("");
    named("code")->SetWindowText("");
    CControlDataOperate::RefreshPage(page);
    // After the refresh "colours" holds only the three new values, so item 3 is yellow and the
    // count is 3.
    EXPECT_EQ(named("third")->WindowText(), "yellow");
    EXPECT_EQ(named("count")->WindowText(), "3");
    EXPECT_EQ(named("first")->WindowText(), "cyan") << "an empty input takes its default again";
    named("first")->SetWindowText("typed");
    *CTovikPage::ValueMapEntry("colours", true) = {"black"};
    CControlDataOperate::RefreshPage(page);
    EXPECT_EQ(named("first")->WindowText(), "typed") << "what was typed stays";
    // "black" is the only value, so item 3 finds nothing and "third" keeps yellow.
    EXPECT_EQ(named("third")->WindowText(), "yellow") << "a reference that finds nothing leaves the text";
}

TEST_F(DataPage, SqlControlsRunWithBoundParametersAndAnswerReferences) {
    load();
    page->Show();
    // A freshly read page: result -1 and count 0.
    EXPECT_EQ(resolve("=sql:item.result"), "-1");
    EXPECT_EQ(resolve("=sql:item.count"), "0");

    // The text holds quotes and an OR clause. Bound as one parameter, it equals no stored code, so
    // the query returns no row.
    named("code")->SetWindowText("A1' OR '1'='1");
    act("onclick({q.execute})");
    EXPECT_EQ(resolve("=sql:item.v:1"), "") << "the value was bound, not spliced";

    named("code")->SetWindowText("A1");
    act("onclick({q.execute})");
    // Both controls have the identifier: the last one on the page answers, and it has not run.
    EXPECT_EQ(resolve("=sql:item.count"), "0");
    EXPECT_EQ(resolve("=sql:item.v:1"), "Bolt 'M8'");
    // A column the result lacks gives back the reference text itself rather than an empty text.
    EXPECT_EQ(resolve("=sql:item.nosuch:1"), "=sql:item.nosuch:1");
    act("onclick({q.writefile}=rows.txt)");
    EXPECT_EQ(read("rows.txt"), "Bolt 'M8'\r\n");
    // A target path leaving the cache folder writes nothing.
    act("onclick({q.writefile}=../outside.txt)");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cache + "../outside.txt")));
    // q2 takes no parameters and returns one row. "item" now answers with its count 1 and result
    // 0.
    act("onclick({q2.execute})");
    EXPECT_EQ(resolve("=sql:item.count"), "1");
    EXPECT_EQ(resolve("=sql:item.result"), "0");
}

TEST_F(DataPage, EachPageReadsItsOwnSqlResultAndAFailedRunHasNoRows) {
    load();
    page->Show();
    named("code")->SetWindowText("A1");
    act("onclick({q.execute})");
    ASSERT_EQ(resolve("=sql:item.v:1"), "Bolt 'M8'");
    // A later page (or a dialog page above this one) that ran nothing has no rows to read.
    CTovikPage* first = page;
    load();
    CTovikPage* second = page;
    page = first;
    ASSERT_NE(second, first);
    EXPECT_EQ(pageaction::ResolveOnPage(second, "=sql:item.v:1"), "");
    EXPECT_EQ(pageaction::ResolveOnPage(first, "=sql:item.v:1"), "Bolt 'M8'");
    CTovikPage::Release(second);

    // A run that fails leaves no rows: neither references nor "writefile" see the earlier ones.
    auto* q = dynamic_cast<CControlSql*>(named("q"));
    ASSERT_NE(q, nullptr);
    // The statement text is changed on the control directly, and the column it names does not
    // exist.
    q->sqlText = "SELECT nosuch FROM items WHERE code = ?";
    act("onclick({q.execute})");
    EXPECT_NE(q->GetResult(), 0);
    EXPECT_EQ(resolve("=sql:item.v:1"), "");
    write("rows.txt", "old\r\n");
    act("onclick({q.writefile}=rows.txt)");
    // rows.txt is left empty rather than keeping "old" or the rows of the earlier run.
    EXPECT_EQ(read("rows.txt"), "");
}

}  // namespace
