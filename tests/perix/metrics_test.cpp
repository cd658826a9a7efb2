// The PC device's metric tables and lookups, built over fonts with fixed metrics.

#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "fixedmaker.h"
#include "perix/pc/cperix_pc.h"

namespace {

using perixtest::FixedMaker;

// The font indexes sampled in each table row; every TableCase cells array follows this order.
constexpr int kFontIndexes[] = {1, 2, 10, 11, 12, 21, 22, 30, 60};

struct Cell {
    int width;
    int height;
};

struct TableCase {
    int set;       // 1 standard, 2 compact
    int pageMode;  // 5 stands for 5..8, which share the default height
    // cells[0], for font index 1, is also the expected row size in
    // TablesOfBothSetsInEveryGuiAndPageMode.
    Cell cells[std::size(kFontIndexes)];
};

// Worked out by hand from the sizing rules with the fixed metrics (see fixedmaker.h).
const TableCase kTables[] = {
    {1, 1, {{17, 34}, {26, 53}, {90, 189}, {35, 36}, {53, 55}, {18, 70}, {27, 106}, {95, 378}, {95, 378}}},
    {1, 2, {{13, 26}, {20, 41}, {68, 145}, {27, 28}, {41, 43}, {14, 54}, {21, 82}, {73, 290}, {73, 290}}},
    {1, 3, {{11, 22}, {17, 35}, {57, 123}, {23, 24}, {35, 37}, {12, 46}, {18, 70}, {62, 246}, {62, 246}}},
    {1, 4, {{9, 18}, {14, 29}, {46, 101}, {19, 20}, {29, 31}, {10, 38}, {15, 58}, {51, 202}, {51, 202}}},
    {1, 5, {{11, 22}, {17, 35}, {57, 123}, {23, 24}, {35, 37}, {12, 46}, {18, 70}, {62, 246}, {62, 246}}},
    {2, 1, {{17, 34}, {22, 44}, {54, 108}, {26, 36}, {35, 46}, {18, 53}, {23, 72}, {57, 208}, {57, 208}}},
    {2, 2, {{13, 26}, {17, 34}, {41, 82}, {20, 28}, {27, 36}, {14, 41}, {18, 56}, {44, 160}, {44, 160}}},
    {2, 3, {{11, 22}, {14, 29}, {30, 69}, {17, 24}, {23, 31}, {12, 35}, {15, 48}, {37, 136}, {37, 136}}},
    {2, 4, {{9, 18}, {12, 24}, {28, 56}, {14, 20}, {19, 26}, {10, 29}, {13, 40}, {31, 112}, {31, 112}}},
    {2, 5, {{11, 22}, {14, 29}, {30, 69}, {17, 24}, {23, 31}, {12, 35}, {15, 48}, {37, 136}, {37, 136}}},
};

// Fixture that builds fonts through FixedMaker for a real QWidget with the Japanese language, so
// every size comes from fixed metrics and not from installed fonts. Font_Init must succeed before
// any lookup, because a device without fonts ends the process, as
// PreconditionViolationsEndTheProcess shows.
class Metrics : public ::testing::Test {
  protected:
    void SetUp() override {
        // The maker is installed before Font_Init so every font built there comes from FixedMaker.
        device_.SetFontMaker(maker_);
        device_.SetLanguage(perix::Language::Japanese);
        ASSERT_EQ(device_.Font_Init(&window_), 0u);
    }

