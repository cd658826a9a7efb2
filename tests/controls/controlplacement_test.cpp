// Where the base Create puts a window: cells to pixels, offsets in tenths of a cell, state and the
// page's used area, and the stacking of frames and images below the rest.

#include <QApplication>

#include "controls/controlframe.h"
#include "controls/controlimg.h"
#include "controls/controltext.h"
#include "controltestsupport.h"

namespace {

using controltest::ControlEnvironment;
using controltest::FakePage;
using controltest::FakePerix;

class PlacementTest : public ControlEnvironment {
  protected:
    // A frame two cells wide and one row high: its size never depends on a font.
    CControlFrame* frame() {
        auto* f = static_cast<CControlFrame*>(ControlFactory::Acquire(kKindFrame, 0));
        f->record.widthCells = 2;
        f->record.heightRows = 1;
        f->fillStyle = CControlFrame::kSolid;
        taken.push_back(f);
        return f;
    }
    void TearDown() override {
        for (CControl* c : taken) ControlFactory::Release(c);
        ControlEnvironment::TearDown();
    }
    std::vector<CControl*> taken;
    FakePage page;
};

struct PlacementCase {
    std::uint8_t mode;
    bool halfRow;
    std::uint8_t col, row, xOffset, yOffset;
    int x, y;
};

TEST_F(PlacementTest, CellsAndOffsetsToPixels) {
    // Cells: mode 1 is 8 x 16, mode 2 10 x 20, mode 5 12 x 24.
    const PlacementCase cases[] = {
        {1, false, 3, 2, 0, 0, 24, 32},
        {1, true, 3, 2, 0, 0, 24, 16},  // half rows
        {2, false, 3, 2, 0, 0, 30, 40},
        {5, false, 3, 2, 0, 0, 36, 48},
        {1, false, 3, 2, 9, 0, 24 + 7, 32},  // 9 tenths of 8 pixels, rounded down
        {1, false, 3, 2, 10, 10, 24, 32},    // 10 is no shift
        {1, false, 3, 2, 127, 127, 24, 32},
        {1, false, 3, 2, 128, 128, 24, 32},    // 128 - 128 = 0
        {1, false, 3, 2, 255, 255, 24, 32},    // -127 is out of range
        {1, false, 3, 2, 133, 0, 24 - 4, 32},  // 5 tenths to the left
        {2, false, 3, 2, 133, 9, 30 - 5, 40 + 18},
        {5, false, 3, 2, 137, 129, 36 - 10, 48 - 2},
        {2, true, 0, 5, 1, 137, 1, 50 - 18},
    };
    for (const PlacementCase& c : cases) {
        config.values["HalfRowMode"] = c.halfRow ? "1" : "0";
        CControlFrame* f = frame();
        f->record.col = c.col;
        f->record.row = c.row;
        f->record.xOffset = c.xOffset;
        f->record.yOffset = c.yOffset;
        f->Attach(&page);
        page.fontMode = c.mode;
        f->Create(c.mode, 0, 0xFFFFFF);
        const perix::Size cell = FakePerix::CellOf(c.mode);
        const std::string what = "mode " + std::to_string(c.mode) + " offsets " + std::to_string(c.xOffset) +
                                 "/" + std::to_string(c.yOffset);
        EXPECT_EQ(f->geometry(), QRect(c.x, c.y, 2 * cell.cx, cell.cy)) << what;
    }
}

TEST_F(PlacementTest, HalfRowModeIsTheDefault) {
    CControlFrame* f = frame();
    f->record.row = 4;
    f->Create(1, 0, 0);
    EXPECT_EQ(f->y(), 32);
}

TEST_F(PlacementTest, StateAndUsedArea) {
    config.values["HalfRowMode"] = "0";
    CControlFrame* shown = frame();
    shown->record.col = 10;
    shown->record.row = 3;
    CControlFrame* hidden = frame();
    hidden->record.col = 30;
    hidden->record.row = 10;
    hidden->record.hidden = 1;
    CControlFrame* disabled = frame();
    disabled->record.disabled = 1;
    for (CControlFrame* f : {shown, hidden, disabled}) {
        f->Attach(&page);
        f->Create(1, 0, 0xFFFFFF);
    }
    view.show();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isEnabled());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(disabled->isEnabled());
    // The hidden frame lies further right and down but does not count.
    EXPECT_EQ(page.usedRight, 10 * 8 + 16);
    EXPECT_EQ(page.usedBottom, 3 * 16 + 16);
}

