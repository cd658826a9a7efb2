// Input fields: the characters each input mode lets through, typing with its events and limits,
// validation of typed and scanned entries, check digits, structured barcodes, date types, password
// masking, scans and the focus moves of completion.

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleHints>
#include <QTest>

#include "controls/buttonfunc.h"
#include "controls/controlbutton.h"
#include "controls/controlinput.h"
#include "controls/inputhooks.h"
#include "controls/inputrules.h"
#include "controls/scanreport.h"
#include "controltestsupport.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "platform/virtualkeys.h"

using namespace controltest;

namespace {

class RecordingPageHooks : public PageHooks {
  public:
    explicit RecordingPageHooks(std::vector<std::string>* log) : log_(log) {}
    bool RunAction(CTovikPage*, CControl* control, const std::string&, int event) override {
        log_->push_back("event:" + (control ? control->name : std::string("page")) + ":" +
                        std::to_string(event));
        return false;
    }
    void ClickButton(CControl* control) override { log_->push_back("click:" + control->name); }
    // As the program's hooks do: the engine hands Enter and Backspace to the input.
    void SendKeyToControl(CControl* control, std::uint32_t message, std::uint32_t key) override {
        if (auto* input = dynamic_cast<CControlInput*>(control)) input->HandlePageKey(message, key);
    }
    void LogEvent(const std::string& event, const std::string& text, const std::string&) override {
        log_->push_back("log:" + event + ":" + text);
    }

  private:
    std::vector<std::string>* log_;
};

class RecordingInputHooks : public InputHooks {
  public:
    explicit RecordingInputHooks(std::vector<std::string>* log) : log_(log) {}
    void Tone(int action) override { log_->push_back("tone:" + std::to_string(action)); }
    void Edited(CControlInput* input, int code) override {
        log_->push_back("edit:" + input->name + ":" + std::to_string(code));
    }
    int EditFinished(CControlInput* input, bool fromScan) override {
        log_->push_back("finished:" + input->name + (fromScan ? ":scan" : ":typed"));
        return finishResult;
    }
    void ScanBeforeValidate(CControlInput* input, int, const std::string& text) override {
        log_->push_back("before:" + input->name + ":" + text);
    }
    void Scanned(CControlInput* input, const std::string& text) override {
        log_->push_back("scanned:" + input->name + ":" + text);
    }
    void ScanIndicator(int state) override { indicators.push_back(state); }
    void ImeIndicator(int mode) override { imeIndicators.push_back(mode); }
    std::vector<int> imeIndicators;
    int finishResult = -1;
    std::vector<int> indicators;

  private:
    std::vector<std::string>* log_;
};

class InputTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        PageHooks::Install(&pageHooks);
        InputHooks::Install(&inputHooks);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        SharedData::Instance()->SetHintOverride([](int) {});
        page = CTovikPage::NewPage();
        page->name = "form";
        view.show();
    }
    void TearDown() override {
        CTovikPage::ReleaseEngine();
        InputHooks::Install(nullptr);
        PageHooks::Install(nullptr);
        ControlEnvironment::TearDown();
    }
    CControlInput* input(const std::string& name, int mode = 3, int maxLength = 20, int creation = 0) {
        CControl* control = ControlFactory::Acquire(kKindInput, creation);
        EXPECT_NE(control, nullptr);
        control->SetName(name);
        auto* field = static_cast<CControlInput*>(control);
        field->inputMode = static_cast<std::uint8_t>(mode);
        field->maxLength = maxLength;
        field->scanMethod = 2;
        field->record.widthCells = 10;
        page->AddControl(control);
        return field;
    }
    // The page shown, the log emptied of what showing wrote.
    void show() {
        page->Show();
        log.clear();
    }
    void type(CControlInput* field, const QString& text) {
        for (QChar ch : text) field->TypeChar(ch.unicode());
    }
    std::string joined() const {
        std::string out;
        for (const std::string& line : log) out += (out.empty() ? "" : " | ") + line;
        return out;
    }

    std::vector<std::string> log;
    RecordingPageHooks pageHooks{&log};
    RecordingInputHooks inputHooks{&log};
    CTovikPage* page = nullptr;
};

}  // namespace

