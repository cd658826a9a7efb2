/*
 * Reset clears an image control's file, picture, fit and area settings and link.
 */
#include "controls/controlimg.h"

CControlImg::CControlImg(QWidget* parent) : CPendingWindow(parent, kKindImage) {}

void CControlImg::Reset() {
    CControl::Reset();
    // The lock is held for the whole clearing, so code that reads `image` under `lock` sees either
    // the old picture or the empty one.
    std::lock_guard<std::mutex> guard(lock);
    imageName.clear();
    imageFile.clear();
    image = QImage();
    fitMode = 0;
    for (std::uint8_t& corner : area) corner = 0;
    fullParent = false;
    fillBack = false;
    areaColor = kColourUnset;
    imageRect = QRect();
    link.clear();
}