TEST_F(PlacementTest, ColoursTakeThePageDefaultsWhereUnset) {
    CControlFrame* f = frame();
    f->record.foreColor = kColourUnset;
    f->record.backColor = 0x0000FF;
    f->Create(1, 0x00FF00, 0xFF0000);
    EXPECT_EQ(f->record.foreColor, 0x00FF00u);
    EXPECT_EQ(f->record.backColor, 0x0000FFu);
    // The exchange of flag 2 is made when painting, so creating twice keeps the same colours.
    f->record.flags = ControlProps::kFlagSwapColours;
    f->Create(1, 0, 0);
    f->Create(1, 0, 0);
    EXPECT_EQ(f->PaintFore(), 0x0000FFu);
    EXPECT_EQ(f->PaintBack(), 0x00FF00u);
}

TEST_F(PlacementTest, FontComesFromTheDeviceLibrary) {
    auto* text = static_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
    taken.push_back(text);
    text->record.fontSize = 6;
    text->SetText("x");
    text->Create(1, 0, 0xFFFFFF);
    ASSERT_TRUE(text->record.font);
    EXPECT_EQ(text->font().pixelSize(), 16);

    // Without a font the control is still placed, in the window's default font.
    text->record.fontSize = FakePerix::kFailingFontIndex;
    text->Create(1, 0, 0xFFFFFF);
    EXPECT_FALSE(text->record.font);
    EXPECT_GT(text->CControl::width, 0);
}

TEST_F(PlacementTest, ControlWithoutSizeIsNeverPlaced) {
    auto* text = static_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
    taken.push_back(text);
    text->record.col = 5;
    text->Attach(&page);
    text->Create(1, 0, 0xFFFFFF);  // no text: width 0
    view.show();
    EXPECT_EQ(text->CControl::width, 0);
    EXPECT_FALSE(text->isVisible());
    EXPECT_EQ(text->pos(), QPoint(0, 0));
    EXPECT_EQ(page.usedRight, 0);
}

TEST_F(PlacementTest, FramesAndImagesBelowTheRestInRecordOrder) {
    auto* first = static_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
    auto* image = static_cast<CControlImg*>(ControlFactory::Acquire(kKindImage, 0));
    auto* second = static_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
    taken.insert(taken.end(), {first, image, second});
    CControlFrame* block = frame();
    for (CControlText* t : {first, second}) t->SetText("text");
    // The page creates frames first, then the rest in record order.
    block->Create(1, 0, 0xFFFFFF);
    first->Create(1, 0, 0xFFFFFF);
    image->Create(1, 0, 0xFFFFFF);
    second->Create(1, 0, 0xFFFFFF);

    QList<QWidget*> order;  // bottom to top
    for (QObject* child : view.children())
        if (auto* w = qobject_cast<QWidget*>(child); w == block || w == first || w == second) order.append(w);
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0], block);
    EXPECT_EQ(order[1], first);
    EXPECT_EQ(order[2], second);
}

TEST_F(PlacementTest, KindsWithoutDrawingStayHidden) {
    view.show();
    // A radio without a caption has no width either.
    for (int kind : {kKindImage, kKindGrid, kKindRadio}) {
        CControl* control = ControlFactory::Acquire(kind, 0);
        taken.push_back(control);
        control->props->widthCells = 4;
        control->props->heightRows = 1;
        control->Attach(&page);
        control->Create(1, 0, 0xFFFFFF);
        EXPECT_FALSE(control->GetHwnd()->isVisible()) << kind;
    }
    EXPECT_EQ(page.usedRight, 0);
    // An input is drawn: placed and shown with the size of its cells.
    CControl* input = ControlFactory::Acquire(kKindInput, 0);
    input->props->widthCells = 4;
    input->Attach(&page);
    input->Create(1, 0, 0xFFFFFF);
    EXPECT_TRUE(input->GetHwnd()->isVisible());
    EXPECT_GT(input->width, 4 * FakePerix::CellOf(1).cx);
    ControlFactory::Release(input);
}

TEST_F(PlacementTest, RelayoutUsesTheCurrentPage) {
    CControlFrame* f = frame();
    f->record.col = 2;
    f->Relayout();  // no current page: nothing happens
    EXPECT_EQ(f->CControl::width, 0);
    page.fontMode = 2;
    ControlPage::SetCurrent(&page);
    f->Relayout();
    ControlPage::SetCurrent(nullptr);
    EXPECT_EQ(f->geometry(), QRect(20, 0, 20, 20));
}

}  // namespace
