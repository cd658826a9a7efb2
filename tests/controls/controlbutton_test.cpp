// Buttons: their size, their look in every GUI mode and state (pixels of offscreen renders), the
// focus colour setting, the mouse rules and the click sequence against a page whose requests and
// outside steps are recorded.

#include "controls/controlbutton.h"

#include <QDir>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controls/buttonhooks.h"
#include "controls/controlcheckbox.h"
#include "controls/controlinput.h"
#include "controls/controlradio.h"
#include "controls/controlsubxml.h"
#include "controls/textdraw.h"
#include "controltestsupport.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "page/valueref.h"

namespace {

using controltest::ControlEnvironment;
using controltest::FakePerix;
using controltest::LoggedPageHooks;

// Exercises the button control through two fixtures that build pages, paint offscreen and record
// outside calls. ButtonTest acquires buttons from the control factory, fills their record and
// paints them into magenta-filled images. Those renders check sizes, visibility, the colour
// helpers and the pixels of each GUI mode and state. The GUI mode and colour settings come from
// config.values, set before each button is painted. ClickTest installs recording hooks for the
// page, its actions and the button, so every outside step a click takes lands in one log. That log
// is compared as a single joined string.
constexpr std::uint32_t kBack = 0x40C0F0;  // 0x00BBGGRR: an orange-yellow
constexpr std::uint32_t kFore = 0x802010;  // a dark blue
constexpr std::uint8_t kFontIndex = 4;     // DejaVu Sans, 14 pixels

// Converts a 0x00BBGGRR value into a QColor with textdraw::ColourOf, so every expected pixel below
// comes from one conversion.
QColor rgb(std::uint32_t bgr) {
    return textdraw::ColourOf(bgr);
}

// The pixel size is 10 plus the font index, 14 here, with full hinting; it is used only to measure
// caption widths for the expected sizes.
QFont buttonFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10 + kFontIndex);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

