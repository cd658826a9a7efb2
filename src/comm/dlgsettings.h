#pragma once
// The settings menu and its three dialogs: server, communication and system variables.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "comm/dlgbase.h"

namespace comm {

// The settings menu: ends with 17 (server), 18 (communication), 19 (system variables) or 2.
class CDlgSet : public CTovikDialog {
    Q_OBJECT
  public:
    enum Result { kCancelled = 2, kBatch = 3, kServer = 17, kCommunication = 18, kSystemVariables = 19 };
    explicit CDlgSet(const DialogContext& context, QWidget* parent = nullptr);

    QListWidget* list;
    QPushButton* ok;
    QPushButton* batch;  // hidden

    // Closing the window ends with 2, as Cancel does.
    void reject() override;

  protected:
    bool OnKey(std::uint32_t virtualKey, QWidget* focus) override;

  private:
    void Choose();
};

// Server address, port and group: ends with 1 (changed and saved), 5 (nothing changed) or 2.
class CDlgSetServer : public CTovikDialog {
    Q_OBJECT
  public:
    enum Result { kChanged = 1, kCancelled = 2, kUnchanged = 5 };
    static constexpr const char* kDefaultAddress = "192.168.0.1";  // shown when none is set
    CDlgSetServer(const DialogContext& context, bool cancelEnabled, QWidget* parent = nullptr);

    QLineEdit* address;
    QLineEdit* port;
    QLineEdit* group;
    QPushButton* cancel;
    QPushButton* ok;
    // OK: validates (a failing field keeps the dialog open with that field focused), stores, ends.
    void Accept();
    void reject() override;  // a window close is Cancel (2)

  protected:
    bool OnKey(std::uint32_t virtualKey, QWidget* focus) override;
    void OnEscape() override;
};

// The upload time-out: ends with 1 or 2.
class CDlgSetCommunication : public CTovikDialog {
    Q_OBJECT
  public:
    explicit CDlgSetCommunication(const DialogContext& context, QWidget* parent = nullptr);

    QLineEdit* timeout;
    QPushButton* cancel;
    QPushButton* ok;
    void Accept();
    void reject() override;  // a window close is Cancel (2)

  protected:
    bool OnKey(std::uint32_t virtualKey, QWidget* focus) override;
};

// Terminal identity source and request code page: ends with 1 or 2.
class CDlgSetConfig : public CTovikDialog {
    Q_OBJECT
  public:
    explicit CDlgSetConfig(const DialogContext& context, QWidget* parent = nullptr);

    QLabel* si;
    QLabel* ui;
    QComboBox* source;    // "1:IP", "2:ユニークID", "3:手入力"
    QLineEdit* manual;    // shown only for the third source
    QComboBox* encoding;  // code pages 932, 28591, 936, 950, 65001, 0
    QPushButton* cancel;
    QPushButton* ok;
    void Accept();
    void reject() override;  // a window close is Cancel (2)
    // What OK chose, applied by the caller's shared data once the dialog ended.
    int SourceMode() const { return source->currentIndex(); }
    int CodePage() const;

  protected:
    bool OnKey(std::uint32_t virtualKey, QWidget* focus) override;
};

}  // namespace comm
