// The page-free parts of action texts: integer expressions, string functions, value references with
// an injected clock, variables and value lists, and values that stay literal.

#include <QTemporaryDir>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "page/actiontext.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "page/valueref.h"
#include "support/mapconfig.h"

using namespace pageaction;

namespace {

using FakeConfig = MapConfig;

class FakeDevice : public DeviceQueries {
  public:
    bool UniqueId(std::string& id) override {
        id = "DEV#7";
        return true;
    }
    bool NetworkAdapterAddress(std::string& address) override {
        address = "10.1.2.3";
        return true;
    }
    bool SerialNumber(std::string&) override { return false; }
    bool BatteryPercent(int&) override { return false; }
    std::string LibraryVersion() override { return "1"; }
    void HintAction(int) override {}
};

// Records the references that reach the parts above the page engine.
class RecordingData : public DataReferences {
  public:
    // Logs each query with a "sql:" prefix and always answers "42", so a test can check both the
    // value and which references reached this layer.
    std::string SqlQuery(std::string_view query) override {
        asked.push_back("sql:" + std::string(query));
        return "42";
    }
    // Logs each file reference with a "file:" prefix and answers "from-file".
    // SubstitutedValuesStayLiteral expects no entry here, which shows that a copied "{=file:...}"
    // value is never looked up.
    std::string FileValue(std::string_view reference) override {
        asked.push_back("file:" + std::string(reference));
        return "from-file";
    }
    // Filled in call order and never cleared, so each test sees only the entries from its own
    // fixture instance.
    std::vector<std::string> asked;
};

// A page with a few named controls, as the page object answers references.
class FakeScope : public ReferenceScope {
  public:
    // Looks up "name.field", or just "name" when field is empty, so the key "pick.key" answers the
    // reference "pick.key". An unknown key returns false, and the "ghost" cases expect an empty
    // value for it.
    bool ControlValue(std::string_view name, std::string_view field, std::string* value) const override {
        const auto it = controls.find(std::string(name) + (field.empty() ? "" : "." + std::string(field)));
        if (it == controls.end()) return false;
        *value = it->second;
        return true;
    }
    std::string MenuChoice() const override { return "3"; }
    // The trailing blanks are deliberate: "=select" is expected to give "line two", so the
    // resolver must trim them.
    std::string SelectedLine() const override { return "line two   "; }
    // Only "q1" is answered here, with "0" for count and "-1" otherwise. Any other id returns
    // false, and "=sql:other.count" then reaches RecordingData::SqlQuery, as its asked list shows.
    bool SqlControlValue(std::string_view id, bool count, std::string* value) const override {
        if (id != "q1") return false;
        *value = count ? "0" : "-1";
        return true;
    }
    std::map<std::string, std::string> controls;
};

// Installs the data references and the clock before each test body and removes them afterwards. It
// also resets the code page to 65001 so that a test switching to 932 cannot leak into the next
// test.
class ActionTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tovik::OverrideLanguageClass(3);
        // Variables are cleared both here and in TearDown, so each test starts and ends with an
        // empty variable store.
        ClearVariables();
        DataReferences::Install(&data);
        // The lambda reads the member now through this, so assigning now inside a test changes
        // what "=sys:DATE" and "=sys:TIME" see at the next resolve.
        SetReferenceClock([this] { return now; });
    }
    void TearDown() override {
        // Called unconditionally, including in tests that never called createShared.
        SharedData::Destroy();
        DataReferences::Install(nullptr);
        SetReferenceClock(nullptr);
        ClearVariables();
        tovik::SetProgramCodePage(65001);
        tovik::OverrideLanguageClass(-1);
    }
    // Builds shared data on the fake device and config, with the cache inside the temporary
    // directory. Address lookups return nothing and sleep returns at once. "_gi" = "12" is what
    // "=sys:GI" later reads. The ASSERT only leaves this helper, not the calling test.
    void createShared() {
        config.values["_gi"] = "12";
        setup.device = &device;
        setup.config = &config;
        // FileExistStaysInTheCacheFolder appends "here.txt" directly to CacheFolder(), so the
        // stored folder is expected to end with a separator.
        setup.cacheFolder = dir.path().toStdString() + "/Cache";
        setup.addresses.hostAddresses = [] { return std::vector<std::string>{}; };
        setup.addresses.adapterAddresses = [] { return std::vector<std::string>{}; };
        setup.addresses.sleep = [](unsigned) {};
        ASSERT_EQ(SharedData::Create(setup), 0u);
    }

    QDateTime now{QDate(2024, 3, 1), QTime(23, 30, 15)};
    RecordingData data;
    FakeScope scope;
    QTemporaryDir dir;
    FakeConfig config;
    FakeDevice device;
    SharedData::Setup setup;
};

