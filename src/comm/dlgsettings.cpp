/*
 * Holds the settings dialogs: a menu that picks one of three settings pages, and the pages for the
 * server, the upload timeout and the system variables. Each constructor builds its widgets, fills
 * them from the configuration through context_, connects its buttons and calls FinishSetup last.
 * OnKey turns the arrows into moves between controls or rows, and turns Enter into the button or
 * Accept that the focus calls for. Accept writes values into context_.config and ends the dialog
 * with a result code. In the dialogs that check input, a failing field gets the focus with its
 * text selected, and the dialog stays open.
 */
#include "comm/dlgsettings.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "page/shareddata.h"
#include "platform/virtualkeys.h"

namespace comm {
namespace {

QLineEdit* digitsEdit(int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    // Only ASCII digits, or nothing, are accepted; the validator is owned by the edit.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);  // Enter is handled by each dialog itself
    return b;
}

// The button that Enter in a field presses, drawn as such.
QPushButton* defaultButton(const QString& text, QWidget* parent) {
    QPushButton* b = button(text, parent);
    b->setDefault(true);
    return b;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    // The stretch pushes the buttons to the right edge.
    row->addStretch();
    for (QWidget* b : buttons) row->addWidget(b);
    return row;
}

bool isEdit(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) != nullptr;
}

// Index i of the Encode combo stands for kCodePages[i]; the last entry, 0, is Default Setting.
constexpr int kCodePages[] = {932, 28591, 936, 950, 65001, 0};

}  // namespace

// ---- Settings menu ----

CDlgSet::CDlgSet(const DialogContext& context, QWidget* parent)
    : CTovikDialog(context, &CPerix::Dlg_CustomDisplayConfig, parent) {
    setWindowTitle(QStringLiteral("Config [Ver %1]").arg(QString::fromLatin1(SharedData::kProgramVersion)));
    list = new QListWidget(this);
    // A plain list: there are no pictures to show, and the digit keys choose by position.
    list->setViewMode(QListView::ListMode);
    for (const char* name : {"Server", "Communication", "SystemVariable"})
        list->addItem(QString::fromLatin1(name));
    list->setCurrentRow(0);
    ok = defaultButton(QStringLiteral("OK"), this);
    batch = button(QStringLiteral("Batch"), this);
    batch->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addLayout(buttonRow({batch, ok}));
    connect(ok, &QPushButton::clicked, this, [this] { Choose(); });
    connect(batch, &QPushButton::clicked, this, [this] { done(kBatch); });
    // A click chooses at once: row 0 gives kServer, row 1 gives kServer + 1, and so on.
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { done(kServer + list->row(item)); });
    list->setFocus();
    FinishSetup();
}

void CDlgSet::Choose() {
    const int row = list->currentRow();
    // A current row that is not selected counts as Cancel, so OK picks only a highlighted item.
    done(row >= 0 && list->currentItem() && list->currentItem()->isSelected() ? kServer + row : kCancelled);
}

void CDlgSet::reject() {
    done(kCancelled);  // closing the window is Cancel, never "open the menu" (0)
}

bool CDlgSet::OnKey(std::uint32_t vk, QWidget* focus) {
    // Digit keys pick by position without ending the dialog: '2' selects row 1.
    if (focus == list && vk >= '1' && vk <= '3') {
        list->setCurrentRow(static_cast<int>(vk - '1'));
        return true;
    }
    // One item per press, whatever the list's layout; past either end the focus goes to OK.
    const bool up = vk == platform::VK_UP || vk == platform::VK_LEFT;
    const bool down = vk == platform::VK_DOWN || vk == platform::VK_RIGHT;
    if (focus == list && (up || down)) {
        // At row 0, Up gives -1, and the focus moves to OK instead of wrapping.
        const int row = list->currentRow() + (down ? 1 : -1);
        if (row < 0 || row >= list->count()) {
            ok->setFocus();
        } else {
            list->setCurrentRow(row);
        }
        return true;
    }
    // Only Up and Down leave OK; Left and Right on OK are left to Qt.
    if (focus == ok && (vk == platform::VK_UP || vk == platform::VK_DOWN)) {
        list->setFocus();
        return true;
    }
    if (vk == platform::VK_RETURN && (focus == list || focus == ok)) {
        Choose();
        return true;
    }
    return false;
}

