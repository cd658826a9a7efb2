#include "comm/dlgbase.h"

#include <QKeyEvent>
#include <cstdlib>

#include "page/texthelpers.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace comm {

int DialogContext::Number(const char* key) const {
    return std::atoi(Value(key).c_str());
}

QString FromConfigText(const std::string& bytes) {
    return IsSetValue(bytes) ? platform::DecodeText(bytes, tovik::ProgramCodePage()) : QString();
}

std::string ToConfigText(const QString& text) {
    return platform::EncodeText(text, tovik::ProgramCodePage());
}

CTovikDialog::CTovikDialog(const DialogContext& context, FontQuery fontQuery, QWidget* parent)
    : QDialog(parent), context_(context), fontQuery_(fontQuery) {}

void CTovikDialog::FinishSetup() {
    if (context_.device && fontQuery_ && (context_.device->*fontQuery_)(this, &font_) == 0 && font_) {
        for (QWidget* child : findChildren<QWidget*>()) child->setFont(font_->qfont());
    }
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CTovikDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    platform::KeyMessage message = platform::TranslateKeyEvent(*key);
    if (context_.device) {
        std::intptr_t keyData = 0;
        if (context_.device->Keyboard_Monitor(&message.message, &message.virtualKey, &keyData, nullptr) ==
            KEY_CONSUMED)
            return true;
    }
    if (event->type() == QEvent::KeyPress) return OnKey(message.virtualKey, qobject_cast<QWidget*>(watched));
    return false;
}

void CTovikDialog::keyPressEvent(QKeyEvent* event) {
    // Escape does not close these dialogs behind the caller's back; Enter is the dialogs' own.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

bool CTovikDialog::OnKey(std::uint32_t, QWidget*) {
    return false;
}

void CTovikDialog::FocusNext(bool forward) {
    focusNextPrevChild(forward);
}

}  // namespace comm