// Each text is evaluated twice: as a condition, which has comparisons and logic, and as
// arithmetic, which stops at the first comparison. For example, "3<-1" is 0 as a condition but 3
// as arithmetic. "2147483647+1" wraps to INT_MIN, a too-long literal clamps to INT_MAX, INT_MIN/-1
// stays INT_MIN, and division by zero gives 0.
TEST(Expression, PrecedenceSignsAndDivision) {
    struct Case {
        const char* text;
        int condition;
        int arithmetic;
    };
    const Case cases[] = {
        {"5-2-1", 2, 2},
        {"8/0", 0, 0},
        {"2<3==1", 1, 2},  // arithmetic reads "2<3==1" as the number 2
        {"1+2*3", 7, 7},
        {"(1+2)*3", 9, 9},
        {"7/2", 3, 3},
        {"20/2/5", 2, 2},
        {"10-(2-3)", 11, 11},
        {"2*-3", -6, -6},
        {"-2-1", -3, -3},
        {"2--3", 5, 5},
        {"-(2+3)", -5, -5},
        {"+5", 5, 5},
        {"2 * - 3", -6, -6},
        {"(-4)*(-4)", 16, 16},
        {"3<-1", 0, 3},
        {"!0", 1, 0},
        {"!5", 0, 0},
        {"!(1-1)", 1, 0},
        {"1&&0||1", 1, 1},
        {"1||0&&0", 0, 1},  // equal rank groups to the left: (1||0)&&0
        {"3>=3", 1, 3},
        {"3<=2", 0, 3},
        {"3!=4", 1, 3},
        {"3>2>0", 1, 3},
        {" ( 4 ) ", 4, 4},
        {"((((((((7))))))))", 7, 7},
        {"((2+3)*(4-(1+1)))", 10, 10},
        {"", 0, 0},
        {"1=1", 1, 1},  // a lone "=" is no operator; the text reads as its leading number
        {"(1", 0, 0},
        {"2147483647+1", -2147483647 - 1, -2147483647 - 1},
        {"99999999999", 2147483647, 2147483647},
        {"(0-2147483647-1)/-1", -2147483647 - 1, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EvaluateCondition(c.text), c.condition) << c.text;
        EXPECT_EQ(EvaluateArithmetic(c.text), c.arithmetic) << c.text;
    }
}

// Texts count by their leading digits: "abc" is 0 and "12abc" is 12, so "abc==def" is 1. "A1" has
// no leading digit, so "A1==1" is 0.
TEST(Expression, TextsCompareAsNumbers) {
    struct Case {
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"abc==0", 1}, {"abc==def", 1}, {"abc!=def", 0}, {"12abc==12", 1},
        {"A1==1", 0},  {"abc<1", 1},    {"abc", 0},      {"  -7  ", -7},
    };
    for (const Case& c : cases) EXPECT_EQ(EvaluateCondition(c.text), c.result) << c.text;
}

// Checks that 2000 nested parentheses, a 1000-term sum and 2000 leading minus signs all evaluate.
// An even count of minus signs cancels, so the last case gives 1.
TEST(Expression, LongAndDeepTextsEndWithoutCrash) {
    std::string deep(2000, '(');
    deep += "1";
    deep += std::string(2000, ')');
    EXPECT_EQ(EvaluateCondition(deep), 1);
    std::string chain = "1";
    for (int i = 0; i < 1000; ++i) chain += "+1";
    EXPECT_EQ(EvaluateArithmetic(chain), 1001);
    EXPECT_EQ(EvaluateCondition(std::string(2000, '-') + "1"), 1);
}