    // Reads only the height and width outputs of Font_GetGUIParam for text controls; the padding
    // and space outputs receive null.
    Cell CellOf(int pageMode, int fontIndex) {
        std::uint16_t width = 0, height = 0;
        EXPECT_EQ(device_.Font_GetGUIParam(static_cast<std::uint8_t>(pageMode),
                                           static_cast<std::uint8_t>(fontIndex), GUI_TEXT, nullptr, nullptr,
                                           nullptr, &height, &width),
                  0u);
        return {width, height};
    }
    perix::Size RowSize(int pageMode) {
        perix::Size size;
        // Starts at 99 so the check proves Font_GetRowSize writes a gap of 0.
        std::uint8_t gap = 99;
        EXPECT_EQ(device_.Font_GetRowSize(static_cast<std::uint8_t>(pageMode), &size, &gap), 0u);
        EXPECT_EQ(gap, 0);
        return size;
    }
    _guiRect Padding(int pageMode, int fontIndex, GUICtlKind kind) {
        // Every field starts at -1, so a field the call never wrote shows up as -1. The return
        // code is ignored here.
        _guiRect r{-1, -1, -1, -1};
        device_.Font_GetGUIParam(static_cast<std::uint8_t>(pageMode), static_cast<std::uint8_t>(fontIndex),
                                 kind, &r, nullptr, nullptr, nullptr, nullptr);
        return r;
    }
    HFONT FontOf(int pageMode, int fontIndex, GUICtlKind kind = GUI_TEXT) {
        HFONT font;
        EXPECT_EQ(device_.Font_GetFont(static_cast<std::uint8_t>(pageMode),
                                       static_cast<std::uint8_t>(fontIndex), &font, kind),
                  0u);
        return font;
    }
    // Converts a column and row to pixels using the row-size cell, and FontPixel does the same
    // with one font's cell. As CellsToPixels shows, halfRow steps rows by half a cell and
    // useOrigin adds the origin set by Font_SetCordinateOrgin.
    perix::Point Pixel(int pageMode, int column, int row, bool halfRow = false, bool useOrigin = false) {
        perix::Point point{-1, -1};
        EXPECT_EQ(
            device_.Font_Tovik2Pixel(static_cast<std::uint8_t>(pageMode), static_cast<std::uint8_t>(column),
                                     static_cast<std::uint8_t>(row), &point, halfRow, useOrigin),
            0u);
        return point;
    }
    perix::Point FontPixel(int pageMode, int fontIndex, int column, int row, bool halfRow = false,
                           bool useOrigin = false) {
        perix::Point point{-1, -1};
        EXPECT_EQ(
            device_.Font_Tovik2Pixel(static_cast<std::uint8_t>(pageMode),
                                     static_cast<std::uint8_t>(fontIndex), static_cast<std::uint8_t>(column),
                                     static_cast<std::uint8_t>(row), &point, halfRow, useOrigin),
            0u);
        return point;
    }

