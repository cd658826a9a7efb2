#pragma once
// A filled block, a line or a bordered box, drawn below the other controls.

#include <QWidget>
#include <cstdint>

#include "page/control.h"

class CControlFrame : public QWidget, public CControl {
    Q_OBJECT
  public:
    enum FillStyle : std::uint8_t { kSolid = 1, kBordered = 2 };

    explicit CControlFrame(QWidget* parent);
    ~CControlFrame() override;

    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Reset() override;

    ControlProps record;
    std::uint8_t borderWidth = 0;  // pixels
    std::uint8_t fillStyle = 0;    // anything but 1 and 2 paints nothing

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool PlacedBelow() const override { return true; }
};