// Values brought in by substitution stay literal text. "0)||(1" evaluates as 0 rather than as
// operators, a variable holding "onclick" is not turned into an event flag, and "{=file:...}" is
// copied with no file lookup.
TEST_F(ActionTextTest, SubstitutedValuesStayLiteral) {
    SetVariable("x", "0)||(1");
    SetVariable("ref", "{=file:../x}");
    SetVariable("word", "onclick");
    SetVariable("neg", "-3");
    SetVariable("list", "a,b");
    struct Case {
        const char* text;
        int result;
    };
    // Raw, "(0)||(1)" would be 1 and "onclick" would become 1 for event 7.
    const Case conditions[] = {
        {"{=x}", 0}, {"{=word}==0", 1}, {"2*{=neg}", -6}, {"{=neg}-{=neg}", 0}, {"{=unset}+1", 1},
    };
    for (const Case& c : conditions) {
        // Substitution runs before event words are replaced, so only words written in the action
        // itself can become flags. The substituted "onclick" reads as 0, which makes "{=word}==0"
        // give 1.
        const MarkedText text = ReplaceEventWords(SubstituteMarked(MarkedText(c.text), true, &scope), 7);
        EXPECT_EQ(EvaluateCondition(text), c.result) << c.text;
    }
    // With the flag false the value is inserted bare; with true it is wrapped in parentheses, even
    // though it looks like a reference.
    EXPECT_EQ(SubstituteValues("v={=ref}", false, &scope), "v={=file:../x}");
    EXPECT_EQ(SubstituteValues("{=ref}", true, &scope), "({=file:../x})");
    // A value that a function builds is no reference either.
    EXPECT_EQ(
        SubstituteMarked(SubstituteFunctions(MarkedText("{strcat(\"=\",\"ref\")}"), &scope), false, &scope)
            .Text(),
        "");
    // No reference reached RecordingData, neither the copied "{=file:...}" nor the "=ref" built by
    // strcat.
    EXPECT_TRUE(data.asked.empty());
    // Separators inside values cut nothing.
    EXPECT_EQ(SplitTopLevel(SubstituteMarked(MarkedText("{=list},c"), false, &scope), ',', 10).size(), 2u);
}

// Under code page 932 a lead byte and its trail byte form one character, so a trail byte that
// equals a brace is not syntax. Back under 65001 the same brace counts, and "{=x}" is substituted.
TEST_F(ActionTextTest, DoubleByteTrailBytesAreNoSyntax) {
    tovik::SetProgramCodePage(932);
    SetVariable("x", "X");
    // 0x83 0x7B, 0x83 0x7D and 0x95 0x5C are single characters of code page 932.
    EXPECT_EQ(SubstituteValues("\x83\x7B=x}", false, &scope), "\x83\x7B=x}");
    EXPECT_EQ(SubstituteValues("\x83\x7D{=x}\x95\x5C", false, &scope), "\x83\x7DX\x95\x5C");
    // The comma after the two-byte character still splits, giving two pieces.
    const std::vector<MarkedText> pieces = SplitTopLevel(MarkedText("\x83\x7B,a"), ',', 10);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].Text(), "\x83\x7B");
    tovik::SetProgramCodePage(65001);
    // In UTF-8 the same bytes are no characters: the brace counts.
    EXPECT_EQ(SubstituteValues("\x83\x7B=x}", false, &scope), "\x83X");
}

