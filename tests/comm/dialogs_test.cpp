// The settings, error and about dialogs driven by keys, as on a terminal.

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <map>

#include <gtest/gtest.h>

#include "comm/dlgaboutbrowser.h"
#include "comm/dlgerrmessage.h"
#include "comm/dlgsettings.h"

using namespace comm;

namespace {

// A missing key reads "#invalid". Each write is counted, so tests can prove a dialog wrote
// nothing.
class FakeConfig : public ConfigSource {
  public:
    std::string Value(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? "#invalid" : it->second;
    }
    void SetValue(const std::string& key, const std::string& value) override {
        values[key] = value;
        ++writes;
    }
    std::map<std::string, std::string> values;
    int writes = 0;
};

class DialogTest : public ::testing::Test {
  protected:
    // saveConfig only counts calls. askYesNo records each question text and answers with
    // answerYes.
    void SetUp() override {
        config.values = {{"ServerAddress", "10.0.0.2"},
                         {"ServerPort", "7001"},
                         {"_gi", "12"},
                         {"UploadTimeout", "120"},
                         {"autobatch", "0"}};
        context.config = &config;
        context.saveConfig = [this] { ++saves; };
        context.askYesNo = [this](const QString&, const QString& text) {
            questions.push_back(text);
            return answerYes;
        };
    }
    // Shows a dialog without a modal loop and gives it the keyboard.
    void Show(QDialog& dialog) {
        // The dialog is shown without a modal loop, so keys can be sent and result() read
        // afterwards. Activating it and pumping events gives it real keyboard focus.
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QApplication::processEvents();
    }
    void Key(QWidget* target, Qt::Key key) {
        // A null target sends the key to whatever widget holds focus.
        QTest::keyClick(target ? target : QApplication::focusWidget(), key);
    }

    FakeConfig config;
    DialogContext context;
    int saves = 0;
    bool answerYes = true;
    std::vector<QString> questions;
};

}  // namespace

// A bad port (65536 or 0), group (10000) or empty address keeps the dialog open with focus on that
// field and writes nothing. Unchanged values give kUnchanged without writes. Changed ones give
// kChanged, three writes and one save.
TEST_F(DialogTest, ServerDialogKeepsAnInvalidFieldFocused) {
    struct Case {
        const char* address;
        const char* port;
        const char* group;
        int field;  // 0 address, 1 port, 2 group, -1 accepted
        int result;
    };
    const Case cases[] = {
        {"10.0.0.2", "65536", "12", 1, -1},
        {"10.0.0.2", "0", "12", 1, -1},
        {"10.0.0.2", "7001", "10000", 2, -1},
        {"", "7001", "12", 0, -1},
        {"10.0.0.2", "7001", "12", -1, CDlgSetServer::kUnchanged},
        {"10.0.0.3", "65535", "", -1, CDlgSetServer::kChanged},  // as the command line takes it
    };
    for (const Case& c : cases) {
        config.writes = 0;
        saves = 0;
        CDlgSetServer dialog(context, true);
        Show(dialog);
        dialog.address->setText(QString::fromLatin1(c.address));
        dialog.port->setText(QString::fromLatin1(c.port));
        dialog.group->setText(QString::fromLatin1(c.group));
        dialog.ok->setFocus();
        Key(dialog.ok, Qt::Key_Return);
        QLineEdit* fields[] = {dialog.address, dialog.port, dialog.group};
        if (c.field >= 0) {
            EXPECT_TRUE(dialog.isVisible()) << c.port;
            EXPECT_EQ(dialog.focusWidget(), fields[c.field]) << c.address << "/" << c.port << "/" << c.group;
            EXPECT_EQ(config.writes, 0);
        } else {
            EXPECT_EQ(dialog.result(), c.result);
            EXPECT_EQ(saves, c.result == CDlgSetServer::kChanged ? 1 : 0);
            EXPECT_EQ(config.writes,
                      c.result == CDlgSetServer::kChanged ? 3 : 0);  // unchanged writes nothing
        }
    }
    // These values come from the last case, the only one that changed anything; its empty group is
    // stored as "0".
    EXPECT_EQ(config.values["ServerAddress"], "10.0.0.3");
    EXPECT_EQ(config.values["ServerPort"], "65535");
    EXPECT_EQ(config.values["_gi"], "0");
}

