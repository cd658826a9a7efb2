// Texts: size rules, painting (fills, colours, alignment by ink boxes, word breaks), texts and
// values, Refresh and the tool-tip pop-up.

#include "controls/controltext.h"

#include <QFontMetrics>
#include <QPalette>
#include <QTest>

#include "controls/textdraw.h"
#include "controltestsupport.h"
#include "page/valueref.h"

namespace {

using controltest::ControlEnvironment;
using controltest::FakePage;
using controltest::FakePerix;
using controltest::InkBox;
using controltest::Pixel;

// Colours are written as 0x00BBGGRR, so 0xFF0000 puts 0xFF in the blue byte, and 0x00FFFF sets red
// and green to full with no blue, which gives yellow.
constexpr std::uint32_t kBlue = 0xFF0000;  // 0x00BBGGRR
constexpr std::uint32_t kYellow = 0x00FFFF;
constexpr std::uint8_t kFontIndex = 4;  // DejaVu Sans, 14 pixels

class TextTest : public ControlEnvironment {
  protected:
    // A green, auto-filled window makes any pixel the text leaves unpainted show as green.
    // WithoutFillThePageShowsThrough relies on this. HalfRowMode is fixed to "0" so cell sizes
    // stay the same in every test.
    void SetUp() override {
        ControlEnvironment::SetUp();
        config.values["HalfRowMode"] = "0";
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Qt::green);
        view.setPalette(palette);
        view.setAutoFillBackground(true);
        view.show();
    }
    // Any open pop-up is closed first, and only then is every control in taken given back to its
    // pool.
    void TearDown() override {
        CControlText::CloseAnyToolTip();
        for (CControl* c : taken) ControlFactory::Release(c);
        ControlEnvironment::TearDown();
    }
    // Each call takes a fresh control from the factory and records it in taken so TearDown can
    // release it. It sets blue ink on yellow and the given cells and rows, then attaches it to
    // page. A zero in either size means natural size. The control is not created here: each test
    // calls Create or Refresh itself.
    CControlText* text(const char* shown, std::uint16_t widthCells = 0, std::uint16_t heightRows = 0) {
        auto* t = static_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
        taken.push_back(t);
        t->record.fontSize = kFontIndex;
        t->record.foreColor = kBlue;
        t->record.backColor = kYellow;
        t->record.widthCells = widthCells;
        t->record.heightRows = heightRows;
        t->SetText(shown);
        t->Attach(&page);
        return t;
    }
    // The expected sizes are computed with this same font: 10 + kFontIndex = 14 pixels with full
    // hinting. If it drifts from the control's own font, every width and height comparison fails.
    static QFont textFont() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(10 + kFontIndex);
        font.setHintingPreference(QFont::PreferFullHinting);
        return font;
    }
    static QFontMetrics metrics() { return QFontMetrics(textFont()); }
    std::vector<CControl*> taken;
    FakePage page;
};

// Modes 1 and 2 add FakePerix::kGapTop below the line; mode 5 adds none. Height is the larger of
// the cell height and the font's line height plus that gap. Width is the bare advance of the
// string.
TEST_F(TextTest, NaturalSizeIsOneLineAndAtLeastOneCell) {
    const QFontMetrics fm = metrics();
    struct Case {
        std::uint8_t mode;
        int gap;
    };
    for (const Case c : {Case{1, FakePerix::kGapTop}, Case{2, FakePerix::kGapTop}, Case{5, 0}}) {
        CControlText* t = text("Quantity 42");
        t->Create(c.mode, 0, 0);
        const int cellHeight = FakePerix::CellOf(c.mode).cy;
        // The control keeps its own width and height fields as well as the widget geometry, and
        // the check on the next lines requires the two to agree.
        EXPECT_EQ(t->CControl::width, fm.horizontalAdvance(QStringLiteral("Quantity 42"))) << int(c.mode);
        EXPECT_EQ(t->CControl::height, std::max(cellHeight, fm.height()) + c.gap) << int(c.mode);
        EXPECT_EQ(t->size(), QSize(t->CControl::width, t->CControl::height));
    }
}

