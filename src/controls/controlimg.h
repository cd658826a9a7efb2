#pragma once
// Image of a page: the file, fit mode, area and link its page record gives. Loading and drawing
// are not built yet; the window stays hidden.

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <mutex>
#include <string>

#include "controls/pendingwindow.h"

class CControlImg : public CPendingWindow {
    Q_OBJECT
  public:
    static constexpr std::size_t kNameBytes = 4096;

    explicit CControlImg(QWidget* parent);

    void Reset() override;
    QString ImageFile() const override { return imageFile; }

    std::string imageName;  // the record's file name as written
    QString imageFile;      // the file shown; compared with file controls' names
    QImage image;
    std::uint8_t fitMode = 0;   // 1 natural, 2 fit, 3 stretch, 4 centred
    std::uint8_t area[4] = {};  // left column, top row, right column, bottom row
    bool fullParent = false;
    bool fillBack = false;
    std::uint32_t areaColor = kColourUnset;
    QRect imageRect;
    std::string link;
    std::mutex lock;  // guards `image` while it is replaced

  protected:
    bool PlacedBelow() const override { return true; }
};
