// Refusals in the running browser against the reference page server: a commit that a field refuses
// puts the focus into that field and says why (the page's error text, else the field's rule in the
// status bar) and sends nothing; a sub-page or dialog keeps what was typed; a bar's button commits
// the page under it; a scan that the focused control cannot take is refused audibly and visibly;
// clicks and keys give the page's focus where the operator put it.

#include "e2efixture.h"

#include "controls/controlcheckbox.h"
#include "controls/controlselect.h"
#include "controls/statusnotice.h"

namespace {

// The status bar's text while it is on show, else empty.
QString StatusText() {
    CInfoStatusBar* bar = StatusBar();
    return bar && bar->isVisible() ? bar->text : QString();
}

// Whether the window's keyboard focus is in this input (not only the page's).
bool KeysGoTo(CControlInput* input) {
    return input && input->Editor()->hasFocus();
}

void Type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
}

void Key(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
}

// A click into the field's edit window, as the operator gives it the focus.
void ClickInto(CControlInput* input) {
    ASSERT_NE(input, nullptr);
    QWidget* editor = input->Editor();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, editor->rect().center());
}

void ClickButton(CControlButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

class Refusals : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        for (const char* name : {"done", "saved"})
            server.Write(QString::fromLatin1(name) + ".xml",
                         std::string("<page name=\"") + name +
                             "\" background=\"#FFFFFF\">\n"
                             "  <text col=\"2\" row=\"1\" text=\"Done\"/>\n"
                             "</page>\n");
    }

    static CControlInput* Input(const std::string& name) { return dynamic_cast<CControlInput*>(Named(name)); }

    // Nothing went to the server since the last request read: the next one logged is a navigation
    // to page2 made now.
    void ExpectNothingSent() {
        Navigate("page2");
        EXPECT_EQ(server.NextRequest()["link"].toString(), "page2") << "a refused commit was sent";
        ASSERT_TRUE(WaitForPage("page2"));
    }

    // Opens `name` from the page on show and waits for it, with the window active for keys.
    void Open(const std::string& name) {
        Navigate(name);
        server.NextRequest();
        ASSERT_TRUE(WaitForPage(name));
        window->activateWindow();
    }

    // How many hint tones the device library was asked for so far.
    static int Tones() {
        const std::string library = fakeperix::Folder("ok") + "libPerix.so";
        void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!module) return -1;
        const fakeperix::Control device(module);
        const std::vector<std::string> calls = device.Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "Hard_HintAction"));
    }
};

// A page with the three kinds of refusal, and a field whose page says the error itself.
std::string FormPage(const std::string& countValue, const std::string& palletValue) {
    return "<page name=\"form\" background=\"#FFFFFF\">\n"
           "  <text col=\"2\" row=\"2\" text=\"Lot:\"/>\n"
           "  <input name=\"lot\" col=\"12\" row=\"2\" width=\"10\" mode=\"2\" max-length=\"8\" "
           "min-length=\"3\"/>\n"
           "  <text col=\"2\" row=\"4\" text=\"Count\"/>\n"
           "  <input name=\"count\" col=\"12\" row=\"4\" width=\"6\" mode=\"1\" max-length=\"5\" value=\"" +
           countValue +
           "\"/>\n"
           "  <text col=\"2\" row=\"6\" text=\"Pallet\"/>\n"
           "  <input name=\"pallet\" col=\"12\" row=\"6\" width=\"6\" mode=\"1\" max-length=\"2\" "
           "min-length=\"2\""
           " value=\"" +
           palletValue +
           "\" action=\"onerror({prompt.value}=Pallet: two digits)\"/>\n"
           "  <text name=\"prompt\" col=\"2\" row=\"8\" width=\"30\" text=\"-\"/>\n"
           "  <button name=\"save\" col=\"2\" row=\"10\" width=\"8\" caption=\"Save\" type=\"commit\" "
           "link=\"done\"/>\n"
           "</page>\n";
}

}  // namespace