// Enter in any field is OK: it accepts valid fields and otherwise puts the focus on the field at
// fault, so that Enter after Enter never reaches Cancel and never throws the edit away.
TEST_F(DialogTest, ServerDialogEnterInAFieldAccepts) {
    struct Case {
        const char* label;
        int field;  // where Enter is pressed: 0 address, 1 port, 2 group
        const char* port;
        int focused;  // field focused afterwards, -1: the dialog ended with kChanged
    };
    const Case cases[] = {
        {"address, all valid", 0, "7002", -1},    {"port, all valid", 1, "7002", -1},
        {"last field, all valid", 2, "7002", -1}, {"last field, port out of range", 2, "70000", 1},
        {"address, port empty", 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        saves = 0;
        config.values["ServerPort"] = "7001";
        CDlgSetServer dialog(context, true);
        Show(dialog);
        QLineEdit* fields[] = {dialog.address, dialog.port, dialog.group};
        dialog.port->setText(QString::fromLatin1(c.port));
        fields[c.field]->setFocus();
        // Up to three Enters are sent, stopping once the dialog closes. None may move focus onto
        // Cancel.
        for (int press = 0; press < 3 && dialog.isVisible(); ++press) {
            Key(QApplication::focusWidget(), Qt::Key_Return);
            if (c.focused >= 0) {
                EXPECT_NE(dialog.focusWidget(), dialog.cancel);
            }
        }
        if (c.focused < 0) {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), CDlgSetServer::kChanged);
            EXPECT_EQ(saves, 1);
        } else {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), fields[c.focused]);
            EXPECT_EQ(saves, 0);
        }
    }
}

TEST_F(DialogTest, ServerDialogArrowsMove) {
    // With false, Cancel is disabled. Down and Up move between fields without touching their text.
    CDlgSetServer dialog(context, false);
    Show(dialog);
    EXPECT_FALSE(dialog.cancel->isEnabled());
    dialog.port->setFocus();
    Key(dialog.port, Qt::Key_Down);
    EXPECT_EQ(dialog.focusWidget(), dialog.group);
    Key(dialog.group, Qt::Key_Up);
    EXPECT_EQ(dialog.focusWidget(), dialog.port);
    EXPECT_EQ(dialog.address->text(), "10.0.0.2");
    EXPECT_EQ(dialog.port->text(), "7001");
}

TEST_F(DialogTest, CommunicationTimeoutRange) {
    struct Case {
        const char* text;
        bool accepted;
        const char* stored;
    };
    // 0 to 9999 is accepted and stored. 10000 keeps the dialog open, focuses the field and leaves
    // "120" stored.
    for (const Case& c : {Case{"0", true, "0"}, Case{"10000", false, "120"}, Case{"9999", true, "9999"}}) {
        config.values["UploadTimeout"] = "120";
        CDlgSetCommunication dialog(context);
        Show(dialog);
        dialog.timeout->setText(QString::fromLatin1(c.text));
        dialog.ok->setFocus();
        Key(dialog.ok, Qt::Key_Return);
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(dialog.focusWidget(), dialog.timeout);
        }
        EXPECT_EQ(config.values["UploadTimeout"], c.stored) << c.text;
    }
}

TEST_F(DialogTest, ManualIdentityShowsAndClearsItsEdit) {
    CDlgSetConfig dialog(context);
    Show(dialog);
    EXPECT_TRUE(dialog.manual->isHidden());
    EXPECT_EQ(dialog.encoding->currentText(), "Default Setting");
    // Choosing index 2 shows the manual edit. Going back to index 0 hides it and clears what was
    // typed.
    dialog.source->setCurrentIndex(2);
    EXPECT_FALSE(dialog.manual->isHidden());
    dialog.manual->setText("HT-07");
    dialog.source->setCurrentIndex(0);
    EXPECT_TRUE(dialog.manual->isHidden());
    EXPECT_TRUE(dialog.manual->text().isEmpty());
}

TEST_F(DialogTest, SettingsMenuChoosesByDigitAndEnter) {
    CDlgSet dialog(context);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Config [Ver 0.5.76]");
    dialog.list->setFocus();
    // The digit 2 selects the second item, and Enter accepts it as kCommunication.
    Key(dialog.list, Qt::Key_2);
    Key(dialog.list, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), CDlgSet::kCommunication);
}

TEST_F(DialogTest, SettingsMenuArrowsMoveOneItemAndLeaveAtTheEnds) {
    CDlgSet dialog(context);
    Show(dialog);
    dialog.list->setFocus();
    ASSERT_EQ(dialog.list->currentRow(), 0);
    Key(dialog.list, Qt::Key_Down);
    EXPECT_EQ(dialog.list->currentRow(), 1);
    Key(dialog.list, Qt::Key_Down);
    EXPECT_EQ(dialog.list->currentRow(), 2);
    // Down from the last row moves focus to OK without changing the row; Up from OK returns to the
    // list.
    Key(dialog.list, Qt::Key_Down);  // past the last item: on to the buttons
    EXPECT_EQ(dialog.focusWidget(), dialog.ok);
    EXPECT_EQ(dialog.list->currentRow(), 2);
    Key(dialog.ok, Qt::Key_Up);
    EXPECT_EQ(dialog.focusWidget(), dialog.list);
    Key(dialog.list, Qt::Key_Up);
    Key(dialog.list, Qt::Key_Up);
    EXPECT_EQ(dialog.list->currentRow(), 0);
    Key(dialog.list, Qt::Key_Up);  // above the first item
    EXPECT_EQ(dialog.focusWidget(), dialog.ok);
    EXPECT_TRUE(dialog.isVisible());
    // Enter on OK accepts the current row, row 0, as kServer.
    Key(dialog.ok, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), CDlgSet::kServer);
}

