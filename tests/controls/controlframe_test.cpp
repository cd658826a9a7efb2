// Frames: sizes of blocks and lines, and the pixels of each fill style.

#include "controls/controlframe.h"

#include "controltestsupport.h"

namespace {

using controltest::ControlEnvironment;
using controltest::InkBox;
using controltest::Pixel;

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

class FrameTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Qt::green);
        view.setPalette(palette);
        // Without auto-fill the green window colour is not painted, and the empty-style check at
        // the end needs green to show through.
        view.setAutoFillBackground(true);
        view.show();
    }
    void TearDown() override {
        // Each frame made by `frame()` is handed back here, so controls never outlive their test.
        for (CControl* c : taken) ControlFactory::Release(c);
        ControlEnvironment::TearDown();
    }
    CControlFrame* frame(std::uint8_t style, std::uint8_t border, std::uint16_t cells, std::uint16_t rows) {
        auto* f = static_cast<CControlFrame*>(ControlFactory::Acquire(kKindFrame, 0));
        taken.push_back(f);
        f->fillStyle = style;
        f->borderWidth = border;
        f->record.widthCells = cells;
        f->record.heightRows = rows;
        f->record.foreColor = kRed;
        f->record.backColor = kWhite;
        // `Create` runs after the style, border, cell counts and colours are set, because the size
        // checks read the size that results from these fields.
        f->Create(1, 0, 0);
        return f;
    }
    std::vector<CControl*> taken;
};

TEST_F(FrameTest, SizesOfBlocksAndLines) {
    struct Case {
        std::uint8_t border;
        std::uint16_t cells, rows;
        QSize size;
    };
    // The expected sizes follow from the cells: 4 cells × 8 = 32 wide and 2 rows × 16 = 32 high. A
    // zero count gives a line as thick as the border, and a zero border gives one pixel, so 0
    // cells and 0 rows give 1 x 1.
    const Case cases[] = {
        {0, 4, 2, {32, 32}},                      // mode 1 cells are 8 x 16
        {3, 4, 0, {32, 3}},                       // a horizontal line as thick as the border
        {0, 4, 0, {32, 1}},  {5, 0, 2, {5, 32}},  // a vertical line
        {0, 0, 0, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame(1, c.border, c.cells, c.rows)->size(), c.size)
            << int(c.border) << " " << c.cells << " " << c.rows;
}

TEST_F(FrameTest, SolidBlockInTheForeColour) {
    const QImage image = frame(CControlFrame::kSolid, 2, 4, 2)->grab().toImage();
    EXPECT_TRUE(InkBox(image, Qt::red).isNull());
}

TEST_F(FrameTest, BorderedBoxOfTheBorderWidth) {
    for (std::uint8_t border : {0, 1, 3}) {
        // A border of 0 is still drawn one pixel wide, so e is 1 for borders 0 and 1 and 3 for
        // border 3.
        const int e = border ? border : 1;
        const QImage image = frame(CControlFrame::kBordered, border, 4, 2)->grab().toImage();
        const int w = image.width();
        const int h = image.height();
        // Every side is e pixels of fore colour, inside is the back colour.
        for (int i = 0; i < e; ++i) {
            EXPECT_EQ(Pixel(image, w / 2, i), QColor(Qt::red)) << int(border);
            EXPECT_EQ(Pixel(image, w / 2, h - 1 - i), QColor(Qt::red)) << int(border);
            EXPECT_EQ(Pixel(image, i, h / 2), QColor(Qt::red)) << int(border);
            EXPECT_EQ(Pixel(image, w - 1 - i, h / 2), QColor(Qt::red)) << int(border);
        }
        // For border 3 the expected rectangle runs from (3,3) to (w-4,h-4): the area inside the
        // red band.
        EXPECT_EQ(InkBox(image, Qt::red), QRect(QPoint(e, e), QPoint(w - 1 - e, h - 1 - e))) << int(border);
        EXPECT_EQ(Pixel(image, w / 2, h / 2), QColor(Qt::white));
    }
}

TEST_F(FrameTest, ExchangedColoursAndOtherStyles) {
    CControlFrame* swapped = frame(CControlFrame::kSolid, 0, 2, 1);
    // The flag is set after `Create`, and `grab()` repaints, so the swap is expected to take
    // effect when the frame is painted.
    swapped->record.flags = ControlProps::kFlagSwapColours;
    EXPECT_TRUE(InkBox(swapped->grab().toImage(), Qt::white).isNull());

    // Any other style paints nothing: the view shows through.
    swapped->hide();
    CControlFrame* empty = frame(0, 2, 2, 1);
    // The view is grabbed over the frame's rectangle, so green is expected there if the frame
    // draws nothing.
    const QImage image = view.grab(empty->geometry()).toImage();
    EXPECT_TRUE(InkBox(image, Qt::green).isNull());
}

}  // namespace