// ---- Server ----

CDlgSetServer::CDlgSetServer(const DialogContext& context, bool cancelEnabled, QWidget* parent)
    : CTovikDialog(context, &CPerix::Dlg_CustomDisplaySetServer, parent) {
    setWindowTitle(QStringLiteral("Server"));
    address = new QLineEdit(this);
    address->setMaxLength(260);
    // Field lengths bound the text, not the value: a port of up to eight digits must still pass
    // Accept's range check.
    port = digitsEdit(8, this);
    group = digitsEdit(6, this);
    cancel = button(QStringLiteral("Cancel"), this);
    ok = defaultButton(QStringLiteral("OK"), this);
    cancel->setEnabled(cancelEnabled);

    const QString stored = FromConfigText(context_.Value("ServerAddress"));
    // An empty stored address shows kDefaultAddress.
    address->setText(stored.isEmpty() ? QString::fromLatin1(kDefaultAddress) : stored);
    const int storedPort = context_.Number("ServerPort");
    // A stored port of 0 or below, or a missing one, shows 6667.
    port->setText(QString::number(storedPort > 0 ? storedPort : 6667));
    const int storedGroup = context_.Number("_gi");
    // Group numbers of 0 or below show as an empty field.
    group->setText(storedGroup > 0 ? QString::number(storedGroup) : QString());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("TovikServer Address:"), this));
    layout->addWidget(address);
    layout->addWidget(new QLabel(QStringLiteral("TovikServer Port:"), this));
    layout->addWidget(port);
    layout->addWidget(new QLabel(QStringLiteral("Group ID:"), this));
    layout->addWidget(group);
    layout->addLayout(buttonRow({cancel, ok}));
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(kCancelled); });
    address->setFocus();
    FinishSetup();
}

void CDlgSetServer::Accept() {
    const QString addressText = address->text().trimmed();
    bool portOk = false, groupOk = true;
    const int portValue = port->text().toInt(&portOk);
    // An empty group reads as 0 and leaves groupOk true.
    const int groupValue = group->text().isEmpty() ? 0 : group->text().toInt(&groupOk);
    QLineEdit* failing = nullptr;
    // The checks run in the order address, port, group, and only the first failure is reported:
    // port 70000 puts the focus on the port field even if the group is also out of range.
    if (addressText.isEmpty())
        failing = address;
    else if (!portOk || portValue < kMinPort || portValue > kMaxPort)
        failing = port;
    else if (!groupOk || groupValue < 0 || groupValue > 9999)
        failing = group;
    if (failing) {
        failing->setFocus();
        failing->selectAll();
        return;
    }
    const std::string storedAddress = context_.Value("ServerAddress");
    // Every group number below 1 means "no group" and shows as an empty field, which reads 0.
    const int storedGroup = std::max(context_.Number("_gi"), 0);
    // An unset stored address always counts as a change, so the first entry is written even when
    // it shows the default.
    const bool changed = !IsSetValue(storedAddress) || FromConfigText(storedAddress) != addressText ||
                         context_.Number("ServerPort") != portValue || storedGroup != groupValue;
    // A stored _gi of -1 with an empty field gives 0 on both sides, so if the address and port are
    // also the same, the result is kUnchanged and nothing is written.
    if (!changed) {
        done(kUnchanged);
        return;
    }
    if (context_.config) {
        context_.config->SetValue("ServerAddress", ToConfigText(addressText));
        context_.config->SetValue("ServerPort", std::to_string(portValue));
        context_.config->SetValue("_gi", std::to_string(groupValue));
    }
    // All three values are set before saveConfig writes the file.
    if (context_.saveConfig) context_.saveConfig();
    done(kChanged);
}

