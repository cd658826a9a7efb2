#pragma once
// What the control tests stand on: a device object with fixed metrics and fonts, a page, the
// shared data with a stand-in main dialog that answers UM_FILL_POOL, and the factory.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QWidget>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/controlkinds.h"
#include "page/configsource.h"
#include "page/control.h"
#include "page/controlfactory.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "perix/perix.h"
#include "platform/messages.h"
#include "support/mapconfig.h"

namespace controltest {

// Cell sizes by page mode; positions are column x cell width and row x cell height (half rows with
// the half-row flag). Fonts are DejaVu Sans at a pixel size of 10 + font index.
class FakePerix : public CPerix {
  public:
    static constexpr std::uint8_t kFailingFontIndex = 99;
    static constexpr std::uint16_t kGapTop = 3;

    static perix::Size CellOf(std::uint8_t pageMode) {
        switch (pageMode) {
            case 2:
                return perix::Size{10, 20};
            case 5:
                return perix::Size{12, 24};
            default:
                return perix::Size{8, 16};
        }
    }

    std::uint32_t Font_GetFont(std::uint8_t, std::uint8_t fontIndex, HFONT* font, GUICtlKind) override {
        ++fontRequests;
        if (fontIndex == kFailingFontIndex) return 1;
        auto it = fonts_.find(fontIndex);
        if (it == fonts_.end()) {
            QFont qfont(QStringLiteral("DejaVu Sans"));
            qfont.setPixelSize(10 + fontIndex);
            qfont.setHintingPreference(QFont::PreferFullHinting);
            perix::LogFont logFont;
            logFont.height = 12 + fontIndex;
            it = fonts_.emplace(fontIndex, HFONT(new perix::Font(qfont, logFont))).first;
        }
        *font = it->second;
        return 0;
    }
    // Buttons: padding, space and font height of a button of font index i.
    static constexpr std::uint16_t kButtonPadding = 6;
    static constexpr std::uint16_t kButtonSpace = 4;
    static int ButtonFontHeight(std::uint8_t fontIndex) { return 12 + fontIndex; }
    std::uint32_t Font_GetGUIParam(std::uint8_t, std::uint8_t fontIndex, GUICtlKind, _guiRect*,
                                   std::uint16_t* horizontal, std::uint16_t* vertical, std::uint16_t* height,
                                   std::uint16_t* width) override {
        if (horizontal) *horizontal = kButtonPadding;
        if (vertical) *vertical = kButtonSpace;
        if (height) *height = static_cast<std::uint16_t>(ButtonFontHeight(fontIndex));
        if (width) *width = static_cast<std::uint16_t>(ButtonFontHeight(fontIndex) / 2);
        return 0;
    }
    // Camera sessions: -1 answers as the base library does (not available); 0 or 1 is the result.
    std::uint32_t Hard_StartCamera(void* instance, HWND parent, const char* path) override {
        cameraCalls.push_back(std::string("camera:") + (path ? path : ""));
        busySeen = SharedData::Instance() ? SharedData::Instance()->BusyState() : -1;
        if (cameraAnswer < 0) return CPerix::Hard_StartCamera(instance, parent, path);
        return static_cast<std::uint32_t>(cameraAnswer);
    }
    std::uint32_t Hard_StartCameraScan(void* instance, HWND parent, const char* buffer, int* index) override {
        cameraCalls.push_back("scan:" + std::to_string(index ? *index : -1));
        busySeen = SharedData::Instance() ? SharedData::Instance()->BusyState() : -1;
        if (cameraAnswer < 0) return CPerix::Hard_StartCameraScan(instance, parent, buffer, index);
        if (cameraAnswer == 0) {
            std::strcpy(const_cast<char*>(buffer), scanText.c_str());
            if (index) *index = scanIndex;
        }
        return static_cast<std::uint32_t>(cameraAnswer);
    }
    int cameraAnswer = -1;
    std::string scanText;
    int scanIndex = 0;
    int busySeen = -1;  // the busy state during the last camera call
    std::vector<std::string> cameraCalls;

    std::uint32_t Font_GetGUIGapTop(std::uint8_t, std::uint8_t, GUICtlKind, std::uint16_t* gap) override {
        *gap = kGapTop;
        return 0;
    }
    std::uint32_t Font_GetRowSize(std::uint8_t pageMode, SIZE* size, std::uint8_t* rowGap) override {
        *size = CellOf(pageMode);
        if (rowGap) *rowGap = 0;
        return 0;
    }
    std::uint32_t Font_Tovik2Pixel(std::uint8_t pageMode, std::uint8_t column, std::uint8_t row, POINT* point,
                                   bool halfRow, bool) override {
        const perix::Size cell = CellOf(pageMode);
        point->x = column * cell.cx;
        point->y = halfRow ? row * cell.cy / 2 : row * cell.cy;
        return 0;
    }

    int fontRequests = 0;

