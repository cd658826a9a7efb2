// The status bar's drawing and layouts, checked by pixels of offscreen renders.

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "controls/infostatusbar.h"
#include "perix/perix.h"

namespace {

// A device library that sizes the bar as a terminal would.
class BarDevice : public CPerix {
  public:
    // Fills each out-parameter from the matching field and always reports success. With bar_ left
    // at 0, DeviceSizeAndColoursThenLayouts expects the default bar colour to remain.
    std::uint32_t Widget_CustomProgressBar(HFONT* font, std::uint32_t* width, std::uint32_t* height,
                                           std::uint32_t* back, std::uint32_t* bar) override {
        *font = HFONT();
        *width = width_;
        *height = height_;
        *back = back_;
        *bar = bar_;
        return 0;
    }
    std::uint32_t width_ = 0, height_ = 0, back_ = 0, bar_ = 0;
};

// Device colours are BGR, with red in the low byte. For example, 0x00FF00 gives qRgb(0, 0xFF, 0),
// and 0x0000FF gives pure red.
QRgb rgbOf(std::uint32_t bgr) {
    return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Columns holding a pixel that is neither background nor bar: the ink of the text.
std::pair<int, int> inkColumns(const QImage& image, QRgb back) {
    // The start values make an image with no ink return left greater than right, which
    // TextIsCentredOrLeftAligned guards with ASSERT_LT. Only the background colour is excluded, so
    // that test draws with 0 percent and no bar.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != back) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

class StatusBarTest : public ::testing::Test {
  protected:
    // Builds the bar on a 400×300 parent. The scroll hook logs each flag it is given, and the
    // left-aligned source reads leftAligned_ so that a test can flip it before a repaint.
    void SetUp() override {
        parent_.resize(400, 300);
        CreateStatusBar(&parent_);
        SetStatusBarScrollHook([this](bool enabled) { scrolling_.push_back(enabled); });
        SetStatusBarLeftAlignedSource([this] { return leftAligned_; });
    }
    // The hooks capture `this`, so they are cleared along with the bar.
    void TearDown() override {
        DestroyStatusBar();
        SetStatusBarScrollHook({});
        SetStatusBarLeftAlignedSource({});
    }
    // RGB32 makes pixel() return opaque values that compare equal to qRgb results.
    QImage Render() { return StatusBar()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget parent_;
    std::vector<bool> scrolling_;
    bool leftAligned_ = false;
};

}  // namespace

TEST_F(StatusBarTest, ProgressBarCoversItsPercentOfTheWidth) {
    struct Case {
        std::uint16_t percent;
        int lastBarColumn;  // -1: no bar at all
    };
    // The rendered bar is 320 wide. The last bar column fits floor(percent × 320 / 100) − 1,
    // clamped at column 319: 1% gives 3.2, so 3 columns, so column 2; 50% gives column 159; 150%
    // is clamped to 319; 0% draws nothing.
    const Case cases[] = {{0, -1}, {1, 2}, {50, 159}, {100, 319}, {150, 319}};
    for (const Case& c : cases) {
        SetStatusTextAndPercent(QString(), c.percent);
        const QImage image = Render();
        ASSERT_EQ(image.size(), QSize(320, 20));
        const QRgb bar = rgbOf(CInfoStatusBar::kDefaultBarColor);
        const QRgb back = rgbOf(CInfoStatusBar::kDefaultBackColor);
        // Checks the first column, the bar's last column, the first column after it, and the final
        // column, skipping any that fall outside the image.
        for (int x : {0, c.lastBarColumn, c.lastBarColumn + 1, 319}) {
            if (x < 0 || x > 319) continue;
            const bool inBar = x <= c.lastBarColumn;
            EXPECT_EQ(image.pixel(x, 2), back) << c.percent << "% x " << x;  // the top 3 rows stay clear
            EXPECT_EQ(image.pixel(x, 3), inBar ? bar : back) << c.percent << "% x " << x;
            EXPECT_EQ(image.pixel(x, 19), inBar ? bar : back) << c.percent << "% x " << x;
        }
    }
    EXPECT_FALSE(StatusBar()->isHidden());
    // The last flag the scroll hook received is false while the bar is shown; HideStatusBar later
    // sends true.
    EXPECT_FALSE(scrolling_.back());
}

TEST_F(StatusBarTest, TextIsCentredOrLeftAligned) {
    const QRgb back = rgbOf(CInfoStatusBar::kDefaultBackColor);
    SetStatusTextAndPercent(QStringLiteral("MMMM"), 0);
    auto [left, right] = inkColumns(Render(), back);
    ASSERT_LT(left, right);
    // The midpoint of the ink must fall within 4 pixels of 160, the centre of the 320-pixel
    // render.
    EXPECT_NEAR((left + right) / 2.0, 160, 4);
    leftAligned_ = true;
    StatusBar()->repaint();
    std::tie(left, right) = inkColumns(Render(), back);
    EXPECT_LT(left, 4);
}

TEST_F(StatusBarTest, DeviceSizeAndColoursThenLayouts) {
    BarDevice device;
    device.height_ = 30;
    device.back_ = 0x00FF00;
    ConfigureStatusBar(&device);
    // The height comes from the device, the width is the parent's full 400, and the top is 300 −
    // 30 = 270, which puts the bar at the bottom.
    EXPECT_EQ(StatusBar()->geometry(), QRect(0, 270, 400, 30));  // height 30 across the whole window
    EXPECT_EQ(StatusBar()->barColor, CInfoStatusBar::kDefaultBarColor);

    SetStatusText(QStringLiteral("Waiting print"));
    StatusMessageLayout();
    // Centred vertically: (300 − 30) / 2 = 135.
    EXPECT_EQ(StatusBar()->geometry(), QRect(0, 135, 400, 30));
    QImage image = Render();
    // The message layout draws a grey frame colour at (1,1), while the progress layout shows the
    // device's green background there.
    EXPECT_EQ(image.pixel(1, 1), qRgb(0x80, 0x80, 0x80));
    StatusProgressLayout();
    EXPECT_EQ(StatusBar()->geometry(), QRect(0, 270, 400, 30));
    image = Render();
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0xFF, 0));

    HideStatusBar();
    EXPECT_TRUE(StatusBar()->isHidden());
    EXPECT_TRUE(scrolling_.back());
    SetStatusPercent(20);  // shows again, with the text cleared by the hide
    EXPECT_FALSE(StatusBar()->isHidden());
    EXPECT_TRUE(StatusBar()->text.isEmpty());
}

TEST_F(StatusBarTest, TextOverTheBarStaysReadable) {
    // The default colours: black text, a dark blue bar. The text wholly over the bar, then off it:
    // its strongest ink pixel must stand well apart from what it is drawn on.
    const QRgb bar = rgbOf(CInfoStatusBar::kDefaultBarColor);
    const QRgb back = rgbOf(CInfoStatusBar::kDefaultBackColor);
    const std::pair<std::uint16_t, QRgb> cases[] = {{100, bar}, {0, back}};
    for (const auto& [percent, ground] : cases) {
        SetStatusTextAndPercent(QStringLiteral("MMMMMMMM"), percent);
        const QImage image = Render();
        int apart = 0;
        // Row 4 and below hold the text. Taking the largest grey-level difference from the ground
        // over the whole render, the pass needs at least 120 on the 0–255 scale.
        for (int y = 4; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                apart = std::max(apart, std::abs(qGray(image.pixel(x, y)) - qGray(ground)));
        EXPECT_GE(apart, 120) << percent << "%";
    }
}