// Which characters each input mode lets through: digits with "." and "-", ASCII without the
// digits, everything, and half-width katakana with ".".
TEST(InputRules, CharacterClassByInputMode) {
    const std::u16string probe = u"5.-aZ ~\u3042\uFF71";
    const struct {
        int mode;
        const char16_t* accepted;  // the characters of `probe` that pass
        int imeMode;
    } cases[] = {
        {1, u"5.-", 0},
        {2, u"5.-aZ ~", 0},
        {3, u"5.-aZ ~\u3042\uFF71", 2},
        {4, u".-aZ ~", 1},  // ASCII holds "." and "-" too
        {5, u"5.-", 0},
        {6, u"5.-aZ ~", 1},
        {10, u"5.-aZ ~", 1},
        {7, u"", 0},
        {8, u".\uFF71", 3},
        // Bit 7: classes in bits 0..3, the mode in bits 5..6 (katakana asked, not allowed: ASCII).
        {0x80 | 0x01 | 0x02 | (3 << 5), u"5.-aZ ~", 1},
        {0x80 | 0x08 | (3 << 5), u".\uFF71", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::uint8_t ime = 99;
        const inputrules::CharClasses classes =
            inputrules::ClassesFor(static_cast<std::uint8_t>(c.mode), &ime);
        std::u16string accepted;
        for (char16_t ch : probe)
            if (inputrules::CharAllowed(classes, ch)) accepted += ch;
        EXPECT_EQ(QString::fromStdU16String(accepted), QString::fromUtf16(c.accepted));
        EXPECT_EQ(ime, c.imeMode);
    }
}

TEST(InputRules, CheckDigitIsTheRemainderBySeven) {
    const struct {
        const char* text;
        bool passes;
    } cases[] = {
        {"1234564", true},               // 123456 % 7 = 4
        {"1234566", false},              // wrong digit
        {"70", true},                    // 7 % 7 = 0
        {"92233720368547758070", true},  // longer than any integer: 9223372036854775807 % 7 = 0
        {"12a4", false},
        {"5", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(inputrules::CheckDigit7Passes(c.text), c.passes) << c.text;
}

TEST(InputRules, DateTypes) {
    const struct {
        int type;
        const char* shown;
    } cases[] = {
        {1, "20261214"}, {2, "2026-12-14"}, {3, "2026/12/14"}, {4, "261214"},    {5, "26-12-14"},
        {6, "26/12/14"}, {7, "1214"},       {8, "12/14"},      {9, "12-14"},     {10, "202612"},
        {11, "2026/12"}, {12, "2026-12"},   {13, "20261214"},  {20, "20261214"}, {21, "2026"},
        {22, "12"},      {23, "14"},        {24, "26"},        {0, "20261214"},  {25, "20261214"},
    };
    for (const auto& c : cases) EXPECT_EQ(inputrules::ShowDate("20261214", c.type), c.shown) << c.type;
    EXPECT_EQ(inputrules::ShowDate("2026121", 2), "");
}

// A date written in its type: digits and separators where the picture has them, a month and a day
// that exist (29 February only in a leap year; a two-digit year is 20YY).
TEST(InputRules, DateTextInItsType) {
    const struct {
        const char* text;
        int type;
        bool valid;
    } cases[] = {
        {"20261214", 1, true},    {"2026121", 1, false},   {"20261314", 1, false},   {"2026-12-14", 2, true},
        {"2026-02-29", 2, false}, {"2028-02-29", 2, true}, {"2026/12/14", 2, false}, {"2026/1/05", 3, false},
        {"280229", 4, true},      {"00-02-29", 5, true},   {"12/31", 8, true},       {"13/01", 8, false},
        {"202613", 10, false},    {"31", 23, true},        {"32", 23, false},        {"20261214", 25, true},
    };
    for (const auto& c : cases) EXPECT_EQ(inputrules::DateTextValid(c.text, c.type), c.valid) << c.text;
    EXPECT_EQ(inputrules::QtDateFormat(5), "yy-MM-dd");
    EXPECT_EQ(inputrules::QtDateFormat(1), "yyyyMMdd");
}

TEST(InputRules, Gs1ElementStrings) {
    using E = std::vector<inputrules::Element>;
    const struct {
        const char* text;
        E elements;
    } cases[] = {
        {"(01)04912345678904(10)ABC", {{"01", "04912345678904"}, {"10", "ABC"}}},
        {"(00)123456789012345678(21)S1", {{"00", "123456789012345678"}, {"21", "S1"}}},
        {"(17)261231(3103)000125(10)L", {{"17", "261231"}, {"3103", "000125"}, {"10", "L"}}},
        {"(01)0491234567890(10)ABC", {}},  // a GTIN one digit short
        {"04912345678904", {}},
        {"(01", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inputrules::ParseGs1(c.text), c.elements) << c.text;
}

// The HIBC check character is the sum of the character values modulo 43, counted by hand here:
// "+A123BJC5D6E71" = 41+10+1+2+3+11+19+12+5+13+6+14+7+1 = 145, 145 % 43 = 16 -> "G".
TEST(InputRules, HibcMod43AndElements) {
    EXPECT_EQ(inputrules::HibcCheckCharacter("+A123BJC5D6E71"), 'G');
    EXPECT_EQ(inputrules::HibcCheckCharacter("+A123X1"), '5');  // 41+10+1+2+3+33+1 = 91 -> 5
    EXPECT_EQ(inputrules::HibcCheckCharacter("+a"), 0);         // lower case is outside the set

    using E = std::vector<inputrules::Element>;
    EXPECT_EQ(inputrules::ParseHibc("+A123BJC5D6E71G"),
              (E{{"LIC", "A123"}, {"ProductNo", "BJC5D6E7"}, {"UnitofMeasureID", "1"}}));
    EXPECT_EQ(inputrules::ParseHibc("+A123BJC5D6E71H"), E{}) << "a wrong check character";
    // Primary and secondary together: quantity 24, expiry date 261231 (YYMMDD), lot LOT7.
    const std::string body = "+A123X1/$$8243261231LOT7";
    const std::string label = body + inputrules::HibcCheckCharacter(body);
    EXPECT_EQ(inputrules::ParseHibc(label), (E{{"LIC", "A123"},
                                               {"ProductNo", "X"},
                                               {"UnitofMeasureID", "1"},
                                               {"HIBCCQtyFlag", "24"},
                                               {"ExpDateFlag", "3"},
                                               {"ExpDateFormat", "261231"},
                                               {"LotBatchField", "LOT7"}}));
}

// Typing: refused characters sound the tone and stay out, the first character raises event 4,
// emptying raises event 3, a full field drops further characters silently.
TEST_F(InputTest, TypingFollowsTheClassesAndTheLength) {
    CControlInput* qty = input("qty", 1, 3);
    show();
    type(qty, "1a-");
    EXPECT_EQ(qty->EditText(), "1-");
    EXPECT_EQ(joined(), "edit:qty:49 | event:qty:4 | tone:8 | edit:qty:45");
    log.clear();
    type(qty, "5");
    type(qty, "6");  // the field holds three characters: dropped without a tone
    EXPECT_EQ(qty->EditText(), "1-5");
    EXPECT_EQ(joined(), "edit:qty:53");
    log.clear();
    for (int i = 0; i < 3; ++i) qty->TypeChar(8);
    EXPECT_EQ(qty->EditText(), "");
    EXPECT_EQ(joined(), "edit:qty:8 | edit:qty:8 | event:qty:3 | edit:qty:8");
}

// The character that fills the field clicks a type-27 button that lists the input.
TEST_F(InputTest, TheLastCharacterClicksAListingButton) {
    CControlInput* code = input("code", 3, 3);
    auto* other = static_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
    other->SetName("elsewhere");
    other->buttonType = 27;
    other->targetName = "item;lot";
    page->AddControl(other);
    auto* go = static_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
    go->SetName("go");
    go->buttonType = 27;
    go->targetName = "item;code";
    page->AddControl(go);
    show();
    type(code, "ab");
    EXPECT_EQ(joined().find("click"), std::string::npos);
    type(code, "#");
    EXPECT_EQ(code->EditText(), "ab#");
    EXPECT_NE(joined().find("click:go"), std::string::npos) << joined();
    EXPECT_EQ(joined().find("click:elsewhere"), std::string::npos);
}

// Validation of typed and scanned entries: lengths, and the range as a number (typed into a
// digits-only field) or as text (scanned, or any other field).
TEST_F(InputTest, ValidationTypedAndScanned) {
    const struct {
        int mode;
        const char* min;
        const char* max;
        int minLength;
        int maxLength;
        const char* text;
        bool scanned;
        int verdict;
    } cases[] = {
        {1, "10", "", 0, 20, "9", false, 0},   // below as a number
        {1, "10", "", 0, 20, "9", true, 0},    // shorter than the bound
        {1, "10", "", 0, 20, "20", true, 1},   // same length, higher
        {1, "10", "", 0, 20, "09", true, 0},   // same length, lower in character order
        {1, "10", "", 0, 20, "100", true, 1},  // longer
        {1, "10", "", 0, 20, "10", false, 1},        {1, "10", "", 0, 20, "1x", false, 0},  // not a number
        {1, "", "99999", 0, 20, "100000", false, 0}, {1, "", "99999", 0, 20, "99999", false, 1},
        {1, "", "99999", 0, 20, "100000", true, 0},  // longer than the bound
        {2, "B", "", 0, 20, "A", false, 0},          // text compare in a digits-and-ASCII field
        {2, "B", "", 0, 20, "C", false, 1},          {3, "", "", 4, 20, "abc", false, 0},
        {3, "", "", 4, 20, "abcd", true, 1},         {3, "", "", 0, 3, "abcd", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.scanned ? " scanned" : " typed"));
        CControlInput* field = input("f", c.mode, c.maxLength);
        field->minValue = c.min;
        field->maxValue = c.max;
        field->minLength = static_cast<std::uint8_t>(c.minLength);
        field->Attach(page);
        field->SetEditText(c.text);
        EXPECT_EQ(field->Validate(c.scanned), c.verdict);
        EXPECT_EQ(field->CheckPassed(), c.verdict == 1);
    }
}

// A failing check digit is refused (2) unless the same text comes again the confirmation count
// plus one times in a row; a count of 0 never takes it.
TEST_F(InputTest, CheckDigitWithRepeatConfirmation) {
    const struct {
        const char* count;
        std::vector<int> verdicts;  // entering "1234566" again and again
    } cases[] = {
        {"0", {2, 2, 2}},
        {"1", {2, 1}},
        {"2", {2, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        config.values["ScanRepeat"] = c.count;
        CControlInput* field = input("code", 1);
        field->scanParam = 1 << 13;
        field->Attach(page);
        field->SetEditText("1234564");
        EXPECT_EQ(field->Validate(false), 1);
        for (int verdict : c.verdicts) {
            field->SetEditText("1234566");
            field->validated = false;
            EXPECT_EQ(field->Validate(false), verdict);
        }
    }
    config.values.erase("ScanRepeat");
}

// Completion: accepted text is committed, event 8 runs and the focus moves on; a refused one
// empties the field, or with "NGValue" brings the previous value back selected.
TEST_F(InputTest, CompletionCommitsOrRefuses) {
    CControlInput* qty = input("qty", 1, 5);
    qty->minValue = "1";
    qty->value = qty->committedValue = "7";
    CControlInput* next = input("next", 3);
    show();
    ASSERT_EQ(page->FocusedControl(), qty);
    qty->SetEditText("12");
    qty->Complete(false);
    EXPECT_EQ(qty->committedValue, "12");
    EXPECT_EQ(qty->value, "12");
    EXPECT_EQ(page->FocusedControl(), next);
    EXPECT_NE(joined().find("event:qty:8"), std::string::npos) << joined();

    qty->SetEditText("0");
    qty->Complete(false);
    EXPECT_EQ(qty->EditText(), "");
    EXPECT_EQ(qty->committedValue, "12");

    config.values["NGValue"] = "1";
    qty->SetEditText("0");
    qty->Complete(false);
    config.values.erase("NGValue");
    EXPECT_EQ(qty->EditText(), "12");
    auto* line = qobject_cast<QLineEdit*>(qty->Editor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->selectedText(), "12");
    EXPECT_NE(joined().find("event:qty:11"), std::string::npos) << "onerror";
}

// The edit-finished listener decides the focus: 0 keeps it with the text selected.
TEST_F(InputTest, EditFinishedZeroKeepsTheFocus) {
    CControlInput* first = input("first");
    input("second");
    show();
    inputHooks.finishResult = 0;
    first->SetEditText("abc");
    first->Complete(false);
    EXPECT_EQ(page->FocusedControl(), first);
    EXPECT_EQ(qobject_cast<QLineEdit*>(first->Editor())->selectedText(), "abc");
    inputHooks.finishResult = 1;
    first->Complete(false);
    EXPECT_EQ(page->FocusedControl()->name, "second");
}

// Tab, Enter and the arrows move the focus through the page's inputs.
TEST_F(InputTest, FocusMovesByTabEnterAndArrows) {
    input("a");
    CControlInput* b = input("b");
    input("c");
    show();
    ASSERT_EQ(page->FocusedControl()->name, "a");
    const struct {
        std::uint32_t key;
        const char* after;
    } steps[] = {
        {platform::VK_TAB, "b"}, {platform::VK_DOWN, "c"}, {platform::VK_DOWN, "a"},
        {platform::VK_UP, "c"},  {platform::VK_TAB, "a"},
    };
    for (const auto& s : steps) {
        page->HandleKey(platform::WM_KEYDOWN, s.key);
        page->HandleKey(platform::WM_KEYUP, s.key);
        EXPECT_EQ(page->FocusedControl()->name, s.after) << s.key;
    }
    page->SetFocusTo(b);
    b->SetEditText("x");
    b->Complete(false);  // Enter
    EXPECT_EQ(page->FocusedControl()->name, "c");
}

// A password input shows stars; its text is there for the page but not on screen.
TEST_F(InputTest, PasswordIsMaskedOnScreen) {
    CControlInput* pin = input("pin", 3, 16, CControlInput::kPassword << 4);
    show();
    type(pin, "4711");
    EXPECT_EQ(pin->EditText(), "4711");
    auto* line = qobject_cast<QLineEdit*>(pin->Editor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(line->displayText(), "****");
    const QImage shot = pin->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

// Scans into the focused input: replaced or inserted at the caret, UPC-A with a leading zero,
// completed as a scan; with no input ready the scan is refused with tone 7.
TEST_F(InputTest, ScansReachTheFocusedInput) {
    CControlInput* code = input("code");
    input("other");
    show();
    EXPECT_FALSE(scanreport::Deliver("123", 0)) << "the input has not gained the focus yet";
    EXPECT_EQ(joined(), "tone:7");
    code->FocusGained();
    ASSERT_TRUE(code->ScanAllowed());
    log.clear();

    const struct {
        const char* before;
        int caret;  // -1: the whole text selected
        std::uint8_t options;
        const char* ignoreUpcA;
        std::uint32_t symbology;
        const char* data;
        const char* after;
    } cases[] = {
        {"old", -1, 0, "", 0, "4901234567894", "4901234567894"},
        {"ab", 1, 128, "", 0, "XY", "aXYb"},
        {"", -1, 0, "2", 4, "12345678901", "012345678901"},
        {"", -1, 0, "", 4, "12345678901", "12345678901"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        page->SetFocusTo(code);
        code->FocusGained();
        code->optionFlags = c.options;
        config.values["IgnoreUPC-A"] = c.ignoreUpcA;
        code->SetEditText(c.before);
        if (c.caret >= 0)
            qobject_cast<QLineEdit*>(code->Editor())->setCursorPosition(c.caret);
        else
            code->SelectAllText();
        log.clear();
        EXPECT_TRUE(scanreport::Deliver(c.data, c.symbology));
        EXPECT_EQ(code->committedValue, c.after);
        EXPECT_EQ(code->codeType, static_cast<int>(c.symbology));
        EXPECT_NE(joined().find(std::string("log:SC_ENTER:") + c.after), std::string::npos) << joined();
        EXPECT_NE(joined().find(std::string("scanned:code:") + c.after), std::string::npos) << joined();
    }
    config.values.erase("IgnoreUPC-A");
}

// A GS1 scan fills the inputs keyed 01 and 10 of the group and completes the last of them.
TEST_F(InputTest, Gs1ScanFillsTheKeyedInputs) {
    CControlInput* gtin = input("gtin");
    gtin->formatSpec = "label:01:1";
    gtin->formatKey = "01";
    CControlInput* lot = input("lot");
    lot->formatSpec = "label:10:1";
    lot->formatKey = "10";
    CControlInput* free = input("free");
    show();
    gtin->FocusGained();
    ASSERT_TRUE(scanreport::Deliver("(01)04912345678904(10)ABC", 0x8000));
    EXPECT_EQ(gtin->EditText(), "04912345678904");
    EXPECT_EQ(lot->EditText(), "ABC");
    EXPECT_EQ(gtin->committedValue, "04912345678904");
    EXPECT_EQ(lot->committedValue, "ABC");
    EXPECT_EQ(free->EditText(), "");
    EXPECT_NE(joined().find("scanned:lot:ABC"), std::string::npos) << joined();
    EXPECT_EQ(joined().find("scanned:gtin"), std::string::npos) << joined();
}

// A HIBC label fills inputs keyed by element names, compared without case.
TEST_F(InputTest, HibcScanFillsTheNamedInputs) {
    CControlInput* lic = input("lic");
    lic->formatSpec = "hibc:LIC:1";
    lic->formatKey = "LIC";
    CControlInput* product = input("product");
    product->formatSpec = "hibc:productno:1";
    product->formatKey = "productno";
    show();
    lic->FocusGained();
    ASSERT_TRUE(scanreport::Deliver("+A123BJC5D6E71G", 0x8000 | 1024));
    EXPECT_EQ(lic->EditText(), "A123");
    EXPECT_EQ(product->EditText(), "BJC5D6E7");
}

// Date inputs keep eight-digit dates within their bounds; a date that does not exist is emptied.
TEST_F(InputTest, DateInputChecksTheDate) {
    const struct {
        const char* text;
        const char* min;
        const char* max;
        const char* after;
    } cases[] = {
        {"20261214", "", "", "20261214"},
        {"20260231", "", "", ""},
        {"20261214", "20270101", "", ""},
        {"20261214", "", "20261213", ""},
        {"20261214", "20261201", "20261231", "20261214"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CControlInput* date = input("date", 1, 8, CControlInput::kDate << 4);
        date->minValue = c.min;
        date->maxValue = c.max;
        date->Attach(page);
        date->SetEditText(c.text);
        date->Complete(false);
        EXPECT_EQ(date->EditText(), c.after);
    }
}

// A date field shows its date in its date type, writes eight typed digits in that type on
// completion, refuses a date that does not exist and gives its picker the same format.
TEST_F(InputTest, DatesShowInTheirDateType) {
    const struct {
        int type;
        const char* shown;  // of the value 20261214
        const char* typed;
        const char* completed;
        const char* pickerFormat;
    } cases[] = {
        {1, "20261214", "20270102", "20270102", "yyyyMMdd"},
        {2, "2026-12-14", "20270102", "2027-01-02", "yyyy-MM-dd"},
        {4, "261214", "270102", "270102", "yyMMdd"},
        {8, "12/14", "20270102", "01/02", "MM/dd"},
        {2, "2026-12-14", "2027-02-30", "", "yyyy-MM-dd"},
        {3, "2026/12/14", "2027-01-02", "", "yyyy/MM/dd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.typed);
        page = CTovikPage::NewPage();
        CControlInput* date = input("date", 1, 10, CControlInput::kDate << 4);
        date->formatKind = c.type;
        date->committedValue = "20261214";
        show();
        EXPECT_EQ(date->EditText(), c.shown);
        EXPECT_EQ(date->WindowText(), c.shown) << "what is sent is what is shown";
        ASSERT_NE(date->funcButton, nullptr);
        EXPECT_EQ(date->funcButton->dateFormat, QString::fromLatin1(c.pickerFormat));
        date->SetEditText(c.typed);
        date->Complete(false);
        EXPECT_EQ(date->EditText(), c.completed);
        CTovikPage::Release(page);
    }
}

// What a refused entry tells the operator: the field and the rule it broke.
TEST_F(InputTest, RefusalsSayWhatIsWrong) {
    const struct {
        int mode;
        int minLength;
        int maxLength;
        const char* min;
        const char* max;
        const char* text;
        bool scanned;
        int verdict;
        const char* said;
    } cases[] = {
        {2, 3, 8, "", "", "", false, 0, "lot is required: at least 3 characters"},
        {2, 1, 8, "", "", "", false, 0, "lot is required"},
        {2, 3, 8, "", "", "ab", false, 0, "lot: at least 3 characters"},
        {2, 0, 3, "", "", "abcd", false, 0, "lot: at most 3 characters"},
        {1, 0, 8, "", "", "1x", false, 0, "lot takes digits only"},
        {4, 0, 8, "", "", "a1", false, 0, "lot takes Latin letters and signs only"},
        {1, 0, 8, "", "", "1x", true, 1, ""},  // a scan brings its own characters
        {1, 0, 8, "10", "99", "5", false, 0, "lot: from 10 to 99"},
        {1, 0, 8, "10", "", "5", false, 0, "lot: 10 or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CControlInput* field = input("lot", c.mode, c.maxLength);
        field->minValue = c.min;
        field->maxValue = c.max;
        field->minLength = static_cast<std::uint8_t>(c.minLength);
        field->Attach(page);
        field->SetEditText(c.text);
        EXPECT_EQ(field->Validate(c.scanned), c.verdict);
        if (c.verdict == 0) {
            EXPECT_EQ(field->RefusalText().toStdString(), c.said);
        }
    }
    // A character refused as it is typed says so too.
    CControlInput* quantity = input("qty", 1, 5);
    show();
    type(quantity, "4x");
    EXPECT_EQ(quantity->EditText(), "4");
    EXPECT_EQ(quantity->RefusalText().toStdString(), "qty takes digits only");
}

// A click on another input gives it the focus for the page too: Enter then completes that input.
TEST_F(InputTest, AClickedInputTakesThePageFocus) {
    CControlInput* first = input("first");
    CControlInput* second = input("second");
    input("third");
    show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_EQ(page->FocusedControl(), first);
    QTest::mouseClick(second->Editor(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(second->Editor()->hasFocus());
    EXPECT_EQ(page->FocusedControl(), second);
    second->SetEditText("x");
    page->HandleKey(platform::WM_KEYDOWN, platform::VK_RETURN);
    EXPECT_EQ(page->FocusedControl()->name, "third");
    EXPECT_EQ(second->committedValue, "x");
}

// Inputs of one date group form one date: year, month (one digit padded) and day, checked when the
// last member completes; a date that does not exist empties the last member.
TEST_F(InputTest, DateGroupFormsOneDate) {
    const struct {
        const char* year;
        const char* month;
        const char* day;
        const char* dayAfter;
    } cases[] = {
        {"2026", "2", "28", "28"},
        {"2026", "2", "30", ""},
        {"2028", "02", "29", "29"},  // a leap year
        {"2026", "123", "1", ""},    // a month of three characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.year) + "-" + c.month + "-" + c.day);
        CTovikPage::Release(page);
        page = CTovikPage::NewPage();
        CControlInput* parts[3];
        const char* texts[3] = {c.year, c.month, c.day};
        for (int i = 0; i < 3; ++i) {
            parts[i] = input("p" + std::to_string(i), 1, 4, CControlInput::kDate << 4);
            parts[i]->formatSpec = "when:k:" + std::to_string(21 + i);
            parts[i]->formatKind = 21 + i;
        }
        show();
        for (int i = 0; i < 3; ++i) parts[i]->SetEditText(texts[i]);
        parts[0]->Complete(false);
        EXPECT_EQ(parts[0]->EditText(), c.year) << "not the last member: no check yet";
        parts[2]->Complete(false);
        EXPECT_EQ(parts[2]->EditText(), c.dayAfter);
    }
}

// A multi-line input keeps Enter in its text.
TEST_F(InputTest, MultiLineKeepsEnterInTheText) {
    CControlInput* note = input("note", 3, 20, 0x100);
    show();
    ASSERT_NE(qobject_cast<QPlainTextEdit*>(note->Editor()), nullptr);
    type(note, "ab");
    note->HandlePageKey(platform::WM_KEYDOWN, platform::VK_RETURN);
    type(note, "c");
    EXPECT_EQ(note->EditText(), "ab\nc");
    EXPECT_EQ(page->FocusedControl(), note);
}

// A scan that went through the script request queue meets the scan-before-validate listener,
// then completes as any scan.
TEST_F(InputTest, ScriptQueuedScanReachesTheInput) {
    CControlInput* code = input("code");
    show();
    code->FocusGained();
    const char16_t wide[] = u"W1234";
    CControlInput::ScriptBarcodeEntry(code, 0, wide, true, 5);
    EXPECT_EQ(code->committedValue, "W1234");
    EXPECT_NE(joined().find("before:code:W1234"), std::string::npos) << joined();
    EXPECT_NE(joined().find("scanned:code:W1234"), std::string::npos) << joined();
}

// On a PC the letters R, T and V (a terminal scanner's trigger codes) are letters: typed where a
// scan could go, and a picture input does not open the camera on them. The PC device library's
// only trigger, its developer's scan, never reaches a page.
TEST_F(InputTest, TriggerLettersAreLettersOnAPc) {
    CControlInput* code = input("code");
    CControlInput* photo = input("photo", 3, 200, CControlInput::kPicture << 4);
    show();
    const struct {
        const char* text;
        bool selectAll;
        const char* scanLimit;
        std::uint8_t scanMethod;
        Qt::Key key;
        const char* typed;
    } cases[] = {
        {"", false, "", 2, Qt::Key_R, "r"},      {"", false, "", 2, Qt::Key_T, "t"},
        {"", false, "", 3, Qt::Key_V, "v"},      {"ab", true, "", 2, Qt::Key_R, "r"},
        {"ab", false, "1", 2, Qt::Key_T, "abt"}, {"", false, "", 1, Qt::Key_R, "r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " key " + std::to_string(c.key) + " method " +
                     std::to_string(c.scanMethod));
        config.values["ScanLimit"] = c.scanLimit;
        code->FocusLost();
        code->scanMethod = c.scanMethod;
        code->FocusGained();
        code->SetEditText(c.text);
        if (c.selectAll)
            code->SelectAllText();
        else
            qobject_cast<QLineEdit*>(code->Editor())->end(false);
        perix.triggers.clear();
        QTest::keyClick(code->Editor(), c.key);
        EXPECT_TRUE(perix.triggers.empty());
        EXPECT_EQ(code->EditText(), c.typed);
    }
    config.values.erase("ScanLimit");

    photo->FocusGained();
    perix.cameraCalls.clear();
    for (Qt::Key key : {Qt::Key_R, Qt::Key_T, Qt::Key_V}) QTest::keyClick(photo->Editor(), key);
    EXPECT_TRUE(perix.cameraCalls.empty()) << "a letter opened the camera";
    EXPECT_TRUE(perix.triggers.empty());
}

// Caret options while the input has the focus: 8 a steady caret, 16 a caret as wide as a character
// with room kept for it at the right edge, 4 the caret at the end instead of the text selected.
// Losing the focus gives the program its own caret back.
TEST_F(InputTest, CaretOptions) {
    const int before = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_NE(before, 0);
    const int fontWidth = FakePerix::ButtonFontHeight(0) / 2;
    const struct {
        std::uint8_t options;
        bool multiLine;
        int flashTime;  // while focused; -1: unchanged
        int width;      // caret width while focused; 0: the style's own
        bool selected;
    } cases[] = {
        {0, false, -1, 0, true},          {4, false, -1, 0, false},        {8, false, 0, 0, true},
        {16, false, -1, fontWidth, true}, {24, false, 0, fontWidth, true}, {16, true, -1, fontWidth, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("options " + std::to_string(c.options) + (c.multiLine ? " multi-line" : ""));
        CControlInput* field = input("f" + std::to_string(n++), 3, 20, c.multiLine ? 0x100 : 0);
        field->optionFlags = c.options;
        field->committedValue = "abc";
        field->Create(0, 0, 0xFFFFFF);
        auto* line = qobject_cast<QLineEdit*>(field->Editor());
        auto* lines = qobject_cast<QPlainTextEdit*>(field->Editor());
        const int ownWidth =
            field->Editor()->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, field->Editor());
        if (line) {
            EXPECT_EQ(line->textMargins().right(), c.width);
        }
        auto caretWidth = [&] {
            return lines ? lines->cursorWidth()
                         : line->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, line);
        };

        field->FocusGained();
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), c.flashTime < 0 ? before : c.flashTime);
        EXPECT_EQ(caretWidth(), c.width > 0 ? c.width : (lines ? 1 : ownWidth));
        if (line) {
            EXPECT_EQ(line->hasSelectedText(), c.selected);
            EXPECT_EQ(line->cursorPosition(), 3);
        }
        field->FocusLost();
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), before);
        EXPECT_EQ(caretWidth(), lines ? 1 : ownWidth);
    }
}

// The scanner indicator: on focus by scan method (a ScanFormat makes method 1 ready, input mode 7
// shows none), and blocked once typing or the arrows start editing unless ScanLimit allows scans.
TEST_F(InputTest, ScanIndicatorFollowsFocusAndEditing) {
    CControlInput* field = input("code");
    show();
    const struct {
        std::uint8_t scanMethod;
        std::uint8_t inputMode;
        const char* scanFormat;
        std::vector<int> onFocus;
    } focusCases[] = {
        {0, 3, "", {}},  {1, 3, "", {1}}, {1, 3, "01:10", {2}}, {2, 3, "", {2}},
        {3, 3, "", {2}}, {2, 7, "", {0}}, {3, 7, "", {0}},      {4, 3, "", {}},
    };
    for (const auto& c : focusCases) {
        SCOPED_TRACE("method " + std::to_string(c.scanMethod) + " mode " + std::to_string(c.inputMode) +
                     " format " + c.scanFormat);
        config.values["ScanFormat"] = c.scanFormat;
        field->FocusLost();
        field->scanMethod = c.scanMethod;
        field->inputMode = c.inputMode;
        inputHooks.indicators.clear();
        field->FocusGained();
        EXPECT_EQ(inputHooks.indicators, c.onFocus);
    }
    config.values.erase("ScanFormat");

    const struct {
        const char* scanLimit;
        Qt::Key key;
        const char* text;
        std::vector<int> after;
    } editCases[] = {
        {"", Qt::Key_1, "", {1}},      {"1", Qt::Key_1, "", {}},   {"", Qt::Key_Backspace, "12", {1}},
        {"", Qt::Key_Left, "12", {1}}, {"", Qt::Key_Left, "", {}}, {"1", Qt::Key_Right, "12", {}},
    };
    for (const auto& c : editCases) {
        SCOPED_TRACE(std::string("limit '") + c.scanLimit + "' key " + std::to_string(c.key) + " text " +
                     c.text);
        config.values["ScanLimit"] = c.scanLimit;
        field->SetEditText(c.text);
        inputHooks.indicators.clear();
        QTest::keyClick(field->Editor(), c.key);
        EXPECT_EQ(inputHooks.indicators, c.after);
    }
    config.values.erase("ScanLimit");
}

// The mode key (Ctrl, or the configured input-method key) moves the input method on to the next
// character class the input allows, and tells the indicator and the device library.
TEST_F(InputTest, ModeKeyCyclesTheAllowedClasses) {
    config.values["IME_Key"] = "b";  // the key that translates to "b" is F2
    const struct {
        int inputMode;
        int initial;
        std::vector<int> presses;  // the mode after each press
    } cases[] = {
        {3, 2, {3, 0, 1, 2}}, {6, 1, {0, 1}},       {1, 0, {0, 0}},
        {8, 3, {3}},          {0xC5, 2, {0, 2, 0}},  // digits and any character, starting in any
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("input mode " + std::to_string(c.inputMode));
        CControlInput* field = input("m" + std::to_string(n++), c.inputMode);
        field->Create(0, 0, 0xFFFFFF);
        ASSERT_EQ(field->imeMode, c.initial);
        inputHooks.imeIndicators.clear();
        perix.imeSwitches.clear();
        for (std::size_t i = 0; i < c.presses.size(); ++i)
            QTest::keyClick(field->Editor(), i % 2 ? Qt::Key_F2 : Qt::Key_Control);
        EXPECT_EQ(inputHooks.imeIndicators, c.presses);
        EXPECT_EQ(perix.imeSwitches, c.presses);
        EXPECT_EQ(field->EditText(), "") << "the mode key types nothing";
    }
    config.values["IME_Key"] = "#";
    CControlInput* plain = input("plain", 3);
    plain->Create(0, 0, 0xFFFFFF);
    inputHooks.imeIndicators.clear();
    plain->FocusGained();
    EXPECT_EQ(inputHooks.imeIndicators, std::vector<int>{2}) << "the focus shows the input's own mode";
    perix.imeSwitches.clear();
    QTest::keyClick(plain->Editor(), Qt::Key_F2);
    EXPECT_TRUE(perix.imeSwitches.empty()) << "\"#\" sets no input-method key";
    config.values.erase("IME_Key");
}