TEST_F(TextTest, GivenCellsAndRowsSetTheSize) {
    const QFontMetrics fm = metrics();
    CControlText* rows = text("Total", 12, 2);
    rows->Create(2, 0, 0);
    // The expected size implies 10-by-20 pixel cells in mode 2: 12 * 10 = 120 wide, and 2 * 20
    // plus the top gap high.
    EXPECT_EQ(rows->size(), QSize(12 * 10, 2 * 20 + FakePerix::kGapTop));

    // A width in cells breaks the text; without rows the height follows the lines.
    CControlText* wrapped = text("alpha beta gamma delta epsilon", 6);
    wrapped->Create(1, 0, 0);
    // 48 = 6 cells of 8 pixels in mode 1. The line count comes from textdraw::Lines with the same
    // font and word-break flag, so the height is lines * line height + gap.
    const int lines = textdraw::Lines(textFont(), wrapped->displayText, textdraw::kWordBreak, 48).size();
    EXPECT_GT(lines, 2);
    EXPECT_EQ(wrapped->size(), QSize(48, lines * fm.height() + FakePerix::kGapTop));
}

TEST_F(TextTest, PickerTextIsForcedHidden) {
    CControlText* t = text("in picker");
    // Setting the picker value before Create is enough for Create to set record.hidden and leave
    // the widget hidden.
    t->SetValue(CControlText::kPickerTextValue);
    t->Create(1, 0, 0);
    EXPECT_EQ(t->record.hidden, 1);
    EXPECT_FALSE(t->isVisible());
}

TEST_F(TextTest, PaintsBackAndForeColours) {
    // An 8-by-2 cell box is larger than "WWWW", so the bottom-right pixel is sure to be
    // background.
    CControlText* t = text("WWWW", 8, 2);
    t->Create(1, 0, 0);
    QImage image = t->grab().toImage();
    EXPECT_EQ(Pixel(image, image.width() - 1, image.height() - 1), QColor(Qt::yellow));
    const QRect ink = InkBox(image, Qt::yellow);
    ASSERT_FALSE(ink.isNull());
    // Antialiased edges blend blue into yellow, so the search asks only for at least one exact
    // blue pixel inside the ink box. Both loops stop at the first one.
    bool solidInk = false;
    for (int x = ink.left(); x <= ink.right() && !solidInk; ++x)
        for (int y = ink.top(); y <= ink.bottom() && !solidInk; ++y)
            solidInk = Pixel(image, x, y) == QColor(Qt::blue);
    EXPECT_TRUE(solidInk);

    // Flag 2 exchanges the colours.
    t->record.flags = ControlProps::kFlagSwapColours;
    // The flag is read at paint time: a new grab without a new Create already shows the exchanged
    // colours.
    image = t->grab().toImage();
    EXPECT_EQ(Pixel(image, image.width() - 1, image.height() - 1), QColor(Qt::blue));
}

TEST_F(TextTest, WithoutFillThePageShowsThrough) {
    CControlText* t = text("WW", 8, 2);
    t->fillBack = 0;
    t->Create(1, 0, 0);
    // The grab is taken from the parent view over the text's rectangle, so whatever lies beneath
    // the text is included.
    const QImage image = view.grab(t->geometry()).toImage();
    EXPECT_EQ(Pixel(image, image.width() - 1, image.height() - 1), QColor(Qt::green));
    EXPECT_FALSE(InkBox(image, Qt::green).isNull());
}

TEST_F(TextTest, AlignmentPlacesTheInk) {
    // 20 cells of 8 pixels by 3 rows of 16 (+3 gap): 160 x 51.
    struct Case {
        std::uint8_t alignment;
        enum { Left, Right, HCentre } horizontal;
        enum { Top, Bottom, VCentre } vertical;
    };
    // The cases show how the value is split. The low two bits give the horizontal place: 0 or 1 is
    // left, 2 is right, 3 is centre. Bits 2 and 3 give the vertical place: 0 or 4 is top, 8 is
    // bottom, 0xC is centre.
    const Case cases[] = {
        {0x0, Case::Left, Case::Top},        {0x1, Case::Left, Case::Top},
        {0x2, Case::Right, Case::Top},       {0x3, Case::HCentre, Case::Top},
        {0x4, Case::Left, Case::Top},        {0x8, Case::Left, Case::Bottom},
        {0xA, Case::Right, Case::Bottom},    {0xC, Case::Left, Case::VCentre},
        {0xF, Case::HCentre, Case::VCentre},
    };
    const int lineHeight = metrics().height();
    for (const Case& c : cases) {
        CControlText* t = text("MMM", 20, 3);
        t->alignment = c.alignment;
        t->Create(1, 0, 0);
        const QImage image = t->grab().toImage();
        const QRect ink = InkBox(image, Qt::yellow);
        ASSERT_FALSE(ink.isNull()) << int(c.alignment);
        const int w = image.width();
        const int h = image.height();
        switch (c.horizontal) {
            case Case::Left:
                // A few pixels of slack allow for the glyphs' side bearings; the same holds on the
                // right.
                EXPECT_LE(ink.left(), 3) << int(c.alignment);
                break;
            case Case::Right:
                EXPECT_GE(ink.right(), w - 4) << int(c.alignment);
                break;
            case Case::HCentre:
                EXPECT_NEAR(ink.center().x(), w / 2, 3) << int(c.alignment);
                break;
        }
        switch (c.vertical) {
            case Case::Top:
                // Top means the ink ends within the first line height. Bottom means it starts
                // within the last line height of the 51-pixel box.
                EXPECT_LT(ink.bottom(), lineHeight) << int(c.alignment);
                break;
            case Case::Bottom:
                EXPECT_GT(ink.top(), h - lineHeight) << int(c.alignment);
                break;
            case Case::VCentre:
                // Centred ink must have its middle within 4 pixels of 51 / 2 = 25.
                EXPECT_NEAR((ink.top() + ink.bottom()) / 2, h / 2, 4) << int(c.alignment);
                break;
        }
    }
}

