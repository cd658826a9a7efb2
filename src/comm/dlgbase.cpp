/*
 * Provides the base dialog that the settings, error and about dialogs derive from, along with
 * helpers for colours and configuration text. A subclass builds its widgets in its constructor and
 * calls FinishSetup last. FinishSetup picks the font, takes the current page's colours, applies
 * the style sheet, installs the dialog as the key filter on each child and widens the dialog to
 * fit its title. From then on, each key press or release on a child passes through the device's
 * keyboard monitor first. Presses that the monitor lets through go to Escape handling or to the
 * subclass's OnKey.
 */
#include "comm/dlgbase.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>
#include <cstdlib>

#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace comm {
namespace {

QColor colourOf(std::uint32_t value) {
    // Unpacks a colour with red in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue
    // 0xFF.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QColor mixed(const QColor& a, const QColor& b, double share) {
    // Blends channel by channel: share 0 gives a, share 1 gives b, and a share of 0.15 from white
    // toward black gives 0.85 in each channel.
    return QColor::fromRgbF(a.redF() * (1 - share) + b.redF() * share,
                            a.greenF() * (1 - share) + b.greenF() * share,
                            a.blueF() * (1 - share) + b.blueF() * share);
}

}  // namespace

int DialogContext::Number(const char* key) const {
    // Text with no leading digits reads as 0 through atoi, as does a context without a config.
    return std::atoi(Value(key).c_str());
}

QString FromConfigText(const std::string& bytes) {
    // Values that IsSetValue rejects become an empty string instead of being decoded with the
    // program code page.
    return IsSetValue(bytes) ? platform::DecodeText(bytes, tovik::ProgramCodePage()) : QString();
}

std::string ToConfigText(const QString& text) {
    return platform::EncodeText(text, tovik::ProgramCodePage());
}

QColor FocusFrameColour(const QColor& fore, const QColor&) {
    // The frame uses the foreground colour as it is; the background is not consulted.
    return fore;
}

QString DialogStyleSheet(const QColor& fore, const QColor& back) {
    const QString frame = FocusFrameColour(fore, back).name();
    const QString tint = mixed(back, fore, 0.15).name();
    const QString line = mixed(back, fore, 0.45).name();
    // Faint, 40% toward fore, greys disabled buttons. In the sheet, border plus padding is equal
    // in every state: 5 px vertically and 15 px horizontally for buttons (1+4, 2+3, 3+2; 1+14,
    // 2+13, 3+12), and 3 px for fields (1+2, 3+0).
    const QString faint = mixed(back, fore, 0.4).name();
    // Padding gives back what the wider frames take, so that nothing moves when the focus does.
    return QStringLiteral(
               "QDialog { background-color: %2; color: %1; }"
               "QLabel { color: %1; background: transparent; }"
               "QPushButton { background-color: %2; color: %1; border: 1px solid %4; border-radius: 3px;"
               "  padding: 4px 14px; min-width: 3em; }"
               "QPushButton:default { border: 2px solid %1; padding: 3px 13px; font-weight: bold; }"
               "QPushButton:focus { border: 3px solid %3; padding: 2px 12px; background-color: %5; }"
               "QPushButton:disabled { color: %6; border-color: %6; }"
               "QLineEdit, QComboBox, QListWidget, QPlainTextEdit { background-color: #FFFFFF; color: "
               "#000000;"
               "  border: 1px solid %4; padding: 2px; }"
               "QLineEdit:focus, QComboBox:focus, QListWidget:focus, QPlainTextEdit:focus {"
               "  border: 3px solid %3; padding: 0px; }"
               "QListWidget::item:selected { background-color: %1; color: %2; }")
        .arg(fore.name(), back.name(), frame, line, tint, faint);
}

CTovikDialog::CTovikDialog(const DialogContext& context, FontQuery fontQuery, QWidget* parent)
    : QDialog(parent), context_(context), fontQuery_(fontQuery) {
    // The palette colours remain in use until FinishSetup finds a current page.
    fore_ = palette().color(QPalette::WindowText);
    back_ = palette().color(QPalette::Window);
}

int CTovikDialog::TitleWidth() const {
    // The window manager's title font is not known here: the larger of the desktop's and ours.
    const int shown = std::max(QFontMetrics(QApplication::font()).horizontalAdvance(windowTitle()),
                               QFontMetrics(font()).horizontalAdvance(windowTitle()));
    // Four line heights leave room for the window's own buttons: a 120 px title in a font with 16
    // px lines needs 184 px.
    const int buttons = 4 * QFontMetrics(font()).height();
    return shown + buttons;
}

void CTovikDialog::FinishSetup() {
    // The device's font for this dialog; else the font of the pages, so that the dialogs read as
    // large as the page under them.
    HFONT chosen;
    // fontQuery_ is the dialog's own device call, such as Dlg_CustomDisplayErrMsg; a nonzero
    // result or a null font falls back to the page font for the current font mode.
    if (context_.device && fontQuery_ && (context_.device->*fontQuery_)(this, &font_) == 0 && font_) {
        chosen = font_;
    } else if (context_.device &&
               context_.device->Font_GetFont(CTovikPage::CurrentFontMode(), 1, &font_, GUI_TEXT) == 0 &&
               font_) {
        chosen = font_;
    }
    if (chosen) {
        setFont(chosen->qfont());
        // Each child created so far also gets the same font directly.
        for (QWidget* child : findChildren<QWidget*>()) child->setFont(chosen->qfont());
    }
    // Without a current page, the palette colours from the constructor stay in use.
    if (CTovikPage* page = CTovikPage::Current()) {
        fore_ = colourOf(page->ForeColor());
        back_ = colourOf(page->BackColor());
    }
    setStyleSheet(DialogStyleSheet(fore_, back_));
    // Only children that exist at this point are filtered, so FinishSetup must run after every
    // widget has been built.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // Never lowers a minimum width that a subclass has already set.
    setMinimumWidth(std::max(minimumWidth(), TitleWidth()));
}

bool CTovikDialog::eventFilter(QObject* watched, QEvent* event) {
    // Releases reach the keyboard monitor as well, but only presses go on to the dialog's own
    // handling.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    platform::KeyMessage message = platform::TranslateKeyEvent(*key);
    if (context_.device) {
        std::intptr_t keyData = 0;
        // KEY_CONSUMED swallows the key before Qt or the subclass sees it.
        if (context_.device->Keyboard_Monitor(&message.message, &message.virtualKey, &keyData, nullptr) ==
            KEY_CONSUMED)
            return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Escape in a field or on a button cancels; in an open list it only closes the list.
    if (key->key() == Qt::Key_Escape && widget && widget->window() == this) {
        OnEscape();
        return true;
    }
    // True from OnKey stops the event; false lets the watched widget handle the key.
    return OnKey(message.virtualKey, widget);
}

void CTovikDialog::keyPressEvent(QKeyEvent* event) {
    // Escape sent to the dialog itself also goes through OnEscape instead of QDialog's own
    // handling, so an override that ignores Escape holds here too.
    if (event->key() == Qt::Key_Escape) {
        OnEscape();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTovikDialog::OnEscape() {
    reject();
}

bool CTovikDialog::OnKey(std::uint32_t, QWidget*) {
    return false;
}

void CTovikDialog::FocusNext(bool forward) {
    focusNextPrevChild(forward);
}

}  // namespace comm
