/*
 * The default hook set and the switch between it and an installed set. Get returns the installed
 * set when a pointer is stored, else the file-local default object. Install only stores the
 * pointer: nothing here deletes it, so an installed set has to stay alive until it is replaced or
 * cleared with null. The default main-window hooks post messages to the shared data's main window,
 * and the default pickers and questions run modal Qt dialogs.
 */
#include "controls/buttonhooks.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QVBoxLayout>
#include <atomic>

#include "controls/controlinput.h"
#include "controls/controlselect.h"
#include "page/control.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/messages.h"

namespace {

// Used whenever no set is installed; its hooks are the base-class defaults.
ButtonHooks g_defaults;
std::atomic<ButtonHooks*> g_installed{nullptr};

// Null when there is no SharedData instance, so the messages and dialogs below may get a null
// window.
QObject* mainWindow() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->MainWindow() : nullptr;
}

// Null when the main window is not a QWidget, and the message boxes then open without a parent.
QWidget* mainWidget() {
    return qobject_cast<QWidget*>(mainWindow());
}

}  // namespace

ButtonHooks& ButtonHooks::Get() {
    ButtonHooks* hooks = g_installed.load();
    return hooks ? *hooks : g_defaults;
}

void ButtonHooks::Install(ButtonHooks* hooks) {
    g_installed.store(hooks);
}

// Only the first visible control of the select kind that really is a CControlSelect counts, and
// its LinkOf(-1) is returned. Later select controls are ignored, and a page without one gives an
// empty string.
std::string ButtonHooks::SelectionLink(CTovikPage* page) {
    if (!page) return {};
    for (CControl* control : page->allVisible)
        if (auto* select = control->kind == kKindSelect ? dynamic_cast<CControlSelect*>(control) : nullptr)
            return select->LinkOf(-1);
    return {};
}

void ButtonHooks::OpenComboPicker(CControl* comboBox) {
    PostShowComboList(mainWindow(), comboBox);
}

void ButtonHooks::OpenCheckListPicker(CControl* checkBox) {
    PostShowCheckList(mainWindow(), checkBox);
}

// A CControlInput gets the value through TypeValue. Any other non-null control gets it appended to
// its window text, and a null control is left alone.
void ButtonHooks::TypeIntoInput(CControl* input, const std::string& value) {
    if (auto* field = dynamic_cast<CControlInput*>(input))
        field->TypeValue(value);
    else if (input)
        input->SetWindowText(input->WindowText() + value);
}

void ButtonHooks::SuspendDevice() {
    // Does nothing when ControlPerix returns null. Otherwise the power key is enabled before the
    // suspend call.
    if (CPerix* device = ControlPerix()) {
        device->Power_EnablePowerKey();
        device->Power_SuspendDevice();
    }
}

void ButtonHooks::CloseMainWindow() {
    platform::PostMessage(mainWindow(), platform::WM_CLOSE);
}

void ButtonHooks::OpenSettings() {
    platform::PostMessage(mainWindow(), platform::UM_SETTINGS, 0, 0);
}

void ButtonHooks::OpenAbout() {
    platform::PostMessage(mainWindow(), platform::UM_ABOUT, 0, 0);
}

void ButtonHooks::SendServerRequest() {
    platform::PostMessage(mainWindow(), platform::UM_REQUEST_PAGE, 0, 0);
}

bool ButtonHooks::AskYesNo(const QString& title, const QString& text) {
    // No is the default button, and any answer other than Yes, such as closing the box, returns
    // false.
    return QMessageBox::question(mainWidget(), title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void ButtonHooks::ShowMessage(const QString& title, const QString& text) {
    QMessageBox::warning(mainWidget(), title, text);
}

bool ButtonHooks::ChooseFile(QWidget* parent, const QString& folder, QString* path) {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), folder);
    // An empty name means the dialog was cancelled, and `path` is then left as it was.
    if (chosen.isEmpty()) return false;
    *path = chosen;
    return true;
}

bool ButtonHooks::PickDate(QWidget* parent, const QDate& initial, QDate* picked) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Date"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    // An invalid `initial` date opens the calendar on today.
    calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating a date in the calendar accepts the dialog just as OK does. The layout, calendar
    // and buttons belong to the stack dialog and go away with it, and on cancel `picked` is left
    // untouched.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return false;
    *picked = calendar->selectedDate();
    return true;
}
