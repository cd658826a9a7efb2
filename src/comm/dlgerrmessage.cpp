/*
 * Shows a communication error and returns the Result of whatever ended it. The caller fills the
 * public fields and calls Run. Prepare then hides the buttons not offered, builds the text from
 * the code's message or from text, appends details, sizes the text pane and focuses Retry or
 * Close. Each button ends the dialog with its Result value, and Close calls onClose first. Keys
 * reach OnKey, which watches for the exit hot key; otherwise the arrows move among the visible
 * buttons and Enter presses the focused one.
 */
#include "comm/dlgerrmessage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "comm/messagecenter.h"
#include "platform/virtualkeys.h"

namespace comm {

CDlgErrMessage::CDlgErrMessage(const DialogContext& context, QWidget* parent)
    : CTovikDialog(context, &CPerix::Dlg_CustomDisplayErrMsg, parent) {
    setWindowTitle(QStringLiteral("Error"));
    message = new QPlainTextEdit(this);
    message->setReadOnly(true);
    // Long details (a page that did not compile: file, line, column, what is wrong) wrap at words.
    message->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    message->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    batchMode = new QPushButton(QStringLiteral("BatchMode"), this);
    setServer = new QPushButton(QStringLiteral("SetServer"), this);
    close = new QPushButton(QStringLiteral("Close"), this);
    retry = new QPushButton(QStringLiteral("Retry"), this);
    // Retry is drawn as the default, and autoDefault is off on all four buttons, so moving the
    // focus never moves that mark.
    retry->setDefault(true);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {batchMode, setServer, close, retry}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(row);
    connect(batchMode, &QPushButton::clicked, this, [this] { done(kBatchMode); });
    connect(setServer, &QPushButton::clicked, this, [this] { done(kSetServer); });
    connect(retry, &QPushButton::clicked, this, [this] { done(kRetry); });
    // onClose runs only on this path, which Escape also takes by clicking Close; reject ends with
    // kClose without calling it.
    connect(close, &QPushButton::clicked, this, [this] {
        if (onClose) onClose();
        done(kClose);
    });
    FinishSetup();
}

bool CDlgErrMessage::Prepare() {
    // With autobatch 1 and BatchMode offered, nothing is set up, and Run returns kBatchMode.
    if (showBatchMode && context_.Number("autobatch") == 1) return false;
    batchMode->setVisible(showBatchMode);
    setServer->setVisible(showSetServer);
    close->setVisible(showClose);
    retry->setVisible(showRetry);
    // A nonzero code takes precedence over text.
    QString shown = code ? QString::fromStdString(GetMessageText(code, true)) : text;
    if (!details.isEmpty()) shown += QStringLiteral("\n\n") + details;
    message->setPlainText(shown);
    FitMessage();
    (showRetry ? retry : close)->setFocus();
    return true;
}

void CDlgErrMessage::FitMessage() {
    // The whole text in view where the screen allows: wide enough for a sentence a line, as tall
    // as its wrapped lines.
    const QFontMetrics metrics(message->font());
    // The width is forty average characters, at least 200 px: an average of 7 px gives 280.
    const int width = std::max(metrics.averageCharWidth() * 40, 200);
    const int margins =
        2 * (message->frameWidth() + static_cast<int>(message->document()->documentMargin())) +
        2 * CTovikDialog::kFocusFrame;
    const QRect wrapped = metrics.boundingRect(
        QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, message->toPlainText());
    // The height is the wrapped text plus one spare line and the margins, capped at three fifths
    // of the screen's available height (648 on a 1080 px screen), or at 600 with no screen.
    int most = 600;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        most = screen->availableGeometry().height() * 3 / 5;
    message->setMinimumWidth(width + margins);
    message->setMinimumHeight(std::min(wrapped.height() + metrics.height() + margins, most));
}

void CDlgErrMessage::OnEscape() {
    // Clicking instead of calling done lets onClose run; with Close hidden, Escape does nothing.
    if (!close->isHidden()) close->click();
}

int CDlgErrMessage::Run() {
    // False from Prepare means batch mode was taken automatically.
    if (!Prepare()) return kBatchMode;
    return exec();
}

void CDlgErrMessage::MoveAmongButtons(bool forward) {
    std::vector<QPushButton*> shown;
    for (QPushButton* b : {batchMode, setServer, close, retry})
        if (!b->isHidden()) shown.push_back(b);
    if (shown.empty()) return;
    // A focus outside the visible buttons counts as being on the first one.
    auto it = std::find(shown.begin(), shown.end(), focusWidget());
    int index = it == shown.end() ? 0 : static_cast<int>(it - shown.begin());
    // Adding the count keeps the index non-negative: going back from button 0 of 3 gives (0 - 1 +
    // 3) % 3 = 2, the last button.
    index = (index + (forward ? 1 : -1) + static_cast<int>(shown.size())) % static_cast<int>(shown.size());
    shown[static_cast<size_t>(index)]->setFocus();
}

bool CDlgErrMessage::OnKey(std::uint32_t vk, QWidget* focus) {
    // The newest 8 to 15 key codes, compared with the exit hot key.
    history_.push_back(vk);
    // At 16 codes the oldest 8 are dropped, so after each trim 8 remain, and an exit sequence of
    // up to 8 codes always fits.
    if (history_.size() >= 16) history_.erase(history_.begin(), history_.begin() + 8);
    // Only the newest codes are compared: with a three-code sequence, the last three keys pressed
    // must equal it in order.
    if (!exitSequence.empty() && history_.size() >= exitSequence.size() &&
        std::equal(exitSequence.begin(), exitSequence.end(),
                   history_.end() - static_cast<long>(exitSequence.size()))) {
        // The history is cleared so that the same keys cannot match again at once.
        history_.clear();
        const QString question = QString::fromStdString(GetMessageText(0x3B0000, false));
        // askYesNo, when set, answers in place of a modal box; the key counts as used whatever the
        // answer.
        const bool yes = context_.askYesNo
                             ? context_.askYesNo(QStringLiteral("TovikBrowser"), question)
                             : QMessageBox::question(this, QStringLiteral("TovikBrowser"), question,
                                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (yes) done(kExit);
        return true;
    }
    // A key in the text pane sends the focus to Retry and still lets the pane handle the key.
    if (focus == message) {
        retry->setFocus();
        return false;
    }
    if (vk == platform::VK_LEFT || vk == platform::VK_UP || vk == platform::VK_RIGHT ||
        vk == platform::VK_DOWN) {
        MoveAmongButtons(vk == platform::VK_RIGHT || vk == platform::VK_DOWN);
        return true;
    }
    if (vk == platform::VK_RETURN) {
        // Enter presses the focused button; on any other widget, it is swallowed.
        if (auto* b = qobject_cast<QPushButton*>(focus)) b->click();
        return true;
    }
    return false;
}

}  // namespace comm
