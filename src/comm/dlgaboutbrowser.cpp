/*
 * Builds the About box: a list with one row for the program's version and one for the device
 * library's, a read-only pane that shows the detail of the selected row, and an OK button that
 * ends the dialog with 1. Up or Down on OK returns the focus to the list, and dragging anywhere on
 * the dialog moves the window.
 */
#include "comm/dlgaboutbrowser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "page/shareddata.h"
#include "platform/virtualkeys.h"

namespace comm {

CDlgAboutBrowser::CDlgAboutBrowser(const DialogContext& context, const QString& libraryVersion,
                                   const QString& description, QWidget* parent)
    : CTovikDialog(context, &CPerix::Dlg_CustomDisplayCopyRight, parent), description_(description) {
    setWindowTitle(QStringLiteral("About"));
    list = new QListWidget(this);
    list->addItem(QStringLiteral("%1  (%2)")
                      .arg(QStringLiteral("TovikBrowser"), QString::fromLatin1(SharedData::kProgramVersion)));
    // The device library as this platform names its file.
    list->addItem(QStringLiteral("%1  (%2)").arg(QStringLiteral("libPerix.so"), libraryVersion));
    detail = new QPlainTextEdit(this);
    detail->setReadOnly(true);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setAutoDefault(false);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("TovikBrowser\nA browser for data-collection applications"), this));
    layout->addWidget(list);
    layout->addWidget(detail);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(list, &QListWidget::currentRowChanged, this, [this] { ShowDetail(); });
    // Row 0 is selected only after the signal is connected, so ShowDetail fills the pane for the
    // first row before the dialog shows.
    list->setCurrentRow(0);
    ok->setFocus();
    FinishSetup();
}

void CDlgAboutBrowser::ShowDetail() {
    // Row 0, the program's row, shows the release date and interface version constants; any other
    // row shows the description passed to the constructor.
    if (list->currentRow() == 0)
        detail->setPlainText(
            QStringLiteral("Release date : %1\nInterface Ver: %2")
                .arg(QString::fromLatin1(kReleaseDate), QString::fromLatin1(kInterfaceVersion)));
    else
        detail->setPlainText(description_);
    if (context_.device) context_.device->Ime_ChangeFocus(nullptr);  // the input method closes
}

bool CDlgAboutBrowser::OnKey(std::uint32_t vk, QWidget* focus) {
    // Only Up, Down and Enter are taken on OK; every other key, and every key on the list, is left
    // to Qt.
    if (focus == ok && (vk == platform::VK_UP || vk == platform::VK_DOWN)) {
        list->setFocus();
        return true;
    }
    if (vk == platform::VK_RETURN && focus == ok) {
        done(1);
        return true;
    }
    return false;
}

// The whole dialog drags like its caption.
void CDlgAboutBrowser::mousePressEvent(QMouseEvent* event) {
    // Stores where the cursor sits inside the frame: a press at (300, 200) on a frame at (250,
    // 180) keeps (50, 20).
    if (event->button() == Qt::LeftButton) dragOffset_ = event->globalPos() - frameGeometry().topLeft();
}

void CDlgAboutBrowser::mouseMoveEvent(QMouseEvent* event) {
    // Keeps that offset under the cursor: moving it to (400, 260) puts the frame at (350, 240).
    if (event->buttons() & Qt::LeftButton) move(event->globalPos() - dragOffset_);
}

}  // namespace comm