    QWidget window_;
    // Shared with the device, so a test can make the maker fail partway through building fonts.
    std::shared_ptr<FixedMaker> maker_ = std::make_shared<FixedMaker>();
    CPerix_PC device_;
};

// Each row's sizes must hold in GUI modes 1 to 4, and the row size must equal the cell of font
// index 1.
TEST_F(Metrics, TablesOfBothSetsInEveryGuiAndPageMode) {
    for (const TableCase& t : kTables) {
        device_.Font_SizeRenew(t.set, &window_);
        // A row with pageMode 5 is checked for page modes 5 through 8.
        const int lastPage = t.pageMode == 5 ? 8 : t.pageMode;
        for (int gui = 1; gui <= 4; ++gui) {
            device_.Font_SetGUIMode(static_cast<GUIMode>(gui));
            for (int p = t.pageMode; p <= lastPage; ++p) {
                const std::string where = "set " + std::to_string(t.set) + " gui " + std::to_string(gui) +
                                          " page " + std::to_string(p);
                const perix::Size row = RowSize(p);
                EXPECT_EQ(row.cx, t.cells[0].width) << where;
                EXPECT_EQ(row.cy, t.cells[0].height) << where;
                for (std::size_t i = 0; i < std::size(kFontIndexes); ++i) {
                    const Cell cell = CellOf(p, kFontIndexes[i]);
                    EXPECT_EQ(cell.width, t.cells[i].width) << where << " font " << kFontIndexes[i];
                    EXPECT_EQ(cell.height, t.cells[i].height) << where << " font " << kFontIndexes[i];
                }
            }
        }
    }
}

struct PaddingCase {
    int set;
    int gui;
    int pageMode;
    int fontIndex;
    GUICtlKind kind;
    _guiRect expected;
};

TEST_F(Metrics, PaddingsFollowTheTemplateOfEachPageMode) {
    const PaddingCase cases[] = {
        {1, 1, 1, 1, GUI_BUTTON, {0, 0, 0, 0}},  // GUI mode 1: no button padding
        {1, 2, 1, 1, GUI_BUTTON, {8, 8, 0, 0}},
        {1, 3, 1, 1, GUI_BUTTON, {8, 8, 0, 0}},  // modes 3 and 4 copy mode 2
        {1, 2, 2, 5, GUI_BUTTON, {7, 7, 0, 0}},
        {1, 4, 4, 60, GUI_BUTTON, {5, 5, 0, 0}},
        {1, 2, 6, 1, GUI_BUTTON, {0, 0, 0, 0}},  // page modes 5..8 have no paddings
        {1, 2, 1, 1, GUI_INPUT, {0, 0, -2, 0}},
        {1, 1, 1, 1, GUI_INPUT, {0, 0, 0, 0}},
        {1, 1, 1, 1, GUI_TEXT, {0, 0, 0, 0}},
        {1, 2, 1, 1, GUI_SELECT, {0, 0, 0, 0}},
        {1, 1, 1, 1, GUI_RADIO, {30, 0, 0, 0}},   // at least 30
        {1, 1, 1, 10, GUI_RADIO, {90, 0, 0, 0}},  // else the font's width
        {1, 2, 4, 30, GUI_CHECKBOX, {51, 0, 0, 0}},
        {1, 1, 5, 30, GUI_CHECKBOX, {0, 0, 0, 0}},
        {1, 1, 1, 1, GUI_COMBOBOX, {0, 24, 0, 0}},
        {1, 2, 3, 22, GUI_COMBOBOX, {0, 24, 0, 0}},
        {2, 2, 1, 10, GUI_RADIO, {90, 0, 0, 0}},  // compact fonts 2..60 keep the standard paddings
        {2, 2, 1, 1, GUI_RADIO, {30, 0, 0, 0}},
        {2, 1, 1, 1, GUI_BUTTON, {0, 0, 0, 0}},
        {2, 2, 1, 1, GUI_BUTTON, {8, 8, 0, 0}},
    };
    // The set and GUI mode are applied before every case, because cases differ in both.
    for (const PaddingCase& c : cases) {
        device_.Font_SizeRenew(c.set, &window_);
        device_.Font_SetGUIMode(static_cast<GUIMode>(c.gui));
        const _guiRect r = Padding(c.pageMode, c.fontIndex, c.kind);
        const std::string where = "set " + std::to_string(c.set) + " gui " + std::to_string(c.gui) +
                                  " page " + std::to_string(c.pageMode) + " font " +
                                  std::to_string(c.fontIndex) + " kind " + std::to_string(c.kind);
        EXPECT_EQ(r.left, c.expected.left) << where;
        EXPECT_EQ(r.right, c.expected.right) << where;
        EXPECT_EQ(r.top, c.expected.top) << where;
        EXPECT_EQ(r.bottom, c.expected.bottom) << where;
    }
}

TEST_F(Metrics, GuiParamDerivesSpacesFromThePaddings) {
    std::uint16_t h = 0, v = 0, height = 0, width = 0;
    ASSERT_EQ(device_.Font_GetGUIParam(1, 2, GUI_BUTTON, nullptr, &h, &v, &height, &width), 0u);
    EXPECT_EQ(h, 16);  // 8 + 8
    EXPECT_EQ(v, 0);   // row height 34 - font 1 height 34
    EXPECT_EQ(height, 53);
    EXPECT_EQ(width, 26);
    // Page mode 1, font 1 input: no horizontal space, and the negative top padding adds to the
    // vertical space.
    ASSERT_EQ(device_.Font_GetGUIParam(1, 1, GUI_INPUT, nullptr, &h, &v, nullptr, nullptr), 0u);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 2);  // the input's top padding of -2 gives two pixels back
    std::uint16_t gap = 7;
    // For an input with font 30 in page mode 1, the top gap is 0, overwriting the starting 7.
    ASSERT_EQ(device_.Font_GetGUIGapTop(1, 30, GUI_INPUT, &gap), 0u);
    EXPECT_EQ(gap, 0);
}