TEST_F(TextTest, WordBreakAlsoBreaksLongWords) {
    // With no space to break at, the alphabet must still wrap inside columns 0 to 39. Ink reaching
    // past two line heights proves that at least three lines were drawn.
    CControlText* t = text("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, 4);  // 40 pixels wide
    t->Create(1, 0, 0);
    const QRect ink = InkBox(t->grab().toImage(), Qt::yellow);
    ASSERT_FALSE(ink.isNull());
    EXPECT_LE(ink.right(), 39);
    EXPECT_GT(ink.bottom(), 2 * metrics().height());  // three lines at least
}

TEST_F(TextTest, CentredVerticallyStaysOnOneLineDespiteAWidth) {
    CControlText* t = text("one two three four five six", 5, 4);
    // 0xC is vertical centring with left alignment. The ink is no taller than one line, so the
    // 5-cell width did not wrap the six words.
    t->alignment = 0xC;
    t->Create(1, 0, 0);
    const QRect ink = InkBox(t->grab().toImage(), Qt::yellow);
    ASSERT_FALSE(ink.isNull());
    EXPECT_LE(ink.height(), metrics().height());
}

TEST_F(TextTest, AmpersandIsDrawnAsItIs) {
    CControlText* plain = text("A");
    CControlText* withPrefix = text("&A");
    plain->Create(1, 0, 0);
    withPrefix->Create(1, 0, 0);
    // Both the measured width and the painted ink grow with the "&", so it is not treated as a
    // mnemonic prefix.
    EXPECT_GT(withPrefix->CControl::width, plain->CControl::width);
    EXPECT_GT(InkBox(withPrefix->grab().toImage(), Qt::yellow).width(),
              InkBox(plain->grab().toImage(), Qt::yellow).width());
}

TEST_F(TextTest, TextsValuesAndReferences) {
    CControlText* t = text("");
    // 200 characters is the largest text accepted. At 201 the whole text is dropped.
    t->SetText(std::string(200, 'a').c_str());
    EXPECT_EQ(t->displayText.size(), 200);
    t->SetText(std::string(201, 'a').c_str());
    EXPECT_TRUE(t->displayText.isEmpty());  // too long: empty, not cut
    t->SetText("abcdef", 3);
    EXPECT_EQ(t->displayText, QStringLiteral("abc"));
    t->SetInitialText("start");
    EXPECT_EQ(t->initialText, QStringLiteral("start"));

    // The value text is cut to 100 characters, unlike the display text, which is dropped whole.
    t->SetValue(std::string(150, 'v').c_str());
    EXPECT_EQ(t->valueText.size(), 100u);
    EXPECT_EQ(t->displayText, QStringLiteral("abc"));  // an ordinary value leaves the display text

    // References resolve when the value is set, on the text's page; one that finds nothing is empty.
    pageaction::SetReferenceClock([] { return QDateTime(QDate(2024, 5, 6), QTime(8, 0)); });
    pageaction::SetVariable("who", "Ann");
    t->SetValue("=sys:DATE");
    EXPECT_FALSE(t->displayText.isEmpty());
    EXPECT_TRUE(t->displayText.contains(QStringLiteral("06"))) << t->displayText.toStdString();
    t->SetValue("=who");
    EXPECT_EQ(t->displayText, QStringLiteral("Ann"));
    t->SetValue("=unknown");
    EXPECT_TRUE(t->displayText.isEmpty());
    pageaction::SetReferenceClock(nullptr);
    pageaction::ClearVariables();

    t->SetCaption("caption");
    EXPECT_EQ(t->displayText, QStringLiteral("caption"));
}

TEST_F(TextTest, RefreshFollowsTheText) {
    const QFontMetrics fm = metrics();
    CControlText* t = text("");
    // Refresh places the text at column 2 * 8 = 16 pixels. Its height is the larger of the
    // 16-pixel cell and the line height.
    t->record.col = 2;
    t->SetText("short");
    t->Refresh();  // never sized: created now
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->pos(), QPoint(16, 0));
    EXPECT_EQ(t->QWidget::width(), fm.horizontalAdvance(QStringLiteral("short")));

    t->SetText("a good deal longer");
    t->Refresh();
    EXPECT_EQ(t->pos(), QPoint(16, 0));
    EXPECT_EQ(t->QWidget::width(), fm.horizontalAdvance(QStringLiteral("a good deal longer")));
    EXPECT_EQ(t->QWidget::height(), std::max(16, fm.height()));  // no top gap on refresh

    t->record.hidden = 1;
    t->Refresh();
    EXPECT_FALSE(t->isVisible());
}