class ButtonTest : public ControlEnvironment {
  protected:
    // The shared image of each state, kNormal through kPress, is static and would reach later
    // tests, so it is emptied first; then every acquired button goes back to the factory before
    // the environment is torn down.
    void TearDown() override {
        for (int state = CControlButton::kNormal; state <= CControlButton::kPress; ++state)
            CControlButton::ReplaceSharedImage(static_cast<CControlButton::State>(state), QImage());
        for (CControl* c : taken) ControlFactory::Release(c);
        ControlEnvironment::TearDown();
    }
    // Zero cells or rows leave that dimension to the caption and font, as the size cases show; the
    // button is recorded in taken so TearDown releases it even when a check fails.
    CControlButton* button(const char* caption, std::uint16_t widthCells = 0, std::uint16_t heightRows = 0) {
        auto* b = static_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
        taken.push_back(b);
        b->record.fontSize = kFontIndex;
        b->record.foreColor = kFore;
        b->record.backColor = kBack;
        b->record.widthCells = widthCells;
        b->record.heightRows = heightRows;
        b->caption = QString::fromUtf8(caption);
        return b;
    }
    // The look of one state, painted over magenta.
    static QImage render(CControlButton* b, bool pressed, bool focused, bool hovered) {
        // The image takes the widget's current size, so callers resize the button first; the
        // magenta fill marks every pixel DrawItem leaves unpainted.
        QImage image(b->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        // The state flags go straight to DrawItem, so each look is checked without mouse or focus
        // events.
        b->DrawItem(painter, pressed, focused, hovered);
        return image;
    }
    // Every button acquired through button(), released in TearDown.
    std::vector<CControl*> taken;
};

// Each case builds a button, creates it in the given mode and compares width, height and
// visibility; for example OK with no cells gives the advance of OK plus kButtonPadding, and one
// caption line gives fontHeight plus kButtonSpace.
TEST_F(ButtonTest, SizeFollowsCellsCaptionAndLines) {
    const QFontMetrics fm(buttonFont());
    // The height of one caption line as the fake layer reports it for this font index.
    const int fontHeight = FakePerix::ButtonFontHeight(kFontIndex);
    struct Case {
        const char* caption;
        std::uint16_t widthCells, heightRows;
        std::uint8_t mode;
        int width, height;
    };
    // A width in cells uses the cell of the mode passed to Create: 6 cells in mode 2 are 6 times
    // cell2.cx, and 3 rows in mode 1 give 3 times cell1.cy plus kButtonSpace.
    const perix::Size cell1 = FakePerix::CellOf(1), cell2 = FakePerix::CellOf(2);
    const int okWidth = fm.horizontalAdvance(QStringLiteral("OK")) + FakePerix::kButtonPadding;
    const Case cases[] = {
        {"OK", 0, 0, 1, okWidth, fontHeight + FakePerix::kButtonSpace},
        {"", 0, 0, 1, 0, fontHeight + FakePerix::kButtonSpace},  // no width: never shown
        {"OK", 6, 0, 2, 6 * cell2.cx, fontHeight + FakePerix::kButtonSpace},
        {"OK", 6, 3, 1, 6 * cell1.cx, 3 * cell1.cy + FakePerix::kButtonSpace},
        // Each line break, CR LF counted once, adds a font height; the width is the widest line.
        {"Save\r\nall", 0, 0, 1, fm.horizontalAdvance(QStringLiteral("Save")) + FakePerix::kButtonPadding,
         2 * fontHeight + FakePerix::kButtonSpace},
        {"a\nb\rc", 4, 0, 1, 4 * cell1.cx, 3 * fontHeight + FakePerix::kButtonSpace},
    };
    for (const Case& c : cases) {
        CControlButton* b = button(c.caption, c.widthCells, c.heightRows);
        b->Create(c.mode, 0, 0);
        EXPECT_EQ(b->CControl::width, c.width) << c.caption;
        EXPECT_EQ(b->CControl::height, c.height) << c.caption;
        // A zero width must hide the button, which is the empty caption case.
        EXPECT_EQ(b->isVisibleTo(&view), c.width > 0) << c.caption;
    }
}

// buttonType 121 hides the button at Create; RefreshButton then re-reads the type and the record's
// disabled and hidden flags.
TEST_F(ButtonTest, HiddenTypesAndRefreshApplyTheRecord) {
    CControlButton* b = button("Go", 6);
    b->buttonType = 121;
    b->Create(1, 0, 0);
    EXPECT_FALSE(b->isVisibleTo(&view));
    // A shown type with the disabled flag set: after the refresh the button is visible but not
    // enabled.
    b->buttonType = 1;
    b->record.disabled = 1;
    b->RefreshButton();
    EXPECT_TRUE(b->isVisibleTo(&view));
    EXPECT_FALSE(b->isEnabled());
    b->record.hidden = 1;
    b->RefreshButton();
    EXPECT_FALSE(b->isVisibleTo(&view));
}

TEST_F(ButtonTest, DarkenedAndFocusColours) {
    // Worked example: blue 0x0A (10) gives 7, green 0x64 (100) gives 70 (0x46), red 0x96 (150)
    // gives 105 (0x69).
    EXPECT_EQ(CControlButton::Darkened(0x0A6496), 0x074669u);  // each channel x 0.7, truncated
    // 0x010101 scales to all zero, as black does, and a zero result is replaced by kDarkGrey;
    // 0x000002 gives 1 and stays.
    EXPECT_EQ(CControlButton::Darkened(0x010101), CControlButton::kDarkGrey);
    EXPECT_EQ(CControlButton::Darkened(0x000000), CControlButton::kDarkGrey);
    EXPECT_EQ(CControlButton::Darkened(0x000002), 0x000001u);

    // The fallback passed to FocusColour; each case expecting it is a value FocusColour does not
    // accept.
    constexpr std::uint32_t kDark = 0x123456;
    struct Case {
        const char* value;
        std::uint32_t colour;  // 0x00BBGGRR
    };
    // Names match in any case; a # value is read as RRGGBB and stored as BBGGRR, so #000080 gives
    // 0x800000, the short #80 reads as 0x80 blue too, and #1234567 keeps its first six digits,
    // giving 0x563412.
    const Case cases[] = {
        {"navy", 0x800000},
        {"NaVy", 0x800000},
        {"#000080", 0x800000},
        {"#80", 0x800000},
        {"#ffa500", 0x00A5FF},
        {"Orange", 0x00A5FF},
        {"lightgrey", 0xD3D3D3},
        {"LIGHTGREY", 0xD3D3D3},
        {"lightgray", kDark},  // only the spelling with e is a name
        {"grey", kDark},
        {"gray", 0x808080},
        {"", kDark},
        {"#invalid", kDark},
        {"#", kDark},
        {"nosuchcolour", kDark},
        {"#1234567", 0x563412},
    };
    for (const Case& c : cases) EXPECT_EQ(CControlButton::FocusColour(c.value, kDark), c.colour) << c.value;
}

// Pixels of each look: what fills the middle, the corners (bevels), the focus marks and the
// bottom line of a hovered button.
TEST_F(ButtonTest, LooksOfEveryModeAndState) {
    // The bevel mode fills pressed and focused faces with the darkened back, so that colour is the
    // expectation for those cases.
    const QColor back = rgb(kBack), fore = rgb(kFore), darkened = rgb(CControlButton::Darkened(kBack));
    const QColor navy(0, 0, 0x80);
    const QColor none = QColor(Qt::magenta);
    struct Case {
        const char* name;
        const char* mode;
        int pageStyle;
        bool pressed, focused, hovered;
        const char* focusSetting;
        QColor middle, topLeft, bottomRight, bottomRow;  // bottomRow: the second row from the bottom
        bool dotted;                                     // a dotted rectangle 1 pixel inside the edge
    };
    // Mode 1 is flat and mode 2 bevelled, and mode 99 is expected to draw as flat. A pageStyle of
    // 1 makes a mode-2 button a menu entry whose focused face takes the fore colour whatever the
    // focus setting says.
    const Case cases[] = {
        {"flat normal", "1", -1, false, false, false, "", back, back, back, back, false},
        {"flat pressed", "1", -1, true, false, false, "", fore, fore, fore, fore, false},
        {"flat focused", "99", -1, false, true, false, "", back, back, back, QColor(), true},
        {"flat hovered", "1", -1, false, false, true, "", back, back, fore, fore, false},
        {"bevel normal", "2", -1, false, false, false, "", back, Qt::white, Qt::black, back, false},
        {"bevel pressed", "2", -1, true, false, false, "", darkened, Qt::black, Qt::white, darkened, false},
        {"bevel focused", "2", -1, false, true, false, "", darkened, Qt::white, Qt::black, darkened, false},
        {"bevel focused navy", "2", -1, false, true, false, "Navy", navy, Qt::white, Qt::black, navy, false},
        {"menu entry focused", "2", 1, false, true, false, "navy", fore, fore, fore, fore, false},
        {"menu entry normal", "2", 1, false, false, false, "", back, back, back, back, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are set before the button is acquired, so each case paints with its own
        // mode and focus colour.
        config.values["GUIMode"] = c.mode;
        config.values["ButtonFocusBgColor"] = c.focusSetting;
        // The cells are replaced at once by an 80 by 30 size, which fixes the probed pixels:
        // (40,12) inside, the two corners, and row 28 just above the bottom edge.
        CControlButton* b = button("", 10, 2);
        b->pageStyle = c.pageStyle;
        b->resize(80, 30);
        const QImage image = render(b, c.pressed, c.focused, c.hovered);
        EXPECT_EQ(QColor(image.pixel(40, 12)), c.middle);
        EXPECT_EQ(QColor(image.pixel(0, 0)), c.topLeft);
        EXPECT_EQ(QColor(image.pixel(79, 29)), c.bottomRight);
        // An invalid colour in the case, as in flat focused, skips this probe because the dotted
        // rectangle runs along row 28.
        if (c.bottomRow.isValid()) {
            EXPECT_EQ(QColor(image.pixel(40, 28)), c.bottomRow);
        }
        // Fore-coloured pixels are counted along row 1, row 28 and column 78, the lines a focus
        // rectangle one pixel inside the edge covers.
        int marks = 0, bottomMarks = 0, sideMarks = 0;
        for (int x = 1; x < 79; ++x) {
            marks += QColor(image.pixel(x, 1)) == fore;
            bottomMarks += QColor(image.pixel(x, 28)) == fore;
        }
        for (int y = 1; y < 29; ++y) sideMarks += QColor(image.pixel(78, y)) == fore;
        if (c.dotted) {
            EXPECT_GT(marks, 10);
            // A solid line would colour all 78 probed pixels of row 1, so fewer than 70 tells a
            // dotted one.
            EXPECT_LT(marks, 70) << "a dotted, not a solid, line";
            EXPECT_GT(bottomMarks, 10);
            EXPECT_GT(sideMarks, 4);
            EXPECT_EQ(QColor(image.pixel(0, 0)), back) << "inside the edge";
        } else if (!(c.middle == fore)) {
            EXPECT_EQ(marks, 0);
        }
        // Magenta in the middle would mean the face was left undrawn, which no case allows.
        EXPECT_NE(QColor(image.pixel(40, 12)), none);
    }
}

TEST_F(ButtonTest, GradientFillsRunFromWhiteToTheFill) {
    // With Btn_Gradient_Color 1 in mode 1 the face should run from near white at the top to within
    // 8 per channel of the back colour at the bottom.
    config.values["GUIMode"] = "1";
    config.values["Btn_Gradient_Color"] = "1";
    CControlButton* b = button("", 10, 2);
    b->resize(80, 40);
    const QImage image = render(b, false, false, false);
    const QColor top(image.pixel(40, 0));
    EXPECT_GE(std::min({top.red(), top.green(), top.blue()}), 250) << "white at the top";
    const QColor bottom(image.pixel(40, 39));
    EXPECT_LE(std::abs(bottom.red() - rgb(kBack).red()), 8);
    EXPECT_LE(std::abs(bottom.blue() - rgb(kBack).blue()), 8);
    const QColor middle(image.pixel(40, 20));
    // Blue is compared because it is the channel of this back colour that differs most from white,
    // so the middle must sit between the two.
    EXPECT_GT(middle.blue(), bottom.blue()) << "lighter above";

    // The setting is a number: 0, its default, and an unset value fill plainly.
    for (const char* plain : {"0", "", "#invalid"}) {
        // The same button is repainted after each change, which shows the setting is read at paint
        // time, not when the button is made.
        config.values["Btn_Gradient_Color"] = plain;
        EXPECT_EQ(QColor(render(b, false, false, false).pixel(40, 0)), rgb(kBack)) << plain;
    }
}

TEST_F(ButtonTest, StripsOfModeThreeTellTheStates) {
    // Mode 3 paints each state from a one-pixel-wide strip: the render's top, middle and bottom
    // rows must match the strip, and each strip must be a blue gradient.
    config.values["GUIMode"] = "3";
    CControlButton* b = button("", 10, 2);
    b->resize(60, 39);
    struct Case {
        bool pressed, focused, hovered;
        CControlButton::State state;
    };
    // Focus with hover picks kHover, and pressed picks kPress over both.
    const Case cases[] = {{false, false, false, CControlButton::kNormal},
                          {false, true, false, CControlButton::kFocus},
                          {false, true, true, CControlButton::kHover},
                          {true, true, true, CControlButton::kPress}};
    std::vector<QRgb> middles;
    for (const Case& c : cases) {
        const QImage strip = CControlButton::Strip(c.state);
        // ASSERT ends the case here, since the rows read below exist only in a 39-pixel strip.
        ASSERT_EQ(strip.size(), QSize(1, 39));
        const QImage image = render(b, c.pressed, c.focused, c.hovered);
        for (int y : {0, 19, 38})
            EXPECT_EQ(QColor(image.pixel(30, y)), QColor(strip.pixel(0, y))) << c.state << " row " << y;
        const QColor top(strip.pixel(0, 0)), bottom(strip.pixel(0, 38));
        EXPECT_GT(bottom.blue(), bottom.red()) << "blue";
        EXPECT_NE(top, bottom) << "a gradient";
        middles.push_back(strip.pixel(0, 19));
    }
    // After sorting, unique leaves the end unchanged only when no two middle colours are equal.
    std::sort(middles.begin(), middles.end());
    EXPECT_EQ(std::unique(middles.begin(), middles.end()), middles.end()) << "each state has its own strip";
}

TEST_F(ButtonTest, SharedImagesOfModeFourByState) {
    // Mode 4 draws the face from one cache file per state, named by SharedImageFile and loaded by
    // Create; JPG loss is why the colour check allows a summed channel difference of 12.
    config.values["GUIMode"] = "4";
    const QString cache = QString::fromStdString(SharedData::Instance()->CacheFolder());
    ASSERT_TRUE(QDir().mkpath(cache));
    const QColor colours[4] = {Qt::red, Qt::green, Qt::cyan, Qt::blue};
    // No press image: pressing falls back to the normal one.
    for (int state : {CControlButton::kNormal, CControlButton::kFocus, CControlButton::kHover}) {
        QImage image(16, 8, QImage::Format_RGB32);
        // Each state's file has its own colour, so the middle pixel tells which image was drawn.
        image.fill(colours[state]);
        ASSERT_TRUE(image.save(
            cache + CControlButton::SharedImageFile(static_cast<CControlButton::State>(state)), "JPG", 100));
    }
    CControlButton* b = button("", 10, 2);
    b->Create(1, 0, 0);  // loads the images
    b->resize(64, 32);
    struct Case {
        bool pressed, focused, hovered;
        QColor middle;
    };
    // The press case expects red, the normal image, because no press file was written.
    const Case cases[] = {{false, false, false, Qt::red},
                          {false, true, false, Qt::green},
                          {false, true, true, Qt::cyan},
                          {true, false, false, Qt::red}};
    for (const Case& c : cases) {
        const QColor got(render(b, c.pressed, c.focused, c.hovered).pixel(32, 16));
        EXPECT_LE(std::abs(got.red() - c.middle.red()) + std::abs(got.green() - c.middle.green()) +
                      std::abs(got.blue() - c.middle.blue()),
                  12)
            << c.middle.name().toStdString() << " got " << got.name().toStdString();
    }

    // A replacement is used from the next paint on; with no images the face stays undrawn.
    QImage yellow(4, 4, QImage::Format_RGB32);
    // The 4 by 4 replacement still covers the middle of the 64 by 32 face, without another Create.
    yellow.fill(Qt::yellow);
    CControlButton::ReplaceSharedImage(CControlButton::kNormal, yellow);
    EXPECT_EQ(QColor(render(b, false, false, false).pixel(32, 16)), QColor(Qt::yellow));
    // With every state emptied there is nothing to draw, so the middle keeps the render's magenta.
    for (int state = CControlButton::kNormal; state <= CControlButton::kPress; ++state)
        CControlButton::ReplaceSharedImage(static_cast<CControlButton::State>(state), QImage());
    EXPECT_EQ(QColor(render(b, false, false, false).pixel(32, 16)), QColor(Qt::magenta));
}

// A download may replace the shared images from another thread while buttons paint: each paint
// uses one whole image, the old or the new.
TEST_F(ButtonTest, ImagesReplacedWhileButtonsPaintAreUsedWhole) {
    config.values["GUIMode"] = "4";
    // Three hundred renders run while a second thread swaps the normal image between red and blue
    // without pause; a render is torn when its top and bottom rows differ or show neither colour.
    CControlButton* b = button("", 10, 2);
    b->resize(64, 32);
    QImage red(64, 32, QImage::Format_RGB32), blue(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    CControlButton::ReplaceSharedImage(CControlButton::kNormal, red);
    std::atomic<bool> stop{false};
    // The lambda captures stop and both images by reference; they outlive the thread because it is
    // joined before the function returns.
    std::thread download([&] {
        for (int i = 0; !stop.load(); ++i)
            CControlButton::ReplaceSharedImage(CControlButton::kNormal, i % 2 ? red : blue);
    });
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        const QImage image = render(b, false, false, false);
        const QColor top(image.pixel(32, 1)), bottom(image.pixel(32, 30));
        if (top != bottom || (top != QColor(Qt::red) && top != QColor(Qt::blue))) ++torn;
    }
    // Stop and join before checking, so the thread no longer reads red or blue when they go out of
    // scope.
    stop = true;
    download.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(ButtonTest, CaptionInkByStateAndAlignment) {
    config.values["GUIMode"] = "1";
    // Counts pixels of one exact colour, so antialiased glyph edges are left out and only solid
    // ink is measured.
    auto inkOf = [](const QImage& image, const QColor& ink) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)) == ink;
        return count;
    };
    // Wide M glyphs on a 160 by 40 face give enough solid ink to pass the counts above 20.
    CControlButton* b = button("MMMM", 20, 2);
    b->resize(160, 40);
    // Enabled state is set explicitly, since the disabled look below is chosen by isEnabled and
    // not by a DrawItem flag.
    b->setEnabled(true);
    const QImage normal = render(b, false, false, false);
    EXPECT_GT(inkOf(normal, rgb(kFore)), 20);
    const QImage pressed = render(b, true, false, false);
    EXPECT_GT(inkOf(pressed, rgb(kBack)), 20) << "the pressed caption is in the back colour";
    b->setEnabled(false);
    const QImage disabled = render(b, false, false, false);
    EXPECT_GT(inkOf(disabled, rgb(CControlButton::kDisabledCaption)), 20);
    EXPECT_EQ(inkOf(disabled, rgb(kFore)), 0);
    b->setEnabled(true);