// Each call is replaced in place by its result, and the surrounding text, event words included, is
// kept. A wrong argument count gives "0", commas inside quotes do not split arguments, and calls
// can nest.
TEST_F(ActionTextTest, StringFunctions) {
    scope.controls["code"] = "A1";
    SetVariable("name", "Tanaka");
    struct Case {
        const char* text;
        const char* result;
    };
    // Arguments are cut to 99 bytes, so the 120 'a' argument equals the 99 'a' argument and strcmp
    // gives "1".
    const std::string longArgument = "strcmp(" + std::string(120, 'a') + "," + std::string(99, 'a') + ")";
    const Case cases[] = {
        {"strcmp({code},\"A1\")", "1"},
        {"strcmp({code}, \"A2\")", "0"},
        {"strcmp({code})", "0"},
        {"strcmp(a,a,a)", "0"},
        {"strcmp(,)", "1"},
        {"strstart({=name},\"Tan\")", "1"},
        {"strstart({=name},\"aka\")", "0"},
        {"strend({=name},\"aka\")", "1"},
        {"strend(a,\"long\")", "0"},
        {"strcat({=name},\"-san\")", "Tanaka-san"},
        {"x strcat(a,b) y", "x ab y"},
        {"strcmp(strcat(\"A\",\"1\"),{code})", "1"},
        {"strcmp(\"a,b\",a)", "0"},
        {"strcmp(\"a\"", "strcmp(\"a\""},  // an unclosed call stays as written
        {"onclick&&strcmp({code},\"A1\")", "onclick&&1"},
        // An argument of 120 bytes is cut at 99.
        {longArgument.c_str(), "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteFunctions(MarkedText(c.text), &scope).Text(), c.result) << c.text;
}

// file.exist looks only inside the cache folder. A plain or quoted name there gives "1", while
// "../outside.txt" and an absolute path to that same existing file both give "0", as does an empty
// argument.
TEST_F(ActionTextTest, FileExistStaysInTheCacheFolder) {
    // Must run first, because CacheFolder comes from the shared data instance.
    createShared();
    const std::string cache = SharedData::Instance()->CacheFolder();
    // The temporary stream writes and closes the file at the end of the statement, before any
    // check runs.
    std::ofstream(cache + "here.txt") << "x";
    std::ofstream(dir.path().toStdString() + "/outside.txt") << "x";
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"file.exist(here.txt)", "1"},
        {"file.exist(\"here.txt\")", "1"},
        {"file.exist(missing.txt)", "0"},
        {"file.exist(../outside.txt)", "0"},
        {"file.exist()", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteFunctions(MarkedText(c.text), &scope).Text(), c.result) << c.text;
    const std::string absolute = "file.exist(" + dir.path().toStdString() + "/outside.txt)";
    EXPECT_EQ(SubstituteFunctions(MarkedText(absolute), &scope).Text(), "0");
}

// Each case moves the injected clock before resolving. After "#" comes a format number and an
// optional offset in d, M, y, H or m, and the offset carries across months, years and midnight.
// For example, 31 January plus 1M gives 2 March, and 29 February 2024 plus 1y gives 1 March 2025.
// A ":" is followed by a date pattern instead.
TEST_F(ActionTextTest, DatesAndTimesFromTheInjectedClock) {
    struct Case {
        QDateTime at;
        const char* reference;
        const char* value;
    };
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 1), QTime(8, 0)), "=sys:DATE#2-1d", "2024-02-29"},
        {QDateTime(QDate(2023, 3, 1), QTime(8, 0)), "=sys:DATE#2-1d", "2023-02-28"},
        {QDateTime(QDate(2023, 12, 31), QTime(8, 0)), "=sys:DATE#1+1d", "20240101"},
        {QDateTime(QDate(2024, 1, 1), QTime(8, 0)), "=sys:DATE#3-1d", "2023/12/31"},
        {QDateTime(QDate(2024, 1, 31), QTime(8, 0)), "=sys:DATE#2+1M", "2024-03-02"},
        {QDateTime(QDate(2024, 2, 29), QTime(8, 0)), "=sys:DATE#2+1y", "2025-03-01"},
        {QDateTime(QDate(2024, 11, 15), QTime(8, 0)), "=sys:DATE#12+2M", "2025-01"},
        {QDateTime(QDate(2024, 7, 4), QTime(8, 0)), "=sys:DATE:yyyy.MM.dd", "2024.07.04"},
        {QDateTime(QDate(2024, 7, 4), QTime(23, 30, 15)), "=sys:TIME#2+1H", "00:30:15"},
        {QDateTime(QDate(2024, 7, 4), QTime(0, 15, 0)), "=sys:TIME#3-45m", "23:30"},
        {QDateTime(QDate(2024, 7, 4), QTime(7, 5, 9)), "=sys:TIME#11", "07"},
        {QDateTime(QDate(2024, 7, 4), QTime(7, 5, 9)), "=sys:TIME", "070509"},
    };
    for (const Case& c : cases) {
        now = c.at;
        EXPECT_EQ(ResolveValue(c.reference, &scope), c.value)
            << c.reference << " at " << c.at.toString().toStdString();
    }
    // A date in an action value: "-" inside "=sys:" is no arithmetic.
    now = QDateTime(QDate(2024, 3, 1), QTime(8, 0));
    // Inside braces the "-1d" stays part of the reference, and IsArithmeticValue reports the text
    // as non-arithmetic, so no subtraction is applied.
    EXPECT_EQ(SubstituteValues("{=sys:DATE#2-1d}", false, &scope), "2024-02-29");
    EXPECT_FALSE(IsArithmeticValue(MarkedText("{=sys:DATE#2-1d}")));
}