// Each refusal: the focus ends in the field at fault (the window's keys go there), the status bar or
// the page's prompt says why, and nothing reaches the server.
TEST_F(Refusals, ARefusedSaveTakesTheFocusToTheFieldAndSaysWhy) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    struct Case {
        const char* name;
        const char* lot;  // typed
        const char* count;
        const char* pallet;
        const char* field;   // that takes the focus
        const char* status;  // the status bar ("" none)
        const char* prompt;  // the page's prompt line
    };
    const Case cases[] = {
        {"empty", "", "5", "12", "lot", "Lot is required: at least 3 characters", "-"},
        {"too short", "ab", "5", "12", "lot", "Lot: at least 3 characters", "-"},
        {"wrong class", "abc", "1x", "12", "count", "Count takes digits only", "-"},
        {"the page's own error text", "abc", "5", "1", "pallet", "", "Pallet: two digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Write("form.xml", FormPage(c.count, c.pallet));
        ASSERT_NO_FATAL_FAILURE(Open("form"));
        CControlInput* lot = Input("lot");
        ASSERT_NO_FATAL_FAILURE(ClickInto(lot));
        ASSERT_TRUE(KeysGoTo(lot));
        Type(c.lot);
        ASSERT_NO_FATAL_FAILURE(Press("save"));
        CControlInput* field = Input(c.field);
        EXPECT_EQ(CTovikPage::Current()->FocusedControl(), field);
        EXPECT_TRUE(KeysGoTo(field)) << "the keys typed next would go elsewhere";
        EXPECT_EQ(StatusText(), QString::fromLatin1(c.status));
        EXPECT_EQ(Named("prompt")->WindowText(), c.prompt);
        ASSERT_NO_FATAL_FAILURE(ExpectNothingSent());
    }

    // What is typed after a refusal goes into the field, and the corrected page goes.
    server.Write("form.xml", FormPage("5", "12"));
    ASSERT_NO_FATAL_FAILURE(Open("form"));
    ASSERT_NO_FATAL_FAILURE(Press("save"));
    ASSERT_TRUE(KeysGoTo(Input("lot")));
    Type("abc");
    ASSERT_NO_FATAL_FAILURE(Press("save"));
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "done") << server.lastLine.toStdString();
    EXPECT_EQ(PageServer::Params(log)["lot"], "abc");
}

// The demo: the sign-in page says why two letters are refused, on Enter and on Sign in; the stock
// count's item code gives the page's prompt.
TEST_F(Refusals, TheDemoSaysWhyItRefusesAnEntry) {
    ServeDemo();
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("signin"));
    window->activateWindow();
    CControlInput* operatorField = Input("operator");
    ASSERT_NO_FATAL_FAILURE(ClickInto(operatorField));
    Type("ab");
    Key(Qt::Key_Return);
    EXPECT_EQ(operatorField->EditText(), "");
    EXPECT_TRUE(KeysGoTo(operatorField));
    EXPECT_EQ(StatusText(), "Operator: at least 3 characters");

    ASSERT_NO_FATAL_FAILURE(Press("signin"));
    EXPECT_TRUE(KeysGoTo(operatorField));
    EXPECT_EQ(StatusText(), "Operator is required: at least 3 characters");
    Type("ann");
    ASSERT_NO_FATAL_FAILURE(Press("signin"));
    QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "menu") << "a refused sign-in was sent";
    EXPECT_EQ(PageServer::Params(log)["operator"], "ann");
    ASSERT_TRUE(WaitForPage("menu"));
    EXPECT_EQ(StatusText(), "") << "the word of the refusal stays after the page went";

    ASSERT_NO_FATAL_FAILURE(Open("stockcount"));
    CControlInput* item = Input("item");
    EXPECT_EQ(CTovikPage::Current()->FocusedControl(), item)
        << "the page starts on the field that takes scans";
    ASSERT_NO_FATAL_FAILURE(ClickInto(Input("quantity")));
    ASSERT_NO_FATAL_FAILURE(Press("save"));
    EXPECT_TRUE(KeysGoTo(item));
    EXPECT_EQ(Named("prompt")->WindowText(), "Item code: 4 to 13 letters or digits");
    ASSERT_NO_FATAL_FAILURE(ExpectNothingSent());
}

// A scan while the shelf's combo box has the focus: a tone, and the status bar names the field
// that takes scans; nothing is filled in.
TEST_F(Refusals, AScanThatTheFocusedControlCannotTakeIsRefusedAndNamesTheField) {
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    CTovikPage* page = CTovikPage::Current();
    CControlInput* item = Input("item");
    ASSERT_EQ(page->FocusedControl(), item);
    Key(Qt::Key_Up);  // to the shelf
    ASSERT_EQ(page->FocusedControl(), Named("location"));
    const int tones = Tones();
    ASSERT_GE(tones, 0) << "the fake device library is not loaded";
    EXPECT_FALSE(shell::DeliverScan("4000000010005", 0));
    EXPECT_GT(Tones(), tones) << "no tone";
    EXPECT_EQ(StatusText(), "Scan refused: scans go to Item code");
    EXPECT_EQ(item->EditText(), "");

    // On the field that takes it the scan goes in.
    Key(Qt::Key_Down);
    ASSERT_EQ(page->FocusedControl(), item);
    EXPECT_TRUE(shell::DeliverScan("4000000010005", 0));
    EXPECT_EQ(item->committedValue, "4000000010005");
}