    // Alignment bits place the caption: left, right, centred; top, bottom.
    const QColor bg = rgb(kBack);
    // Bits 1 and 2 choose left and right, and both together centre; bits 4 and 8 choose top and
    // bottom, and both together (12) leave the vertical middle, so 1 | 12 is checked only for its
    // left edge.
    struct Case {
        std::uint8_t alignment;
        const char* where;
    };
    const Case cases[] = {{0, "centre"},  {1, "left"},       {2, "right"},    {3, "centre"},
                          {1 | 4, "top"}, {1 | 8, "bottom"}, {1 | 12, "left"}};
    for (const Case& c : cases) {
        b->alignment = c.alignment;
        // The caption's ink box, found against the back colour, is compared with the 160 by 40
        // face.
        const QRect ink = controltest::InkBox(render(b, false, false, false), bg);
        ASSERT_FALSE(ink.isNull()) << int(c.alignment);
        const std::string where = c.where;
        const int middleX = ink.center().x(), middleY = ink.center().y();
        if (where == "left") {
            EXPECT_LT(ink.left(), 6) << int(c.alignment);
        } else if (where == "right") {
            EXPECT_GT(ink.right(), 150) << int(c.alignment);
        } else if (where == "top") {
            EXPECT_LT(ink.top(), 8) << int(c.alignment);
        } else if (where == "bottom") {
            EXPECT_GT(ink.bottom(), 34) << int(c.alignment);
        } else {
            // Centred ink sits near (81, 21), the middle of the face, within 4 pixels.
            EXPECT_NEAR(middleX, 81, 4) << int(c.alignment);
            EXPECT_NEAR(middleY, 21, 4) << int(c.alignment);
        }
    }
}

