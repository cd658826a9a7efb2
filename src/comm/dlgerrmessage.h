#pragma once
// The communication error dialog: the message of a result code (or a text) with Retry, Close,
// SetServer and BatchMode buttons.

#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "comm/dlgbase.h"

namespace comm {

class CDlgErrMessage : public CTovikDialog {
    Q_OBJECT
  public:
    enum Result { kRetry = 0, kClose = 1, kSetServer = 2, kBatchMode = 3, kExit = 4 };

    CDlgErrMessage(const DialogContext& context, QWidget* parent = nullptr);

    // Set before Run.
    std::uint32_t code = 0;
    QString text;     // shown when no code is set
    QString details;  // shown below the text: the server and the cause, for whoever must mend it
    bool showSetServer = true;
    bool showClose = true;
    bool showBatchMode = false;
    bool showRetry = true;
    std::vector<std::uint32_t> exitSequence;  // the exit hot key, up to 8 codes
    std::function<void()> onClose;            // gives the focus back to the page's control

    // Shows the dialog modally and returns its result; with batch mode offered and "autobatch" 1
    // it returns kBatchMode at once without showing anything.
    int Run();
    // Prepares the window as Run would, for tests that drive it without a modal loop.
    bool Prepare();

    QPlainTextEdit* message;
    QPushButton* batchMode;
    QPushButton* setServer;
    QPushButton* close;
    QPushButton* retry;

  protected:
    bool OnKey(std::uint32_t virtualKey, QWidget* focus) override;
    void OnEscape() override;  // Close, when it is offered
    void reject() override { done(kClose); }

  private:
    void FitMessage();
    void MoveAmongButtons(bool forward);
    std::vector<std::uint32_t> history_;
};

}  // namespace comm