void CDlgSetServer::reject() {
    done(kCancelled);
}

bool CDlgSetServer::OnKey(std::uint32_t vk, QWidget* focus) {
    // Up and Down move through the fields and buttons in tab order; Left and Right stay with the
    // edits.
    if (vk == platform::VK_UP || vk == platform::VK_DOWN) {
        FocusNext(vk == platform::VK_DOWN);
        return true;
    }
    if (vk != platform::VK_RETURN) return false;
    // Enter in a field is OK: a field that fails gets the focus, so Enter never lands on Cancel.
    if (focus == cancel)
        done(kCancelled);
    else
        Accept();
    return true;
}

void CDlgSetServer::OnEscape() {
    if (cancel->isEnabled()) done(kCancelled);  // the first start must get a server
}

// ---- Communication ----

CDlgSetCommunication::CDlgSetCommunication(const DialogContext& context, QWidget* parent)
    : CTovikDialog(context, &CPerix::Dlg_CustomDisplaySetCommunication, parent) {
    setWindowTitle(QStringLiteral("Communication Parameters"));
    timeout = digitsEdit(6, this);
    // A missing timeout shows 0.
    timeout->setText(QString::number(context_.Number("UploadTimeout")));
    cancel = button(QStringLiteral("Cancel"), this);
    ok = defaultButton(QStringLiteral("OK"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Upload Timeout(second):"), this));
    layout->addWidget(timeout);
    layout->addLayout(buttonRow({cancel, ok}));
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    // The results here are plain numbers: 1 for OK, and 2 for Cancel or for closing the window.
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    timeout->setFocus();
    FinishSetup();
}

void CDlgSetCommunication::Accept() {
    bool numeric = false;
    const int value = timeout->text().toInt(&numeric);
    // The range is 0 to 9999; the six-digit field lets 123456 in, which fails here and is selected
    // for retyping.
    if (!numeric || value < 0 || value > 9999) {
        timeout->setFocus();
        timeout->selectAll();
        return;
    }
    // Only a value that differs from the stored one is written.
    if (value != context_.Number("UploadTimeout") && context_.config)
        context_.config->SetValue("UploadTimeout", std::to_string(value));
    done(1);
}

void CDlgSetCommunication::reject() {
    done(2);
}

bool CDlgSetCommunication::OnKey(std::uint32_t vk, QWidget* focus) {
    const bool sideways = vk == platform::VK_LEFT || vk == platform::VK_RIGHT;
    // On a button, all four arrows move the focus, with Left and Up moving backwards.
    if (sideways && isEdit(focus)) return false;  // the edit moves its caret
    if (vk == platform::VK_UP || vk == platform::VK_LEFT || vk == platform::VK_DOWN ||
        vk == platform::VK_RIGHT) {
        FocusNext(vk == platform::VK_DOWN || vk == platform::VK_RIGHT);
        return true;
    }
    if (vk != platform::VK_RETURN) return false;
    if (focus == cancel)
        done(2);
    else
        Accept();
    return true;
}

// ---- System variables ----

CDlgSetConfig::CDlgSetConfig(const DialogContext& context, QWidget* parent)
    : CTovikDialog(context, &CPerix::Dlg_CustomDisplaySetConfig, parent) {
    setWindowTitle(QStringLiteral("SystemVariable"));
    SharedData* shared = SharedData::Instance();
    si = new QLabel(FromConfigText(context_.Value("_si")), this);
    // The SharedData instance, when there is one, supplies the _ui label; otherwise the stored _ui
    // is shown.
    ui = new QLabel(
        shared ? FromConfigText(shared->TerminalAddress()) : FromConfigText(context_.Value("_ui")), this);
    source = new QComboBox(this);
    source->addItems(
        {QStringLiteral("1:IP"), QString::fromUtf8("2:ユニークID"), QString::fromUtf8("3:手入力")});
    manual = new QLineEdit(this);
    manual->setMaxLength(16);
    manual->hide();
    encoding = new QComboBox(this);
    encoding->addItems({QStringLiteral("MS932"), QStringLiteral("ISO-8859-1"), QStringLiteral("GBK"),
                        QStringLiteral("BIG5"), QStringLiteral("UTF-8"), QStringLiteral("Default Setting")});
    const int current = context_.Number("_cp");
    // Default Setting is the fallback: a _cp of 65001 selects index 4, while a missing _cp, which
    // reads as 0, or any unlisted value keeps index 5.
    int index = 5;
    for (int i = 0; i < 5; ++i)
        if (kCodePages[i] == current) index = i;
    encoding->setCurrentIndex(index);
    cancel = button(QStringLiteral("Cancel"), this);
    ok = defaultButton(QStringLiteral("OK"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("_si:"), this), 0, 0);
    grid->addWidget(si, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("_ui:"), this), 1, 0);
    grid->addWidget(ui, 1, 1);
    grid->addWidget(source, 2, 0, 1, 2);
    grid->addWidget(manual, 3, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Encode:"), this), 4, 0);
    grid->addWidget(encoding, 5, 0, 1, 2);
    grid->addLayout(buttonRow({cancel, ok}), 6, 0, 1, 2);
    connect(source, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        // Index 2 shows the manual field; picking another source hides it and clears what was
        // typed there.
        manual->setVisible(i == 2);
        if (i != 2) manual->clear();
    });
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    source->setFocus();
    FinishSetup();
}

int CDlgSetConfig::CodePage() const {
    // Clamping makes a missing selection (-1) read as the first code page.
    return kCodePages[std::clamp(encoding->currentIndex(), 0, 5)];
}

void CDlgSetConfig::Accept() {
    if (context_.config) {
        // Manual text goes to _ui only when SourceMode() is 2, cut to 20 characters.
        if (SourceMode() == 2) context_.config->SetValue("_ui", ToConfigText(manual->text().left(20)));
        // Default Setting, code page 0, is stored as the text #invalid rather than as 0.
        context_.config->SetValue("_cp", CodePage() ? std::to_string(CodePage()) : std::string("#invalid"));
    }
    // The result is set before SharedData is updated and the file is saved; the rest of this call
    // still runs.
    done(1);
    if (SharedData* shared = SharedData::Instance()) {
        shared->SelectTerminalAddress(SourceMode());
        shared->SelectCodePage(2, CodePage());
    }
    if (context_.saveConfig) context_.saveConfig();
}

void CDlgSetConfig::reject() {
    done(2);
}

bool CDlgSetConfig::OnKey(std::uint32_t vk, QWidget* focus) {
    auto* combo = qobject_cast<QComboBox*>(focus);
    if (combo && (vk == platform::VK_LEFT || vk == platform::VK_RIGHT)) {
        // Left and Right on a combo open its list.
        combo->showPopup();
        return true;
    }
    if (vk == platform::VK_UP || vk == platform::VK_DOWN) {
        if (combo && combo->view()->isVisible()) return false;  // an open list moves its selection
        FocusNext(vk == platform::VK_DOWN);
        return true;
    }
    if (vk != platform::VK_RETURN) return false;
    // Enter on the Encode combo or on the manual field accepts the dialog.
    if (combo == encoding || focus == manual) {
        Accept();  // the last field: Enter is OK, never a move onto Cancel
    } else if (combo) {
        // Enter on the source combo goes to the manual field when SourceMode() is 2, and otherwise
        // moves on.
        if (combo == source && SourceMode() == 2)
            manual->setFocus();
        else
            FocusNext(true);
        // If that move still lands on the manual field while SourceMode() is not 2, the focus
        // moves on once more.
        if (combo == source && SourceMode() != 2 && focusWidget() == manual) FocusNext(true);
    } else if (focus == cancel) {
        done(2);
    } else if (focus == ok) {
        Accept();
    } else {
        // Enter on any other control moves the focus to the next one.
        FocusNext(true);
    }
    return true;
}

}  // namespace comm