// ---- Clicks ----

// Every step that a click hands to others, recorded in one log.
class RecordingButtonHooks : public ButtonHooks {
  public:
    // Each override appends one tagged line to the shared log; the three public flags choose the
    // listener, comparison and Yes/No outcomes.
    explicit RecordingButtonHooks(std::vector<std::string>* log) : log_(log) {}
    bool OfferClickToScript(CControlButton* b) override {
        // Without a listener the script path declines, so the click goes on to its own steps.
        if (!listener) return false;
        log_->push_back("listener:" + b->name);
        return true;
    }
    bool OfferMenuClick(CControl* menu, int index) override {
        log_->push_back("menu listener:" + menu->name + ":" + std::to_string(index));
        return true;
    }
    void HandToBatchMode(CControlButton* b) override { log_->push_back("batch:" + b->name); }
    bool ComparisonPasses(CTovikPage*, CControlButton*) override {
        log_->push_back("compare");
        return comparisonPasses;
    }
    void OpenComboPicker(CControl* c) override { log_->push_back("combo picker:" + c->name); }
    void OpenCheckListPicker(CControl* c) override { log_->push_back("check list:" + c->name); }
    void CollectMenuValues(CTovikPage*) override { log_->push_back("menu values"); }
    // A fixed link that is not logged, so the selection-link case shows it only inside the request
    // it starts.
    std::string SelectionLink(CTovikPage*) override { return "picked?line=2"; }
    void RestoreScanFormat() override { log_->push_back("scan format"); }
    void RunKind49(CTovikPage*, const std::string& name) override { log_->push_back("kind49:" + name); }
    void TypeIntoInput(CControl* input, const std::string& value) override {
        log_->push_back("type:" + input->name + "=" + value);
    }
    void SuspendDevice() override { log_->push_back("suspend"); }
    void CloseMainWindow() override { log_->push_back("close"); }
    void OpenSettings() override { log_->push_back("settings"); }
    void OpenAbout() override { log_->push_back("about"); }
    void SendServerRequest() override { log_->push_back("server request"); }
    bool AskYesNo(const QString& title, const QString& text) override {
        log_->push_back("ask:" + title.toStdString() + ":" + text.toStdString());
        return answerYes;
    }
    void ShowMessage(const QString& title, const QString& text) override {
        log_->push_back("box:" + title.toStdString() + ":" + text.toStdString());
    }
    bool listener = false;
    bool comparisonPasses = true;
    bool answerYes = false;

