#include "controls/controlbutton.h"

#include "page/texthelpers.h"

CControlButton::CControlButton(QWidget* parent) : CPendingWindow(parent, kKindButton) {}

void CControlButton::Reset() {
    CControl::Reset();
    caption.clear();
    targetName.clear();
    url.clear();
    buttonType = 0;
    typeParam = 0;
    alignment = 0;
    hovered = 0;
    pressed = 0;
    trackMouse = 1;
    scriptObject = nullptr;
    pageStyle = -1;
    ownerMenu = nullptr;
    for (std::string& image : imageNames) image.clear();
}

bool CControlButton::SetImageNames(const std::string& field) {
    const std::size_t dot = field.rfind('.');
    if (dot == std::string::npos) return false;
    static const char* const kStates[] = {"_normal", "_focus", "_hover", "_press"};
    for (std::size_t i = 0; i < imageNames.size(); ++i)
        imageNames[i] =
            tovik::CopyText(field.substr(0, dot) + kStates[i] + field.substr(dot), -1, kImageNameBytes + 1);
    return true;
}

std::string CControlButton::WindowText() const {
    return tovik::ToMultibyte(caption, 2 * kCaptionChars + 1);
}

void CControlButton::ApplyCaption(std::string_view text) {
    caption = tovik::ToWide(text, kCaptionChars + 1);
    setWindowTitle(caption);
}