TEST_F(DialogTest, ClosingASettingsWindowIsCancel) {
    CDlgSet menu(context);
    CDlgSetServer server(context, true);
    CDlgSetCommunication communication(context);
    CDlgSetConfig system(context);
    // The close button ends every dialog with the same result, 2, and nothing is written or saved.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&menu, &server, &communication, &system}) {
        Show(*dialog);
        dialog->close();  // the window's close button
        EXPECT_FALSE(dialog->isVisible()) << dialog->metaObject()->className();
        EXPECT_EQ(dialog->result(), 2) << dialog->metaObject()->className();
    }
    EXPECT_EQ(config.writes, 0);
    EXPECT_EQ(saves, 0);
}

TEST_F(DialogTest, ServerDialogWithoutAGroupIsUnchangedOnOk) {
    // A stored group of "-1" or "0" shows an empty field. OK then changes nothing, so there are no
    // writes or saves.
    for (const char* stored : {"-1", "0"}) {
        config.values["_gi"] = stored;
        config.writes = 0;
        CDlgSetServer dialog(context, true);
        Show(dialog);
        EXPECT_TRUE(dialog.group->text().isEmpty()) << stored;
        dialog.ok->setFocus();
        Key(dialog.ok, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), CDlgSetServer::kUnchanged) << stored;
        EXPECT_EQ(config.writes, 0) << stored;
        EXPECT_EQ(saves, 0) << stored;
    }
}

TEST_F(DialogTest, ErrorDialogButtonsBatchAndExitSequence) {
    config.values["autobatch"] = "1";
    {
        CDlgErrMessage dialog(context);
        dialog.showBatchMode = true;
        // With autobatch "1" and showBatchMode set, Run returns kBatchMode without ever showing
        // the dialog.
        EXPECT_EQ(dialog.Run(), CDlgErrMessage::kBatchMode);  // never shown
        EXPECT_FALSE(dialog.isVisible());
    }
    config.values["autobatch"] = "0";
    {
        CDlgErrMessage dialog(context);
        dialog.code = 0x160228;
        ASSERT_TRUE(dialog.Prepare());
        Show(dialog);
        // The code 0x160228 is shown by its hex digits, "160228".
        EXPECT_EQ(dialog.message->toPlainText(), "Data error(160228)");
        EXPECT_EQ(dialog.focusWidget(), dialog.retry);
        Key(dialog.retry, Qt::Key_Left);
        EXPECT_EQ(dialog.focusWidget(), dialog.close);
        Key(dialog.close, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), CDlgErrMessage::kClose);
    }
    {
        CDlgErrMessage dialog(context);
        dialog.text = QStringLiteral("no server");
        dialog.exitSequence = {'1', '2', '3'};
        ASSERT_TRUE(dialog.Prepare());
        Show(dialog);
        answerYes = false;
        // Typing the exit sequence asks the question; a No leaves the dialog open.
        for (Qt::Key k : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) Key(dialog.retry, k);
        EXPECT_TRUE(dialog.isVisible());  // answered No
        answerYes = true;
        // A stray 9 before the sequence does not stop the following 1, 2, 3 from asking again, and
        // a Yes ends with kExit.
        for (Qt::Key k : {Qt::Key_9, Qt::Key_1, Qt::Key_2, Qt::Key_3}) Key(dialog.retry, k);
        EXPECT_EQ(dialog.result(), CDlgErrMessage::kExit);
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_EQ(questions[0], "Really want to exit the browser?");
    }
}

TEST_F(DialogTest, AboutShowsVersionsAndTheDescription) {
    CDlgAboutBrowser dialog(context, QStringLiteral("1.2.3"), QStringLiteral("PC device\r\nsecond line"));
    Show(dialog);
    // Row 0 shows the browser version and row 1 the library version passed in. The detail follows
    // the selected row, and the description's "\r\n" becomes a line break.
    EXPECT_EQ(dialog.list->item(0)->text(), "TovikBrowser  (0.5.76)");
    EXPECT_EQ(dialog.list->item(1)->text(), "libPerix.so  (1.2.3)");
    EXPECT_EQ(dialog.detail->toPlainText(), "Release date : 2024/05/10\nInterface Ver: 0.5.15");
    dialog.list->setCurrentRow(1);
    EXPECT_EQ(dialog.detail->toPlainText(), "PC device\nsecond line");
}

