#include "controls/pendingwindow.h"

CPendingWindow::CPendingWindow(QWidget* parent, int kindNumber)
    : QWidget(parent), CControl(kindNumber, &record) {
    record.hwnd = this;
    hide();
}

CPendingWindow::~CPendingWindow() {
    record.hwnd = nullptr;
}

void CPendingWindow::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    CreateHidden(pageFontMode, defaultFore, defaultBack);
    CControl::width = 0;
    CControl::height = 0;
}

void CPendingWindow::CalcSize(std::uint8_t, QSize* size) {
    if (size) *size = QSize(0, 0);
}