// The quantity's "0" is selected whole when the field gains the focus, by Enter or by a click:
// typing 12 gives 12.
TEST_F(Refusals, ADefaultIsSelectedWholeWhenTheFieldGainsTheFocus) {
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    CTovikPage* page = CTovikPage::Current();
    CControlInput* quantity = Input("quantity");
    ASSERT_EQ(quantity->EditText(), "0");
    Type("A1234");
    Key(Qt::Key_Return);
    ASSERT_EQ(page->FocusedControl(), quantity);
    Type("12");
    EXPECT_EQ(quantity->EditText(), "12");

    quantity->SetWindowText("0");
    ASSERT_NO_FATAL_FAILURE(ClickInto(Input("item")));
    ASSERT_NO_FATAL_FAILURE(ClickInto(quantity));
    ASSERT_EQ(page->FocusedControl(), quantity);
    Type("12");
    EXPECT_EQ(quantity->EditText(), "12") << "the click put the caret into the selection";
    // A click into the field that has the focus places the caret as usual.
    QWidget* editor = quantity->Editor();
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier,
                      QPoint(editor->width() - 2, editor->height() / 2));
    Type("5");
    EXPECT_EQ(quantity->EditText(), "125");
    ASSERT_NO_FATAL_FAILURE(Press("save"));
    EXPECT_EQ(PageServer::Params(server.NextRequest())["quantity"], "125");
}

// A sub-page and a dialog page whose commit is refused stay open with the entry and the focus in
// the field; corrected, the commit goes and the holder closes.
TEST_F(Refusals, ARefusedCommitKeepsTheSubPageOrDialogOpen) {
    server.Write(
        "start.xml",
        "<page name=\"start\" background=\"#FFFFFF\">\n"
        "  <button name=\"open\" col=\"2\" row=\"2\" width=\"8\" caption=\"Detail\" link=\"detail?\"/>\n"
        "  <subpage name=\"holder\" page=\"detail\" width=\"30\" height=\"10\"/>\n"
        "  <text col=\"1\" row=\"1\" text=\"Lot\"/>\n"
        "  <input name=\"lot\" col=\"8\" row=\"1\" width=\"8\" mode=\"2\" max-length=\"8\" "
        "min-length=\"4\"/>\n"
        "  <button name=\"send\" col=\"1\" row=\"4\" width=\"6\" caption=\"Send\" type=\"commit\" "
        "link=\"done\"/>\n"
        "</page>\n");
    server.Write("ask.xml",
                 "<page name=\"ask\" kind=\"dialog\" width=\"24\" height=\"8\" background=\"#FFFFFF\">\n"
                 "  <text col=\"1\" row=\"1\" text=\"Batch\"/>\n"
                 "  <input name=\"batch\" col=\"8\" row=\"1\" width=\"8\" mode=\"2\" max-length=\"8\" "
                 "min-length=\"4\"/>\n"
                 "  <button name=\"ok\" col=\"1\" row=\"4\" width=\"6\" caption=\"OK\" type=\"commit\" "
                 "link=\"done\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->activateWindow();

    struct Case {
        const char* name;
        const char* field;
        const char* button;
    };
    const Case cases[] = {{"sub-page", "lot", "send"}, {"dialog page", "batch", "ok"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "sub-page") {
            ASSERT_NO_FATAL_FAILURE(Press("open"));
        } else {
            ASSERT_NO_FATAL_FAILURE(Open("ask"));
        }
        CControlSubxml* holder = CControlSubxml::OpenHolder();
        ASSERT_NE(holder, nullptr);
        CControlInput* field = Input(c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickInto(field));
        Type("ab1");
        ASSERT_NO_FATAL_FAILURE(Press(c.button));
        EXPECT_EQ(CControlSubxml::OpenHolder(), holder) << "the refusal closed it";
        EXPECT_EQ(field->EditText(), "ab1") << "the entry was thrown away";
        EXPECT_TRUE(KeysGoTo(field));
        EXPECT_EQ(StatusText(), QString::fromStdString(std::string(c.name) == "sub-page" ? "Lot" : "Batch") +
                                    ": at least 4 characters");
        Key(Qt::Key_Right);  // off the selection, to the end
        Type("2");
        ASSERT_NO_FATAL_FAILURE(Press(c.button));
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["link"].toString().section('?', 0, 0), "done") << server.lastLine.toStdString();
        EXPECT_EQ(PageServer::Params(log)[c.field], "ab12");
        ASSERT_TRUE(WaitForPage("done"));
        Navigate("start");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("start"));
        EXPECT_EQ(CControlSubxml::OpenHolder(), nullptr);
    }
}