// Page modes 0, 9 and 255 and font indexes 0, 61 and 255 all read as page mode 1, font 1, giving
// the same handle and a height of 34.
TEST_F(Metrics, OutOfRangePageModesAndFontIndexesReadAsOne) {
    const HFONT first = FontOf(1, 1);
    ASSERT_TRUE(first);
    for (int pageMode : {0, 9, 255}) {
        for (int fontIndex : {0, 61, 255}) {
            EXPECT_EQ(FontOf(pageMode, fontIndex), first) << pageMode << "/" << fontIndex;
            EXPECT_EQ(CellOf(pageMode, fontIndex).height, 34);
        }
    }
    // Font 2 gives a different handle, so the fallback is a mapping to font 1 and not one font
    // returned for everything.
    EXPECT_NE(FontOf(1, 2), first);
    EXPECT_EQ(RowSize(9).cy, 34);
}

// Page mode 3 index 7 with the first taskbar kind and page mode 1 index 1 with the second give one
// handle, 18 high with width 0. Selecting another set does not change it.
TEST_F(Metrics, FontOnlyKindsAnswerTheirOwnFonts) {
    const HFONT taskbar = FontOf(3, 7, GUI_TASKBAR_FONT1);
    ASSERT_TRUE(taskbar);
    EXPECT_EQ(taskbar, FontOf(1, 1, GUI_TASKBAR_FONT2));
    EXPECT_EQ(taskbar->logFont().height, 18);
    EXPECT_EQ(taskbar->logFont().width, 0);
    EXPECT_EQ(std::u16string(taskbar->logFont().faceName), u"ＭＳ ゴシック");

    // The SIP font is the text font of page mode 1, font 1 in whichever set was selected last.
    EXPECT_EQ(FontOf(4, 9, GUI_SIP_FONT), FontOf(1, 1));
    device_.Font_SizeRenew(2, &window_);
    const HFONT compactFirst = FontOf(1, 1);
    EXPECT_EQ(FontOf(1, 1, GUI_SIP_FONT), compactFirst);  // the set last selected
    EXPECT_EQ(FontOf(1, 1, GUI_TASKBAR_FONT1), taskbar);
}

// Cells count from 1: column 3, row 2 in page mode 1 gives x = (3-1)*17 = 34 and y = (2-1)*34 =
// 34. With half rows, row 4 gives (4-1)*17 = 51. Font 2's half row is 53/2, giving 26.
TEST_F(Metrics, CellsToPixels) {
    EXPECT_EQ(Pixel(1, 1, 1).x, 0);
    EXPECT_EQ(Pixel(1, 1, 1).y, 0);
    EXPECT_EQ(Pixel(1, 3, 2).x, 34);  // two cells of 17
    EXPECT_EQ(Pixel(1, 3, 2).y, 34);
    EXPECT_EQ(Pixel(1, 1, 3, true).y, 34);  // half rows: row 3 is one full row below row 1
    EXPECT_EQ(Pixel(1, 1, 4, true).y, 51);
    EXPECT_EQ(FontPixel(1, 2, 3, 2).x, 52);  // cells of font 2: 26 x 53
    EXPECT_EQ(FontPixel(1, 2, 3, 2).y, 53);
    EXPECT_EQ(FontPixel(1, 2, 1, 2, true).y, 26);
    // Column 0 lies one cell left of the origin: (0-1)*17 = -17.
    EXPECT_EQ(Pixel(1, 0, 1).x, -17);

    // Origin (5, 7) counts only with useOrigin, so column 2, row 2 gives 17+5 = 22 and 34+7 = 41,
    // and 17 without it.
    ASSERT_EQ(device_.Font_SetCordinateOrgin(perix::Point{5, 7}, ORIGIN_CLIENT_TOP_LEFT), 0u);
    EXPECT_EQ(Pixel(1, 2, 2, false, true).x, 22);
    EXPECT_EQ(Pixel(1, 2, 2, false, true).y, 41);
    EXPECT_EQ(Pixel(1, 2, 2, false, false).x, 17);
    // With font 2 cells, column 2 gives 26+5 = 31.
    EXPECT_EQ(FontPixel(1, 2, 2, 1, false, true).x, 31);
}

