#pragma once
// Push button of a page: the fields its page record gives. Drawing and actions are not built yet;
// the button stays hidden.

#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "controls/pendingwindow.h"

class CControlButton : public CPendingWindow, public ButtonFields {
    Q_OBJECT
  public:
    static constexpr std::size_t kCaptionChars = 100;
    static constexpr std::size_t kTargetBytes = 100;
    static constexpr std::size_t kUrlBytes = 4096;
    static constexpr std::size_t kImageNameBytes = 100;

    explicit CControlButton(QWidget* parent);

    void Reset() override;
    bool AsksForFocus() const override { return typeParam == 2; }
    ButtonFields* AsButton() override { return this; }
    const ButtonFields* AsButton() const override { return this; }
    std::string WindowText() const override;
    // Sets the four state image names from a background field that names a file ("ok.bmp" gives
    // "ok_normal.bmp", "ok_focus.bmp", "ok_hover.bmp", "ok_press.bmp"); false when it is no file name.
    bool SetImageNames(const std::string& field);

    // caption, targetName, url, buttonType, typeParam and ownerMenu come from ButtonFields.
    std::uint8_t alignment = 0;
    std::uint8_t hovered = 0;
    std::uint8_t pressed = 0;
    std::uint8_t trackMouse = 1;
    void* scriptObject = nullptr;
    int pageStyle = -1;                     // the entry number for buttons made by a menu
    std::array<std::string, 4> imageNames;  // normal, focus, hover, press

  protected:
    void ApplyCaption(std::string_view text) override;
};