// A head bar's commit button sends the page under it, whether or not a dialog page is open over
// it; a field of that page that refuses leaves the dialog as it is and takes the focus when the
// dialog is left.
TEST_F(Refusals, ABarsCommitButtonCommitsThePageUnderIt) {
    server.Write(
        "start.xml",
        "<page name=\"start\" background=\"#FFFFFF\">\n"
        "  <text col=\"2\" row=\"2\" text=\"Qty\"/>\n"
        "  <input name=\"qty\" col=\"8\" row=\"2\" width=\"6\" mode=\"1\" max-length=\"5\" min-length=\"1\""
        " value=\"5\"/>\n"
        "  <subpage name=\"head\" page=\"head\" dialog=\"5\" width=\"30\" height=\"2\"/>\n"
        "  <input name=\"barnote\" col=\"1\" row=\"1\" width=\"6\" value=\"bar\"/>\n"
        "  <button name=\"save\" col=\"10\" row=\"1\" width=\"6\" caption=\"Save\" type=\"commit\" "
        "link=\"saved\"/>\n"
        "</page>\n");
    server.Write("ask.xml",
                 "<page name=\"ask\" kind=\"dialog\" width=\"20\" height=\"6\" background=\"#FFFFFF\">\n"
                 "  <input name=\"lot\" col=\"2\" row=\"2\" width=\"8\" value=\"L-7\"/>\n"
                 "  <button name=\"ok\" col=\"2\" row=\"4\" width=\"6\" caption=\"OK\" type=\"commit\" "
                 "link=\"dialog\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->activateWindow();
    auto barButton = [] {
        CControlSubxml* bar = CControlSubxml::BarHolder(false);
        CTovikPage* inner = bar ? bar->Inner() : nullptr;
        for (CControl* control : inner ? inner->buttons : std::vector<CControl*>{})
            if (control->name == "save") return dynamic_cast<CControlButton*>(control);
        return static_cast<CControlButton*>(nullptr);
    };

    for (bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "a dialog open over the page" : "the page alone");
        if (dialog) {
            ASSERT_NO_FATAL_FAILURE(Open("ask"));
        }
        ASSERT_EQ(CControlSubxml::OpenHolder() != nullptr, dialog);
        ASSERT_NO_FATAL_FAILURE(ClickButton(barButton()));
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["link"].toString().section('?', 0, 0), "saved") << server.lastLine.toStdString();
        auto params = PageServer::Params(log);
        EXPECT_EQ(params.count("qty"), 1u) << "the page's own field was not sent";
        EXPECT_EQ(params.count("barnote"), 0u) << "the bar's field was sent";
        EXPECT_EQ(params.count("lot"), 0u) << "the dialog's field was sent";
        Navigate("start");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("start"));
    }

    // The page's field refuses (empty) while the dialog is open.
    Input("qty")->SetWindowText("");
    ASSERT_NO_FATAL_FAILURE(Open("ask"));
    CControlSubxml* holder = CControlSubxml::OpenHolder();
    ASSERT_NE(holder, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickButton(barButton()));
    EXPECT_EQ(CControlSubxml::OpenHolder(), holder) << "the dialog went";
    EXPECT_EQ(StatusText(), "Qty is required");
    holder->Leave();
    CControlInput* qty = Input("qty");
    EXPECT_EQ(CTovikPage::Current()->FocusedControl(), qty);
    EXPECT_TRUE(KeysGoTo(qty));
    ASSERT_NO_FATAL_FAILURE(ExpectNothingSent());
}

// A click on an entry of a list selection gives the list the page's focus: Enter then commits the
// entry, and the check box that had the focus (checked with Space) stays checked.
TEST_F(Refusals, AClickedListEntryTakesThePagesFocus) {
    server.Write("start.xml",
                 "<page name=\"start\" background=\"#FFFFFF\">\n"
                 "  <checkbox name=\"damaged\" col=\"2\" row=\"2\" group=\"condition\" key=\"damaged\" "
                 "caption=\"Damaged\"/>\n"
                 "  <select name=\"where\" col=\"2\" row=\"5\" width=\"20\" lines=\"3\" link=\"page2\">\n"
                 "    <option value=\"page2?to=a\" caption=\"Aisle A\"/>\n"
                 "    <option value=\"page2?to=b\" caption=\"Aisle B\"/>\n"
                 "  </select>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->activateWindow();
    CTovikPage* page = CTovikPage::Current();
    auto* box = dynamic_cast<CControlCheckbox*>(Named("damaged"));
    auto* list = dynamic_cast<CControlSelect*>(Named("where"));
    ASSERT_TRUE(box && list);
    page->SetFocusTo(box);
    Key(Qt::Key_Space);
    EXPECT_TRUE(box->Checked()) << "Space did not toggle the box";

    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(page->FocusedControl(), list);
    Key(Qt::Key_Return);
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "page2") << server.lastLine.toStdString();
    auto params = PageServer::Params(log);
    EXPECT_EQ(params["to"], "b");
    EXPECT_EQ(params["damaged"], "damaged") << "Enter went to the check box";
}