// Escape is Cancel in every settings dialog, from a field as from a button; a server dialog whose
// Cancel is disabled (the first start, no server yet) keeps waiting for a server.
TEST_F(DialogTest, EscapeCancelsEverySettingsDialog) {
    CDlgSet menu(context);
    CDlgSetServer server(context, true);
    CDlgSetCommunication communication(context);
    CDlgSetConfig system(context);
    // This dialog's Cancel is disabled, so Escape must leave it shown.
    CDlgSetServer firstStart(context, false);
    struct Case {
        QDialog* dialog;
        QWidget* focus;
        bool closes;
    } cases[] = {
        {&menu, menu.list, true},
        {&server, server.port, true},
        {&communication, communication.timeout, true},
        {&system, system.source, true},
        {&system, system.ok, true},
        {&firstStart, firstStart.address, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog->metaObject()->className());
        Show(*c.dialog);
        c.focus->setFocus();
        Key(c.focus, Qt::Key_Escape);
        EXPECT_EQ(c.dialog->isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(c.dialog->result(), 2);
        }
        // Hiding resets each dialog before its next case; system appears twice.
        c.dialog->hide();
    }
    EXPECT_EQ(config.writes, 0);
}

// Enter on the system-variable dialog's last list is OK, not a move onto Cancel.
TEST_F(DialogTest, SystemVariableEnterOnTheLastListAccepts) {
    CDlgSetConfig dialog(context);
    Show(dialog);
    dialog.encoding->setFocus();
    // The fifth encoding choice is stored under "_cp" as "65001" when Enter accepts on this last
    // list.
    dialog.encoding->setCurrentIndex(4);
    Key(dialog.encoding, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(config.values["_cp"], "65001");
}

// The dialogs are as wide as their titles, the menu a plain list, OK the default button, and the
// focused button and field wear a frame in the dialog's text colour that the others lack.
TEST_F(DialogTest, LookTitlesDefaultButtonAndFocusFrame) {
    CDlgSet menu(context);
    CDlgSetServer server(context, true);
    CDlgSetCommunication communication(context);
    CDlgSetConfig system(context);
    CDlgErrMessage error(context);
    EXPECT_EQ(menu.list->viewMode(), QListView::ListMode);
    for (CTovikDialog* dialog :
         std::initializer_list<CTovikDialog*>{&menu, &server, &communication, &system, &error}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        Show(*dialog);
        // Each dialog must be wider than its title text in its own font.
        const int title = QFontMetrics(dialog->font()).horizontalAdvance(dialog->windowTitle());
        EXPECT_GT(dialog->width(), title);
        dialog->hide();
    }
    for (QPushButton* ok : {server.ok, communication.ok, system.ok, menu.ok}) EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(error.retry->isDefault());
    EXPECT_FALSE(server.cancel->isDefault());

    Show(server);
    // The expected frame colour is derived from the dialog's text and background colours.
    const QColor frame = FocusFrameColour(server.Fore(), server.Back());
    auto edgeOf = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        // The pixel at the centre column of row 1 sits on the widget's top edge, where a focus
        // frame is drawn.
        return QColor(image.pixel(image.width() / 2, 1));
    };
    server.address->setFocus();
    // Pumping events lets the focus change repaint before the widget is grabbed.
    QApplication::processEvents();
    EXPECT_EQ(edgeOf(server.address), frame);
    EXPECT_NE(edgeOf(server.cancel), frame);
    server.cancel->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edgeOf(server.cancel), frame);
    EXPECT_NE(edgeOf(server.address), frame);
}

// A long detail (a page that did not compile) is shown whole and wrapped: nothing to scroll.
TEST_F(DialogTest, ErrorDialogShowsALongDetailWhole) {
    CDlgErrMessage dialog(context);
    dialog.text = QStringLiteral("Common error occurs.");
    QString detail = QStringLiteral("stockcount.xml:12:7: ");
    // Eight repeats make the detail far longer than one line. It must still end with "END" and
    // leave both scrollbars with nothing to scroll.
    for (int i = 0; i < 8; ++i) detail += QStringLiteral("the element <inptu> is not known ");
    detail += QStringLiteral("END");
    dialog.details = detail;
    ASSERT_TRUE(dialog.Prepare());
    Show(dialog);
    EXPECT_TRUE(dialog.message->toPlainText().endsWith("END"));
    EXPECT_EQ(dialog.message->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(dialog.message->verticalScrollBar()->maximum(), 0);
    Key(dialog.retry, Qt::Key_Escape);  // Escape is Close
    EXPECT_EQ(dialog.result(), CDlgErrMessage::kClose);
}