// With a null window, font 1 of page mode 1 reports width 0 and height 32 instead of the 17 by 34
// measured with a window.
TEST_F(Metrics, WithoutAWindowTheRequestedSizesStand) {
    CPerix_PC device;
    device.SetFontMaker(std::make_shared<FixedMaker>());
    ASSERT_EQ(device.Font_Init(nullptr), 0u);
    std::uint16_t width = 9, height = 9;
    device.Font_GetGUIParam(1, 1, GUI_TEXT, nullptr, nullptr, nullptr, &height, &width);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 32);
}

// Mode values 1 and 0x101 give GUI mode 1's button padding of 0, while 0, 5 and 0x100 give 8 like
// modes 2 to 4.
TEST_F(Metrics, GuiModeSelection) {
    struct {
        std::uint32_t mode;
        std::int16_t buttonPadding;  // 0 in GUI mode 1, 8 in the others (page mode 1)
    } cases[] = {{0, 8}, {1, 0}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {0x101, 0}, {0x100, 8}};
    for (const auto& c : cases) {
        device_.Font_SetGUIMode(static_cast<GUIMode>(c.mode));
        EXPECT_EQ(Padding(1, 1, GUI_BUTTON).left, c.buttonPadding) << c.mode;
    }
}

// In the enlarged mode, fonts 1 to 4 of page modes 1 to 3 are rebuilt from one base cell: font 2
// doubles the width, font 3 the height, and font 4 both. For example, page mode 1's base of 15 by
// 25 gives font 4 a cell of 30 by 50. GUI mode 1 restores the measured fonts and sizes.
TEST_F(Metrics, EnlargedModeSwapsFontsOneToFourAndModeOneRestoresThem) {
    const HFONT measured = FontOf(1, 1);
    device_.Font_SetGUIMode(GUIMODE_1);
    const HFONT gui1Fourth = FontOf(2, 4);
    ASSERT_EQ(device_.Font_SetGUIMode(GUIMODE_ENLARGED), 0u);

    struct {
        int pageMode, w, h;
    } bases[] = {{1, 15, 25}, {2, 10, 20}, {3, 8, 15}};
    for (const auto& b : bases) {
        EXPECT_EQ(RowSize(b.pageMode).cx, b.w);
        EXPECT_EQ(RowSize(b.pageMode).cy, b.h);
        const Cell expected[] = {{b.w, b.h}, {2 * b.w, b.h}, {b.w, 2 * b.h}, {2 * b.w, 2 * b.h}};
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(CellOf(b.pageMode, k).width, expected[k - 1].width) << b.pageMode << "/" << k;
            EXPECT_EQ(CellOf(b.pageMode, k).height, expected[k - 1].height) << b.pageMode << "/" << k;
            const HFONT font = FontOf(b.pageMode, k);
            EXPECT_EQ(font->logFont().width, expected[k - 1].width);
            EXPECT_EQ(std::u16string(font->logFont().faceName), u"ＭＳ ゴシック");
        }
    }
    EXPECT_NE(FontOf(1, 1), measured);
    EXPECT_EQ(CellOf(1, 5).width, 50);  // font 5 keeps its measured size
    EXPECT_EQ(RowSize(4).cx, 9);        // page mode 4 is not enlarged

    device_.Font_SetGUIMode(GUIMODE_2);
    EXPECT_EQ(FontOf(1, 1), measured);  // GUI mode 2 never had the enlarged fonts

    device_.Font_SetGUIMode(GUIMODE_1);
    EXPECT_EQ(FontOf(1, 1), measured);
    EXPECT_EQ(FontOf(2, 4), gui1Fourth);
    EXPECT_EQ(RowSize(1).cx, 17);
    EXPECT_EQ(CellOf(1, 2).width, 26);
}

// A device with the Other language gives the text font one face in the measured set and another
// face once the enlarged mode is on.
TEST_F(Metrics, EnlargedFacesFollowTheLanguage) {
    CPerix_PC device;
    device.SetFontMaker(std::make_shared<FixedMaker>());
    device.SetLanguage(perix::Language::Other);
    ASSERT_EQ(device.Font_Init(&window_), 0u);
    HFONT font;
    device.Font_GetFont(1, 1, &font, GUI_TEXT);
    EXPECT_EQ(std::u16string(font->logFont().faceName), u"Tahoma");
    device.Font_SetGUIMode(GUIMODE_ENLARGED);
    device.Font_GetFont(1, 1, &font, GUI_TEXT);
    EXPECT_EQ(std::u16string(font->logFont().faceName), u"黑体");
}

