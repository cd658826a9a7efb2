#pragma once
// What the settings, error and about dialogs share: the device library's replacement font, its
// keyboard monitor in front of every key, and arrow-key movement between controls.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "page/configsource.h"
#include "perix/perix.h"

namespace comm {

struct DialogContext {
    CPerix* device = nullptr;
    ConfigSource* config = nullptr;
    std::function<void()> saveConfig;  // writes the configuration file
    // Question boxes go through here so tests never block; empty: a real box.
    std::function<bool(const QString& title, const QString& text)> askYesNo;

    std::string Value(const char* key) const { return config ? config->Value(key) : std::string(); }
    int Number(const char* key) const;
};

class CTovikDialog : public QDialog {
    Q_OBJECT
  public:
    using FontQuery = std::uint32_t (CPerix::*)(QWidget*, HFONT*);

    CTovikDialog(const DialogContext& context, FontQuery fontQuery, QWidget* parent);

  protected:
    // Call at the end of the constructor: sets the device's font and watches the children's keys.
    void FinishSetup();
    // A key (VK code) that the keyboard monitor let through; true when the dialog used it.
    virtual bool OnKey(std::uint32_t virtualKey, QWidget* focus);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void FocusNext(bool forward);

    DialogContext context_;
    FontQuery fontQuery_;
    HFONT font_;  // kept while the dialog shows it
};

// Text of the configuration (program code page) for a widget, and back.
QString FromConfigText(const std::string& bytes);
std::string ToConfigText(const QString& text);

}  // namespace comm