    std::uint32_t Barcode_TrigglePress(std::uint32_t key, std::int32_t) override {
        triggers.push_back(key);
        return 0;
    }
    std::vector<std::uint32_t> triggers;  // keys of the trigger presses
    std::uint32_t Ime_SwitchIme(_FocusData* focus) override {
        imeSwitches.push_back(focus->inputAttr[2]);
        return 0;
    }
    std::vector<int> imeSwitches;  // the input-method mode of each switch

  private:
    std::map<int, HFONT> fonts_;
};

using ::MapConfig;

class FakePage : public ControlPage {
  public:
    std::uint8_t FontMode() const override { return fontMode; }
    std::uint32_t ForeColor() const override { return foreColor; }
    std::uint32_t BackColor() const override { return backColor; }
    void WidenUsedArea(int right, int bottom) override {
        usedRight = std::max(usedRight, right);
        usedBottom = std::max(usedBottom, bottom);
    }
    int VerticalScroll() const override { return scroll; }
    std::vector<CControl*> Controls() const override { return controls; }
    const ValueList* FindValueList(const std::string& listName) const override {
        for (const ValueList& list : lists)
            if (list.name == listName) return &list;
        return nullptr;
    }
    bool CompareKeys(const std::string& inputName, std::vector<const char*>* keys) const override {
        if (!hasCompare) return false;
        auto it = compareKeys.find(inputName);
        if (it != compareKeys.end())
            for (const std::string& key : it->second) keys->push_back(key.c_str());
        return true;
    }

    std::uint8_t fontMode = 1;
    std::uint32_t foreColor = 0x000000;
    std::uint32_t backColor = 0xFFFFFF;
    int usedRight = 0;
    int usedBottom = 0;
    int scroll = 0;
    std::vector<CControl*> controls;
    std::vector<ValueList> lists;  // never resized while controls point into it
    bool hasCompare = false;
    std::map<std::string, std::vector<std::string>> compareKeys;
};

// Shared data with the fake device, a main dialog whose UM_FILL_POOL handler refills the pools, a
// view that parents the controls, and the factory filled at start.
// Page hooks that log the requests and log events the controls make, each as one line.
class LoggedPageHooks : public PageHooks {
  public:
    explicit LoggedPageHooks(std::vector<std::string>* log) : log_(log) {}
    void RequestPage(const std::string& address) override { log_->push_back("request:" + address); }
    void LogEvent(const std::string& event, const std::string& text, const std::string& text2) override {
        log_->push_back("log:" + event + ":" + text + ":" + text2);
    }

  private:
    std::vector<std::string>* log_;
};

class ControlEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        config.values["_si"] = "TERM1";
        SharedData::Setup setup;
        setup.mainWindow = &mainDialog;
        setup.perix = &perix;
        setup.config = &config;
        setup.cacheFolder = dir.path().toStdString() + "/Cache";
        setup.addresses.hostAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
        setup.addresses.adapterAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
        setup.addresses.sleep = [](unsigned) {};
        ASSERT_EQ(SharedData::Create(setup), 0u);
        SetControlConfig(&config);
        platform::AttachMessageHandler(
            &mainDialog,
            [this](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
                if (msg != platform::UM_FILL_POOL || !answerFills) return 0;
                ++fillsAnswered;
                return static_cast<platform::LRESULT>(
                    ControlFactory::Fill(nullptr, static_cast<int>(w), static_cast<int>(l)));
            });
        view.resize(400, 300);
        RegisterControlKinds();
        ASSERT_EQ(ControlFactory::Fill(&view, 0, 0), 0u);
    }
    // The cache folder of tests that make the shared data again.
    std::string cacheFolder() const { return dir.path().toStdString() + "/Cache/"; }
    // The shared data made again on a device object of the test's own (one that counts or records),
    // with the cache folder made.
    void RecreateSharedData(CPerix* device) {
        SharedData::Destroy();
        SharedData::Setup setup;
        setup.mainWindow = &mainDialog;
        setup.perix = device;
        setup.config = &config;
        setup.cacheFolder = cacheFolder();
        setup.addresses.hostAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
        setup.addresses.adapterAddresses = setup.addresses.hostAddresses;
        setup.addresses.sleep = [](unsigned) {};
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cacheFolder())));
        ASSERT_EQ(SharedData::Create(setup), 0u);
    }
    void TearDown() override {
        platform::DetachMessageHandler(&mainDialog);
        ControlFactory::Destroy();
        SetControlConfig(nullptr);
        SharedData::Destroy();
    }

    QTemporaryDir dir;
    QObject mainDialog;
    QWidget view;
    FakePerix perix;
    MapConfig config;
    bool answerFills = true;
    int fillsAnswered = 0;
};

// Bounding box of the pixels in `image` that differ from `background`; null when there are none.
inline QRect InkBox(const QImage& image, QColor background) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QRgb bg = background.rgb() | 0xFF000000u;
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((line[x] | 0xFF000000u) == bg) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

inline QColor Pixel(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

}  // namespace controltest
