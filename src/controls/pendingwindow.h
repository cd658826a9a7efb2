#pragma once
// Base of the window controls whose drawing and behaviour are not built yet: they hold the fields
// that the page stream fills, so a page of any kind can be built, and their window stays hidden.

#include <QWidget>
#include <cstdint>

#include "page/control.h"

class CPendingWindow : public QWidget, public CControl {
    Q_OBJECT
  public:
    CPendingWindow(QWidget* parent, int kind);
    ~CPendingWindow() override;

    // Colours and font as every control takes them; the window is not shown.
    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    // No natural size yet: a control of this kind is never placed.
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;

    ControlProps record;
};