// FailAfter makes font creation fail partway through enlarging. Font_SetGUIMode still answers 0,
// yet GUI mode 1 and its fonts, sizes and paddings stay as they were.
TEST_F(Metrics, EnlargingStopsCleanlyWhenAFontCannotBeMade) {
    const HFONT measured = FontOf(1, 1);
    maker_->FailAfter(5);
    ASSERT_EQ(device_.Font_SetGUIMode(GUIMODE_ENLARGED), 0u);
    EXPECT_EQ(FontOf(1, 1), measured);  // GUI mode 1, records untouched
    EXPECT_EQ(RowSize(1).cx, 17);
    EXPECT_EQ(Padding(1, 1, GUI_BUTTON).left, 0);
}

// Selector 2 picks the compact set and resets GUI mode to 2 and the origin to (0, 0) of kind 0.
// The other selectors tried (1, 0, 3 and -2) all pick the standard set, where font 2 is 26 wide.
TEST_F(Metrics, SizeRenewSelectsASetAndResetsModeAndOrigin) {
    device_.Font_SetGUIMode(GUIMODE_1);
    device_.Font_SetCordinateOrgin(perix::Point{3, 3}, ORIGIN_KIND_2);
    ASSERT_EQ(device_.Font_SizeRenew(2, &window_), 0u);
    EXPECT_EQ(Padding(1, 1, GUI_BUTTON).left, 8);  // GUI mode 2
    EXPECT_EQ(CellOf(1, 2).width, 22);             // compact
    EXPECT_EQ(Pixel(1, 2, 2, false, true).x, 17);  // origin (0, 0), kind 0 again
    for (int selector : {1, 0, 3, -2}) {
        device_.Font_SizeRenew(selector, &window_);
        EXPECT_EQ(CellOf(1, 2).width, 26) << selector;
    }
}

// The control size mode starts at 1 and Control_Size_Mode stores the new value.
TEST_F(Metrics, ControlSizeModeIsStored) {
    EXPECT_EQ(device_.Get_Control_Size_Mode(), 1);
    EXPECT_EQ(device_.Control_Size_Mode(3, nullptr), 0u);
    EXPECT_EQ(device_.Get_Control_Size_Mode(), 3);
}

// Misuse is a programming error: reported, and the process ends.
TEST_F(Metrics, PreconditionViolationsEndTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Regular expression for the assertion report each death must print.
    const char* kReport = "ASSERT in file '.*' at line [0-9]+";
    // Control kinds that padding lookups reject.
    for (std::uint32_t kind : {0u, 4u, 244u, 246u, 247u, 249u, 250u}) {
        EXPECT_DEATH(Padding(1, 1, static_cast<GUICtlKind>(kind)), kReport) << kind;
    }
    // Control kinds that font lookups reject; this list differs from the padding one.
    for (std::uint32_t kind : {246u, 250u, 0xFFFFFFFFu}) {
        EXPECT_DEATH(FontOf(1, 1, static_cast<GUICtlKind>(kind)), kReport) << kind;
    }
    EXPECT_DEATH(device_.Font_SetCordinateOrgin(perix::Point{}, static_cast<CordinateOrgin>(4)), kReport);
    // Origin kind 1 is accepted when set, but both pixel conversions then end the process.
    device_.Font_SetCordinateOrgin(perix::Point{}, ORIGIN_KIND_1);
    EXPECT_DEATH(Pixel(1, 1, 1), kReport);
    EXPECT_DEATH(FontPixel(1, 1, 1, 1), kReport);
    CPerix_PC fresh;
    // fresh never ran Font_Init, so even a row-size query ends the process.
    EXPECT_DEATH(fresh.Font_GetRowSize(1, nullptr, nullptr), kReport);  // no fonts built yet
}

}  // namespace