  private:
    std::vector<std::string>* log_;
};

class RecordingActionHooks : public pageaction::ActionHooks {
  public:
    explicit RecordingActionHooks(std::vector<std::string>* log) : log_(log) {}
    // A page action pressing a button is logged instead of performed, so an action text that
    // presses go appears as press:go.
    void PressButton(CControl* button, bool) override { log_->push_back("press:" + button->name); }

  private:
    std::vector<std::string>* log_;
};

class ClickTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        // The hooks go in before the engine starts and the page is made, so everything written
        // from then on reaches the log; ClearVariables drops page variables, such as seen, left by
        // an earlier test.
        ControlEnvironment::SetUp();
        PageHooks::Install(&pageHooks);
        pageaction::ActionHooks::Install(&actionHooks);
        ButtonHooks::Install(&buttonHooks);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        SharedData::Instance()->SetHintOverride([](int) {});
        pageaction::ClearVariables();
        page = CTovikPage::NewPage();
        page->name = "form";
    }
    void TearDown() override {
        // The busy state goes back to zero, since a busy state drops every click and one test sets
        // it; the hooks are removed only after the engine is released.
        SharedData::Instance()->SetBusyState(0);
        CTovikPage::ReleaseEngine();
        ButtonHooks::Install(nullptr);
        pageaction::ActionHooks::Install(nullptr);
        PageHooks::Install(nullptr);
        pageaction::ClearVariables();
        ControlEnvironment::TearDown();
    }
    template <typename T>
    T* add(int kind, const std::string& name) {
        // The control is named and added to the current page; the cast below assumes T matches
        // kind.
        CControl* control = ControlFactory::Acquire(kind, 0);
        EXPECT_NE(control, nullptr);
        control->SetName(name);
        page->AddControl(control);
        return static_cast<T*>(control);
    }
    CControlButton* button(const std::string& name, int type, const std::string& url,
                           const std::string& action = "") {
        auto* b = add<CControlButton>(kKindButton, name);
        b->buttonType = static_cast<std::uint8_t>(type);
        b->url = url;
        b->caption = QString::fromStdString(name);
        // Six cells give the button a width, so it is shown; a zero width would hide it.
        b->record.widthCells = 6;
        b->SetActionText(action);
        return b;
    }
    // The page shown, the log emptied of what showing wrote.
    void show() {
        // Showing writes its own records, cleared here so each check sees only the click's steps.
        page->Show();
        log.clear();
    }
    std::string joined() const {
        std::string out;
        // Lines are joined with " | ", the form every expected string uses.
        for (const std::string& line : log) out += (out.empty() ? "" : " | ") + line;
        return out;
    }

    std::vector<std::string> log;
    LoggedPageHooks pageHooks{&log};
    RecordingActionHooks actionHooks{&log};
    RecordingButtonHooks buttonHooks{&log};
    CTovikPage* page = nullptr;
};

