/*
 * Adapts Qt to the device's input-method and scanner seams. QtInputMethod switches a window
 * between native and Latin input by clearing or setting the Latin-only hints. It tells the
 * application's input method about the change only when that window holds the focus. AskScanCode
 * stands in for a scanner by asking for one line of text.
 */
#include "perix/pc/pcinput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QInputMethod>
#include <QWidget>

namespace perix {
namespace {

constexpr Qt::InputMethodHints kDirectInput = Qt::ImhPreferLatin | Qt::ImhLatinOnly;

// The widget's input method stays enabled when closed, so that dead keys and compose keep
// working: closed means Latin input, as a terminal's direct input is.
class QtInputMethod : public InputMethodPort {
  public:
    void Open(QWidget* window) override {
        window->setAttribute(Qt::WA_InputMethodEnabled, true);
        window->setInputMethodHints(window->inputMethodHints() & ~kDirectInput);
        if (window->hasFocus()) {
            QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
            QGuiApplication::inputMethod()->show();
        }
    }
    void Close(QWidget* window) override {
        // The reset runs before the hints change, so a composition under way is dropped rather
        // than carried into Latin input.
        if (window->hasFocus()) QGuiApplication::inputMethod()->reset();
        window->setInputMethodHints(window->inputMethodHints() | kDirectInput);
        if (window->hasFocus()) {
            QGuiApplication::inputMethod()->update(Qt::ImHints);
            QGuiApplication::inputMethod()->hide();
        }
    }
};

}  // namespace

std::unique_ptr<InputMethodPort> MakeQtInputMethod() {
    return std::make_unique<QtInputMethod>();
}

QWidget* FocusWindow() {
    return QApplication::focusWidget();
}

bool AskScanCode(QWidget* parent, std::string* code) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, QStringLiteral("Scan"), QStringLiteral("Code as scanned:"),
                              QLineEdit::Normal, QString(), &ok);
    // An empty entry is treated like a cancel, so a caller never receives an empty code, and
    // `*code` is left untouched whenever false is returned.
    if (!ok || text.isEmpty()) return false;
    *code = text.toStdString();
    return true;
}

}  // namespace perix
