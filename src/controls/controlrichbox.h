#pragma once
// Rich text box: an input field with multi-tap entry. Made per use with the low byte of its
// creation value; its editing is not built yet and it stays hidden.

#include "controls/controlinput.h"

class CControlRichbox : public CControlInput {
    Q_OBJECT
  public:
    CControlRichbox(QWidget* parent, int creation);

    void Reset() override;
    // Not drawn yet: colours and font only, never placed.
    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;

    int multiTapKey = 0;
    int multiTapPos = 0;
    int multiTapCount = 0;
};