// Each button type's effect, and the steps before it, on a page with an input "qty" (value 5),
// a check box, a radio and a second button "go".
TEST_F(ClickTest, EveryTypeDoesItsAction) {
    struct Case {
        const char* name;
        int type;
        const char* url;
        const char* target;
        const char* action;
        std::string expected;
    };
    // Commit types append every form value: qty from its input, then the unchecked box extras and
    // the combo box fruit, both empty, after any parameter already in the link. For type 23, the
    // part before the colon is typed into an input named after it, and nothing happens when none
    // of those names is on the page.
    const Case cases[] = {
        {"go to a link", 1, "next", "", "", "request:next"},
        {"type 44 goes as 1", 44, "next", "", "", "request:next"},
        {"combo picker", 1, "comboboxdialog", "fruit", "", "combo picker:fruit"},
        {"check list picker", 41, "checkboxdialog", "extras", "", "check list:extras"},
        {"picker of a missing control", 1, "comboboxdialog", "none", "", ""},
        {"commit", 6, "save?_form=f", "", "", "request:save?_form=f&qty=5&extras=&fruit="},
        {"commit type 2", 2, "save", "", "", "request:save?qty=5&extras=&fruit="},
        {"commit unchecked", 21, "save", "", "", "request:save?qty=5&extras=&fruit="},
        {"close and suspend", 3, "", "", "", "close | log:Func3:: | suspend"},
        {"close", 4, "", "", "", "close"},
        {"soft key into a listed input", 23, "7:other;qty", "", "", "type:qty=7"},
        {"soft key into an unlisted input", 23, "7:other;price", "", "", ""},
        {"menu values then commit", 26, "menu", "", "", "menu values | request:menu?qty=5&extras=&fruit="},
        {"menu values without a link", 26, "", "", "", "menu values"},
        {"selection link", 29, "", "", "", "menu values | request:picked?line=2&qty=5&extras=&fruit="},
        {"scan format", 31, "", "", "", "scan format"},
        {"sql then kind 49", 42, "", "lookup:x", "", "kind49:lookup:x"},
        {"kind 49", 43, "", "calc", "", "kind49:calc"},
        {"settings", 97, "", "", "", "settings"},
        {"server request", 99, "", "", "", "server request"},
        {"about", 100, "", "", "", "about"},
        {"exit asked, No", 104, "", "", "", "ask:TovikBrowser:Really want to exit the browser?"},
        {"unknown type", 77, "next", "", "", ""},
        // Batch types go to batch mode and nothing else runs.
        {"batch", 17, "next", "", "", "batch:b"},
        {"batch 130", 130, "next", "", "", "batch:b"},
        // The action text runs first (event 7); a request it starts ends the click.
        {"action that requests", 1, "next", "", "onclick({go.dorequest})", "press:go"},
        {"action that does not request", 1, "next", "", "onclick({=seen}=1)", "request:next"},
        {"action on another event", 1, "next", "", "onload({go.dorequest})", "request:next"},
        {"action that changes the link", 1, "next", "", "onclick({this.url}=other)", "request:other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page per case, so no value or focus from the last click remains.
        CTovikPage::Release(page);
        page = CTovikPage::NewPage();
        auto* qty = add<CControlInput>(kKindInput, "qty");
        qty->param = "qty";
        qty->SetWindowText("5");
        auto* extras = add<CControlCheckbox>(kKindCheckBox, "extras");
        extras->groupName = "extras";
        add<CControl>(kKindComboBox, "fruit");
        button("go", 1, "elsewhere");
        // The button under test is added after go, so go exists for action texts that press it.
        CControlButton* b = button("b", c.type, c.url, c.action);
        b->targetName = c.target;
        show();
        b->Click();
        EXPECT_EQ(joined(), c.expected);
    }
}

TEST_F(ClickTest, ListenerBusyStateAndComparisonComeFirst) {
    CControlButton* b = button("b", 6, "save", "onclick({=seen}=1)");
    show();

    // A listener takes the click: no action text, no commit.
    buttonHooks.listener = true;
    b->Click();
    EXPECT_EQ(joined(), "listener:b");
    std::string seen;
    EXPECT_FALSE(pageaction::GetVariable("seen", &seen));
    buttonHooks.listener = false;

    // While a camera action or a transfer runs the click is dropped whole.
    log.clear();
    SharedData::Instance()->SetBusyState(2);
    b->Click();
    EXPECT_EQ(joined(), "");
    EXPECT_FALSE(pageaction::GetVariable("seen", &seen));
    SharedData::Instance()->SetBusyState(0);

    // A page with a comparison control asks it; a failed check ends the click after the action text.
    page->compare = add<CControl>(kKindCompare, "cmp");
    buttonHooks.comparisonPasses = false;
    log.clear();
    b->Click();
    EXPECT_EQ(joined(), "compare");
    // seen is set although the click ended, which shows the action text ran before the comparison.
    EXPECT_TRUE(pageaction::GetVariable("seen", &seen));
    buttonHooks.comparisonPasses = true;
    log.clear();
    b->Click();
    // A passing check commits; with a comparison the request carries _or=1 and, with no inputs on
    // the page, no other values.
    EXPECT_EQ(joined(), "compare | request:save?_or=1");
}

TEST_F(ClickTest, ALinkThatNamesASubPageGoesToItsHolder) {
    // A link whose path names a sub-page held on the page becomes that holder's parameters, even
    // from a commit type; an unknown path becomes an ordinary request.
    auto* holder = add<CControlSubxml>(kKindSubPage, "holder");
    holder->subName = "detail";
    CControlButton* open = button("open", 1, "detail?item=3");
    CControlButton* missing = button("missing", 1, "nosub?item=3");
    CControlButton* commit = button("commit", 6, "detail?item=4");
    show();
    open->Click();
    EXPECT_EQ(holder->parameters, "detail?item=3");
    EXPECT_EQ(joined(), "") << "the sub-page follows the link, the page stays";
    commit->Click();
    EXPECT_EQ(holder->parameters, "detail?item=4");
    EXPECT_EQ(joined(), "");
    missing->Click();
    EXPECT_EQ(joined(), "request:nosub?item=3");
}

TEST_F(ClickTest, ExitQuestionAnsweredYesClosesAndNoLeavesAll) {
    CControlButton* exit = button("exit", 104, "");
    show();
    exit->Click();
    // Answering No logs only the question and leaves the page current; Yes then adds close.
    EXPECT_EQ(joined(), "ask:TovikBrowser:Really want to exit the browser?");
    EXPECT_EQ(CTovikPage::Current(), page);
    log.clear();
    buttonHooks.answerYes = true;
    exit->Click();
    EXPECT_EQ(joined(), "ask:TovikBrowser:Really want to exit the browser? | close");
}

TEST_F(ClickTest, FocusAndChoiceTypesActOnTheFocusedControl) {
    // Controls are added in order first, box, radio, up, down, act, which sets the order the focus
    // moves through.
    CControlButton* first = button("first", 1, "x");
    auto* box = add<CControlCheckbox>(kKindCheckBox, "box");
    box->groupName = "g";
    auto* radio = add<CControlRadio>(kKindRadio, "radio");
    radio->groupName = "r";
    CControlButton* up = button("up", 5, "");
    CControlButton* down = button("down", 25, "");
    CControlButton* act = button("act", 7, "");
    show();

    page->SetFocusTo(box);
    // Type 7 toggles a focused check box each click and checks a focused radio.
    act->Click();
    EXPECT_TRUE(box->Checked());
    act->Click();
    EXPECT_FALSE(box->Checked());
    page->SetFocusTo(radio);
    act->Click();
    EXPECT_TRUE(radio->Checked());

    page->SetFocusTo(box);
    // Type 5 moves the focus to the previous control, from box to first, and type 25 moves it to
    // the next, back to box.
    up->Click();
    EXPECT_EQ(page->FocusedControl(), first);
    down->Click();
    EXPECT_EQ(page->FocusedControl(), box);
    // The box toggles as a click does: with its log record.
    EXPECT_EQ(joined(), "log:TO_param:box: | log:TO_param:box:");
}

// Mouse rules: the log record of a press, type 111 ignores the mouse, type 23 fires on press and
// on a double click, any other button on release.
TEST_F(ClickTest, MouseRules) {
    struct Case {
        int type;
        const char* focus;  // the focused control when pressed
        std::string afterPress, afterRelease, afterDoubleClick;
        bool showsPressed;
        bool takesFocus;
    };
    // Type 1 logs BU_TOUCH on press and requests on release. Type 111 logs the touch but shows no
    // press, takes no focus and does nothing more. Type 23 logs the focused input's value, masked
    // as *** for inputType 2, and types at once while the focus stays there.
    const Case cases[] = {
        {1, "", "log:BU_TOUCH:b:", "request:next", "log:BU_TOUCH:b:", true, true},
        {111, "", "log:BU_TOUCH:b:", "", "", false, false},
        {23, "qty", "log:BU_param:qty:5 | type:qty=7", "", "type:qty=7", true, false},
        {23, "secret", "log:BU_param:secret:*** | type:secret=7", "", "type:secret=7", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CTovikPage::Release(page);
        page = CTovikPage::NewPage();
        auto* qty = add<CControlInput>(kKindInput, "qty");
        qty->SetWindowText("5");
        auto* secret = add<CControlInput>(kKindInput, "secret");
        secret->inputType = 2;
        secret->SetWindowText("pw");
        // For type 23 the link lists both inputs, so the one focused in each case receives the 7.
        CControlButton* b = button("b", c.type, c.type == 23 ? "7:qty;secret" : "next");
        CControlButton* other = button("other", 1, "x");
        show();
        // The view is shown so the widgets can take real focus and receive the synthetic mouse
        // events.
        view.show();
        CControl* focus = b;
        if (std::string(c.focus) == "qty") focus = qty;
        if (std::string(c.focus) == "secret") focus = secret;
        page->SetFocusTo(focus);
        log.clear();
        const QPoint middle = b->rect().center();
        // Focus moves to another button first, so takesFocus measures only what the press itself
        // does.
        other->setFocus();
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, middle);
        EXPECT_EQ(view.focusWidget() == b, c.takesFocus) << "a press moves the focus";
        EXPECT_EQ(joined(), c.afterPress);
        EXPECT_EQ(b->pressed != 0, c.showsPressed);
        log.clear();
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, middle);
        EXPECT_EQ(joined(), c.afterRelease);
        EXPECT_EQ(b->pressed, 0);
        log.clear();
        // The double click is sent as one raw event, so no extra press or release reaches the
        // button.
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, middle, b->mapToGlobal(middle), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &doubleClick);
        // The double click's log is checked only for types 23 and 111.
        if (c.type == 23 || c.type == 111) {
            EXPECT_EQ(joined(), c.afterDoubleClick);
        }
        // A closing release ends the double click, so no pressed state carries into the next case.
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, middle);
        view.hide();
    }
}

}  // namespace
