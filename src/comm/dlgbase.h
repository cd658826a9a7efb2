#pragma once
// What the settings, error and about dialogs share: the device library's replacement font (else
// the page's), the page's colours with a focus frame that shows at a glance, its keyboard monitor
// in front of every key, arrow-key movement between controls, Escape, and a width that shows the
// whole title.

#include <QColor>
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

// The port numbers a server may have, wherever one is entered.
inline constexpr int kMinPort = 1;
inline constexpr int kMaxPort = 65535;

// The dialogs' style in the page's colours: buttons, fields and lists get a frame of `fore`
// (three pixels, on a tint of the background) while they have the focus; the default button
// a two-pixel frame and a bold caption.
QString DialogStyleSheet(const QColor& fore, const QColor& back);
// The colour the focused control's frame is drawn in, for `fore` text on `back`.
QColor FocusFrameColour(const QColor& fore, const QColor& back);

class CTovikDialog : public QDialog {
    Q_OBJECT
  public:
    using FontQuery = std::uint32_t (CPerix::*)(QWidget*, HFONT*);
    static constexpr int kFocusFrame = 3;  // pixels

    CTovikDialog(const DialogContext& context, FontQuery fontQuery, QWidget* parent);

    QColor Fore() const { return fore_; }
    QColor Back() const { return back_; }
    // The width the title needs, with room for the window's own buttons.
    int TitleWidth() const;

  protected:
    // Call at the end of the constructor: sets the font and colours, sizes the dialog to its title
    // and watches the children's keys.
    void FinishSetup();
    // A key (VK code) that the keyboard monitor let through; true when the dialog used it.
    virtual bool OnKey(std::uint32_t virtualKey, QWidget* focus);
    // Escape: the dialog's Cancel (reject); a dialog whose Cancel is disabled ignores it.
    virtual void OnEscape();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void FocusNext(bool forward);

    DialogContext context_;
    FontQuery fontQuery_;
    HFONT font_;  // kept while the dialog shows it
    QColor fore_;
    QColor back_;
};

// Text of the configuration (program code page) for a widget, and back.
QString FromConfigText(const std::string& bytes);
std::string ToConfigText(const QString& text);

}  // namespace comm