TEST_F(TextTest, ScrolledViewShiftsTexts) {
    // Row 5 sits at 5 * 16 = 80 pixels, and a scroll of 40 moves it up to y = 40.
    page.scroll = 40;
    CControlText* t = text("x");
    t->record.row = 5;
    t->Create(1, 0, 0);
    EXPECT_EQ(t->y(), 5 * 16 - 40);
}

// Each case gives the screen size, the font height, the text length in bytes, the click point, the
// top and bottom of the clicked text, and the rectangle expected.
struct TipCase {
    QSize screen;
    int fontHeight, length;
    QPoint click;
    int top, bottom;
    QRect expected;
};

TEST(ToolTipGeometry, Placement) {
    const TipCase cases[] = {
        // One line at the click, below the text: 10 bytes of 8 pixels + 2.
        {{800, 600}, 16, 10, {100, 50}, 30, 50, {100, 50, 82, 19}},
        // Too far right: left of the click.
        {{800, 600}, 16, 10, {780, 50}, 30, 50, {780 - 82, 50, 82, 19}},
        // Too low: above the text.
        {{800, 600}, 16, 10, {100, 590}, 570, 590, {100, 570 - 19, 82, 19}},
        // A 480-pixel screen: characters are 16 / 2 - 1 wide; 100 bytes need two lines of 68.
        {{480, 640}, 16, 100, {10, 10}, 0, 20, {(480 - (68 * 7 + 2)) / 2, 20, 68 * 7 + 2, 2 * 16 + 2 + 2}},
    };
    // These traces follow from the cases. Right overflow gives x = 780 - 82 = 698. A low click
    // puts the tip above the text at 570 - 19 = 551. On the narrow screen the tip is 7 * 68 + 2 =
    // 478 wide, centred at (480 - 478) / 2 = 1, just under the text.
    for (const TipCase& c : cases)
        EXPECT_EQ(CControlText::ToolTipGeometry(c.screen, c.fontHeight, c.length, c.click, c.top, c.bottom),
                  c.expected);
}

TEST_F(TextTest, ClicksOpenAndCloseTheOneToolTip) {
    CControlText* first = text("first text");
    CControlText* second = text("second text");
    // Row 3 keeps the second text clear of the first, so each click reaches only its own control.
    second->record.row = 3;
    first->Create(1, 0, 0);
    second->Create(1, 0, 0);

    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(CControlText::ToolTipOpen());  // "ToolTip_Text" is off

    config.values["ToolTip_Text"] = "1";
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(CControlText::ToolTipOpen());
    // A second click on the same text closes its pop-up, so clicks toggle it.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(CControlText::ToolTipOpen());

    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(CControlText::ToolTipOpen());
    // Only one pop-up exists at a time, and it belongs to the text that opened it. Another text's
    // CloseToolTip leaves it open.
    first->CloseToolTip();  // not the one that opened it
    EXPECT_TRUE(CControlText::ToolTipOpen());
    CControlText::CloseAnyToolTip();  // a key press in the main window
    EXPECT_FALSE(CControlText::ToolTipOpen());

    // A text that goes back to its pool takes its pop-up with it.
    QTest::mouseClick(second, Qt::LeftButton);
    ControlFactory::Release(second);
    // The control has already been released, so it is removed from taken to keep TearDown from
    // releasing it again.
    taken.erase(std::find(taken.begin(), taken.end(), second));
    EXPECT_FALSE(CControlText::ToolTipOpen());
}

}  // namespace
