// Choices in the running browser against the reference page server: a combo box, a check box and a
// radio group chosen with the window's keys and the mouse, and a list selection; what was chosen
// arrives with the commits, as the server logs them.

#include "e2efixture.h"

#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlradio.h"
#include "controls/controlselect.h"

namespace {

// The radio of the page on show with this name and key.
CControlRadio* RadioWithKey(const std::string& name, const std::string& key) {
    CTovikPage* page = CTovikPage::Current();
    for (CControl* control : page ? page->radios : std::vector<CControl*>{}) {
        auto* radio = dynamic_cast<CControlRadio*>(control);
        if (radio && radio->name == name && radio->key == key) return radio;
    }
    return nullptr;
}

// A key typed at the window as the operator types it: to the focused window through the filter.
void Key(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
}

}  // namespace

TEST_F(EndToEnd, EveryChoiceKindArrivesInACommit) {
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    CTovikPage* page = CTovikPage::Current();
    auto* location = dynamic_cast<CControlCombobox*>(Named("location"));
    auto* item = dynamic_cast<CControlInput*>(Named("item"));
    auto* quantity = dynamic_cast<CControlInput*>(Named("quantity"));
    auto* damaged = dynamic_cast<CControlCheckbox*>(Named("damaged"));
    CControlRadio* wet = RadioWithKey("reason", "wet");
    CControlRadio* dent = RadioWithKey("reason", "dent");
    ASSERT_TRUE(location && item && quantity && damaged && wet && dent);
    ASSERT_TRUE(location->isVisible() && damaged->isVisible() && wet->isVisible());
    // The page starts on the item code (it takes scans); the shelf is chosen first here.
    ASSERT_EQ(page->FocusedControl(), item);
    page->SetFocusTo(location);
    EXPECT_EQ(location->SelectedValue(), "A-01");

    // The shelf: Enter opens the list, Down twice, Enter takes it and the focus moves on.
    Key(Qt::Key_Return);
    ASSERT_TRUE(location->DroppedDown());
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(location->SelectedValue(), "B-07");
    EXPECT_EQ(Named("prompt")->WindowText(), "Scan or type the item code");
    Key(Qt::Key_Return);
    EXPECT_FALSE(location->DroppedDown());
    ASSERT_EQ(page->FocusedControl(), item);

    QTest::keyClicks(QApplication::focusWidget(), "A1234");
    Key(Qt::Key_Return);
    ASSERT_EQ(page->FocusedControl(), quantity);
    QTest::keyClicks(QApplication::focusWidget(), "7");
    Key(Qt::Key_Return);

    // The check box and the reason with the mouse; a second reason replaces the first.
    QTest::mouseClick(damaged, Qt::LeftButton, Qt::NoModifier, QPoint(10, damaged->QWidget::height() / 2));
    EXPECT_TRUE(damaged->Checked());
    EXPECT_EQ(Named("prompt")->WindowText(), "Choose the reason of the damage");
    QTest::mouseClick(dent, Qt::LeftButton, Qt::NoModifier, QPoint(5, dent->QWidget::height() / 2));
    QTest::mouseClick(wet, Qt::LeftButton, Qt::NoModifier, QPoint(5, wet->QWidget::height() / 2));
    EXPECT_TRUE(wet->Checked());
    EXPECT_FALSE(dent->Checked());

    Press("save");
    QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "results") << server.lastLine.toStdString();
    auto params = PageServer::Params(log);
    EXPECT_EQ(params["location"], "B-07");
    EXPECT_EQ(params["item"], "A1234");
    EXPECT_EQ(params["quantity"], "7");
    EXPECT_EQ(params["damaged"], "damaged");
    EXPECT_EQ(params["reason"], "wet");
    ASSERT_TRUE(WaitForPage("results"));

    // The list of counts: the count just saved; Enter on it goes back to the stock count for its
    // item, with the chosen line.
    auto* counts = dynamic_cast<CControlSelect*>(Named("counts"));
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(counts->count(), 1);
    ASSERT_EQ(CTovikPage::Current()->FocusedControl(), counts);
    window->activateWindow();
    Key(Qt::Key_Return);
    log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "stockcount") << server.lastLine.toStdString();
    params = PageServer::Params(log);
    EXPECT_EQ(params["item"], "A1234");
    EXPECT_EQ(QString::fromStdString(params["counts"]).simplified(), "B-07 A1234 7");
    ASSERT_TRUE(WaitForPage("stockcount"));

    // The shelf was kept: the stock count starts on it again.
    location = dynamic_cast<CControlCombobox*>(Named("location"));
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->SelectedValue(), "B-07");
    EXPECT_EQ(dynamic_cast<CControlInput*>(Named("item"))->EditText(), "A1234");
}

// Arrows walk the reason group and leave it; Enter chooses; the page's own keys reach the boxes.
TEST_F(EndToEnd, ChoiceKeysGoThroughTheWindow) {
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    CTovikPage* page = CTovikPage::Current();
    auto* damaged = dynamic_cast<CControlCheckbox*>(Named("damaged"));
    CControlRadio* dent = RadioWithKey("reason", "dent");
    CControlRadio* wet = RadioWithKey("reason", "wet");
    ASSERT_TRUE(damaged && dent && wet);
    page->SetFocusTo(damaged);
    Key(Qt::Key_Return);
    EXPECT_TRUE(damaged->Checked());
    Key(Qt::Key_Down);  // the only member of its group: on to the first reason
    ASSERT_EQ(page->FocusedControl(), dent);
    Key(Qt::Key_Right);
    ASSERT_EQ(page->FocusedControl(), wet);
    Key(Qt::Key_Return);
    EXPECT_TRUE(wet->Checked());
    EXPECT_FALSE(dent->Checked());
    Key(Qt::Key_Left);
    EXPECT_EQ(page->FocusedControl(), dent);
    EXPECT_TRUE(wet->Checked());  // walking does not choose
}