// "=sys:CV" resolves without shared data, while "=sys:SI" is empty until createShared runs. After
// one AdvanceRequestIndex, RI is "1", and an unknown key gives "". TerminalId shows the '#' of the
// unique id as "%23".
TEST_F(ActionTextTest, SystemValues) {
    EXPECT_EQ(ResolveValue("=sys:CV", &scope), "0.5.76");
    EXPECT_EQ(ResolveValue("=sys:SI", &scope), "");  // nothing started yet
    createShared();
    SharedData::Instance()->AdvanceRequestIndex();
    struct Case {
        const char* reference;
        const char* value;
    };
    const Case cases[] = {
        {"=sys:SI", "DEV#7"},  {"=sys:UI", "10.1.2.3"}, {"=sys:GI", "12"}, {"=sys:RI", "1"},
        {"=sys:CV", "0.5.76"}, {"=sys:CP", "65001"},    {"=sys:XX", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveValue(c.reference, &scope), c.value) << c.reference;
    EXPECT_EQ(SharedData::Instance()->TerminalId(), "DEV%237");
}

// ":n" picks the nth ';'-separated item counting from 1; 0 or an out-of-range n keeps the whole
// value. "#sep" rejoins the items with sep. Nested braces are worked inside out: "{{=count}+1}" is
// 4+1 = 5, and division by zero gives 0.
TEST_F(ActionTextTest, VariablesListsAndPageReferences) {
    SetVariable("grp", "A:red;B:blue;C:green");
    SetVariable("count", "4");
    SetVariable("grp.key", "A;B;C");
    // The two assigned items resolve joined with ';' as "x;y".
    CTovikPage::ValueMapEntry("items", true)->assign({"x", "y"});
    scope.controls["code"] = "A1";
    scope.controls["pick.key"] = "K9";
    scope.controls["qty.original"] = "5";
    struct Case {
        const char* reference;
        const char* value;
    };
    const Case cases[] = {
        {"=count", "4"},
        {"=grp", "A:red;B:blue;C:green"},
        {"=grp#, ", "A:red, B:blue, C:green"},
        {"=grp:2", "B:blue"},
        {"=grp:3", "C:green"},
        {"=grp:4", "A:red;B:blue;C:green"},  // out of range keeps the whole value
        {"=grp:0", "A:red;B:blue;C:green"},
        {"=grp.key", "A;B;C"},
        {"=grp.key:1", "A"},
        {"=nothing", ""},
        {"=nothing:1", ""},
        {"=items", "x;y"},
        {"=items:2", "y"},
        {"=menu", "3"},
        {"=select", "line two"},
        {"=sql:q1.count", "0"},
        {"=sql:q1.result", "-1"},
        {"=sql:select 1", "42"},
        {"=sql:other.count", "42"},
        {"=file:stock.qty", "from-file"},
        {"=dataoperate:x", ""},
        {"=import:x.result", ""},
        {"=transaction:x", ""},
        {"code", "A1"},
        {"pick.key", "K9"},
        {"qty.original", "5"},
        {"ghost", ""},
        {"{{=count}+1}", "5"},
        {"{{{=count}*2}+1}", "9"},
        {"{{=count}/0}", "0"},
        {"{{=count}}", "4"},
        {"{=count}*3", "12"},
        {"{=count}x", "4x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveValue(c.reference, &scope), c.value) << c.reference;
    // Only the references the scope did not answer reach RecordingData, in order. The "=sql:q1"
    // ones stayed in the scope, and the dataoperate, import and transaction ones reached neither
    // the scope nor RecordingData.
    EXPECT_EQ(data.asked, (std::vector<std::string>{"sql:select 1", "sql:other.count", "file:stock.qty"}));
    EXPECT_EQ(SubstituteValues("{code}/{=count}/{ghost}", false, &scope), "A1/4/");
    // With wrapping on, each value is parenthesised and the unknown control becomes "(0)" instead
    // of empty, so the result still reads as arithmetic.
    EXPECT_EQ(SubstituteValues("{code}/{=count}/{ghost}", true, &scope), "(A1)/(4)/(0)");
    // Without a scope, variables still resolve but control names give "".
    EXPECT_EQ(ResolveValue("=count", nullptr), "4");
    EXPECT_EQ(ResolveValue("code", nullptr), "");
}

// A 150-byte name is stored under its first 100 bytes, which is why the 100-'n' lookup finds it,
// and the 3000-byte value is cut to kValueBytes.
TEST_F(ActionTextTest, LongTextsAreCut) {
    SetVariable(std::string(150, 'n'), std::string(3000, 'v'));
    std::string value;
    ASSERT_TRUE(GetVariable(std::string(100, 'n'), &value));
    EXPECT_EQ(value.size(), kValueBytes);
    // A reference of more than 99 bytes is cut to 99 before it is resolved.
    SetVariable(std::string(98, 'r'), "hit");
    // "=" plus 120 'r' is cut to 99 bytes, which are the "=" and 98 'r'. That is exactly the
    // variable name set just above.
    EXPECT_EQ(SubstituteValues("{=" + std::string(120, 'r') + "}", false, &scope), "hit");
    // Substitution never grows a text past the value limit.
    std::string many;
    SetVariable("big", std::string(1000, 'b'));
    for (int i = 0; i < 40; ++i) many += "{=big}";
    // Forty copies of a 1000-byte value would be 40000 bytes; the result stops at kValueBytes.
    EXPECT_EQ(SubstituteValues(many, false, &scope).size(), kValueBytes);
    // Double-byte values are cut between characters.
    tovik::SetProgramCodePage(932);
    std::string wide;
    for (int i = 0; i < 1500; ++i) wide += "\x83\x41";
    SetVariable("wide", "a" + wide);
    ASSERT_TRUE(GetVariable("wide", &value));
    // The leading "a" shifts the two-byte characters so the limit falls inside one of them. That
    // character is dropped whole, leaving kValueBytes - 1 bytes.
    EXPECT_EQ(value.size(), kValueBytes - 1);
}

// Splits on ';' only outside parentheses and braces, and an extra ')' does not stop a later split.
// Empty text gives no pieces, a trailing ';' gives an empty last piece, and 600 statements are
// capped at kMaxStatements.
TEST(Statements, SplitOutsideParenthesesAndBraces) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {}},
        {"a(b);c(d)", {"a(b)", "c(d)"}},
        {"1({cb.init}=a;b);2(x)", {"1({cb.init}=a;b)", "2(x)"}},
        {"a(b));c(d)", {"a(b))", "c(d)"}},
        {"{x;y};z", {"{x;y}", "z"}},
        {"a;", {"a", ""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const MarkedText& piece : SplitStatements(MarkedText(c.text))) got.push_back(piece.Text());
        EXPECT_EQ(got, c.pieces) << c.text;
    }
    std::string many;
    for (int i = 0; i < 600; ++i) many += "1(a);";
    EXPECT_EQ(SplitStatements(MarkedText(many)).size(), kMaxStatements);
}

// The word for the raised event becomes 1 and every other event word becomes 0. Event 0 makes both
// docheck and onload 1, event 2 makes one of onfocus and onblur 1, and event 6 makes offchecked 1
// but onchecked 0.
TEST(EventWords, OnlyTheRaisedEventsWordsBecomeOne) {
    struct Case {
        const char* text;
        int event;
        int result;
    };
    const Case cases[] = {
        {"onclick", 7, 1},         {"onclick", 8, 0},         {"docheck", 0, 1},  {"onload", 0, 1},
        {"onload||onclick", 2, 0}, {"onfocus||onblur", 2, 1}, {"isempty", 3, 1},  {"notempty", 3, 0},
        {"onselectchange", 12, 1}, {"onkeyup", 13, 1},        {"!onclick", 7, 0}, {"onchecked", 6, 0},
        {"offchecked", 6, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateCondition(ReplaceEventWords(MarkedText(c.text), c.event)), c.result)
            << c.text << " event " << c.event;
}

}  // namespace
