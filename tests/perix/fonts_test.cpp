// Font handles: who keeps fonts alive, and the real faces that stand in for the device's.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixedmaker.h"
#include "perix/pc/cperix_pc.h"

namespace {

using perixtest::FixedMaker;

// A control holds the font it shows for as long as it shows it.
struct Control {
    HFONT font;
};

class FontLifetime : public ::testing::Test {
  protected:
    void SetUp() override {
        auto maker = std::make_shared<FixedMaker>();
        live_ = maker->live();
        device_ = std::make_unique<CPerix_PC>();
        device_->SetFontMaker(maker);
        device_->SetLanguage(perix::Language::Japanese);
        ASSERT_EQ(device_->Font_Init(&window_), 0u);
    }
    Control Show(int pageMode, int fontIndex) {
        Control control;
        device_->Font_GetFont(static_cast<std::uint8_t>(pageMode), static_cast<std::uint8_t>(fontIndex),
                              &control.font, GUI_TEXT);
        return control;
    }

    QWidget window_;
    std::shared_ptr<int> live_;
    std::unique_ptr<CPerix_PC> device_;
};

TEST_F(FontLifetime, RenewKeepsFontsThatControlsShow) {
    Control control = Show(1, 1);
    Control fourth = Show(1, 4);
    const int before = *live_;
    ASSERT_EQ(device_->Font_Renew(&window_, u"Simsun"), 0u);
    // The shown fonts are still whole, and the tables hold new ones in the new face.
    EXPECT_EQ(control.font->logFont().height, 32);
    EXPECT_EQ(std::u16string(control.font->logFont().faceName), u"ＭＳ ゴシック");
    const Control renewed = Show(1, 1);
    EXPECT_NE(renewed.font, control.font);
    EXPECT_EQ(std::u16string(renewed.font->logFont().faceName), u"Simsun");
    EXPECT_EQ(renewed.font->logFont().height, 32);
    // GUI modes 1..4 share one renewed font again.
    for (GUIMode mode : {GUIMODE_1, GUIMODE_3, GUIMODE_4}) {
        device_->Font_SetGUIMode(mode);
        EXPECT_EQ(Show(1, 1).font, renewed.font) << mode;
    }
    // Each replaced font went once; the two shown are kept by their controls.
    EXPECT_EQ(*live_, before + 2);
    fourth = Control{};
    EXPECT_EQ(*live_, before + 1);
    control = Control{};
    EXPECT_EQ(*live_, before + 1);  // the soft keyboard's font still holds the old font 1
}

TEST_F(FontLifetime, UninitAndInitAgainFreeEachFontOnceWhenNoControlHoldsIt) {
    Control control = Show(2, 7);
    ASSERT_EQ(device_->Font_Init(&window_), 0u);  // again: the first tables go
    EXPECT_EQ(control.font->logFont().height, 104);
    ASSERT_EQ(device_->Font_Uninit(), 0u);
    EXPECT_EQ(*live_, 1);  // only the shown font is left
    control = Control{};
    EXPECT_EQ(*live_, 0);
}

TEST_F(FontLifetime, DestroyingTheDeviceLeavesShownFontsValid) {
    Control control = Show(1, 11);
    device_.reset();
    EXPECT_EQ(control.font->logFont().width, 34);
    EXPECT_EQ(*live_, 1);
}

TEST_F(FontLifetime, EnlargedFontsStayWithTheirRecordsAcrossSetChanges) {
    device_->Font_SetGUIMode(GUIMODE_1);
    const HFONT standardFirst = Show(1, 1).font;
    device_->Font_SizeRenew(2, &window_);
    device_->Font_SetGUIMode(GUIMODE_1);
    const HFONT compactFirst = Show(1, 1).font;
    device_->Font_SizeRenew(1, &window_);

    ASSERT_EQ(device_->Font_SetGUIMode(GUIMODE_ENLARGED), 0u);
    Control enlarged = Show(1, 1);
    EXPECT_EQ(enlarged.font->logFont().height, 25);
    // Changing the set puts the standard records back before the compact ones are selected.
    device_->Font_SizeRenew(2, &window_);
    device_->Font_SetGUIMode(GUIMODE_1);
    EXPECT_EQ(Show(1, 1).font, compactFirst);
    device_->Font_SizeRenew(1, &window_);
    device_->Font_SetGUIMode(GUIMODE_1);
    EXPECT_EQ(Show(1, 1).font, standardFirst);
    // A control that showed an enlarged font still has it.
    EXPECT_EQ(enlarged.font->logFont().width, 15);

    // Enlarging the compact set works on its own records and restores them.
    device_->Font_SizeRenew(2, &window_);
    device_->Font_SetGUIMode(GUIMODE_ENLARGED);
    EXPECT_EQ(Show(1, 2).font->logFont().width, 30);
    device_->Font_SetGUIMode(GUIMODE_1);
    EXPECT_EQ(Show(1, 1).font, compactFirst);
}

TEST_F(FontLifetime, RenewWhileEnlargedKeepsGuiModeTwoAtItsOwnSizes) {
    device_->Font_SetGUIMode(GUIMODE_ENLARGED);
    ASSERT_EQ(device_->Font_Renew(&window_, u"Tahoma"), 0u);
    for (GUIMode mode : {GUIMODE_1, GUIMODE_2}) {
        device_->Font_SetGUIMode(mode);
        const HFONT font = Show(1, 1).font;
        EXPECT_EQ(font->logFont().height, 32) << mode;
        EXPECT_EQ(std::u16string(font->logFont().faceName), u"Tahoma") << mode;
    }
}

TEST(FontHandle, CopiesShareOneReference) {
    auto live = std::make_shared<int>(0);
    perix::FontHandle a(new FixedMaker::CountedFont(perix::LogFont{}, live));
    EXPECT_EQ(a->RefCount(), 1);
    {
        perix::FontHandle b = a;
        perix::FontHandle c;
        c = b;
        EXPECT_EQ(a->RefCount(), 3);
        perix::FontHandle d(std::move(c));
        EXPECT_FALSE(c);
        EXPECT_EQ(a->RefCount(), 3);
    }
    EXPECT_EQ(a->RefCount(), 1);
    a = nullptr;
    EXPECT_EQ(*live, 0);
}

// ---- The installed faces ---------------------------------------------------------------------

// The device's faces resolve to their installed stand-ins, and a cell-height request gives
// exactly that cell.
TEST(RealFonts, DeviceFacesResolveToTheirStandIns) {
    perix::InstallFaceSubstitutions();
    struct {
        const char16_t* face;
        const char16_t* sample;
        const char* family;
        int cellWidth;
    } cases[] = {
        {u"ＭＳ ゴシック", u"の", "IPAGothic", 16},
        {u"Simsun", u"中", "AR PL UMing CN", 15},
        {u"黑体", u"中", "WenQuanYi Zen Hei", 12},  // a tall face: small glyphs in its cell
        {u"Tahoma", u"MN", "DejaVu Sans", 21},
    };
    perix::QtFontMaker maker;
    for (const auto& c : cases) {
        perix::LogFont description;
        description.height = 32;
        perix::SetFace(description, c.face);
        const HFONT font = maker.Create(description);
        ASSERT_TRUE(font) << c.family;
        EXPECT_EQ(QFontInfo(font->qfont()).family().toStdString(), c.family);
        const perix::Size extent = maker.Extent(*font, c.sample, nullptr);
        EXPECT_EQ((extent.cx + 1) / 2, c.cellWidth) << c.family;
        EXPECT_EQ(extent.cy, 32) << c.family;
    }
}

// The grid the Japanese pages are made for: 16 x 32 cells in page mode 1, double-width and
// double-height fonts exactly twice as large.
TEST(RealFonts, JapaneseCellGrid) {
    QWidget window;
    CPerix_PC device;
    device.SetLanguage(perix::Language::Japanese);
    ASSERT_EQ(device.Font_Init(&window), 0u);
    struct {
        int set, pageMode, fontIndex, width, height;
    } cases[] = {
        {1, 1, 1, 16, 32},  {1, 1, 2, 24, 48},  {1, 1, 11, 32, 32}, {1, 1, 21, 16, 64}, {1, 2, 1, 12, 24},
        {1, 3, 1, 10, 20},  {1, 4, 1, 8, 16},   {1, 5, 1, 8, 16},   {1, 4, 11, 16, 16}, {2, 1, 2, 20, 40},
        {2, 1, 11, 24, 32}, {2, 1, 21, 16, 48}, {2, 4, 1, 8, 16},
    };
    for (const auto& c : cases) {
        device.Font_SizeRenew(c.set, &window);
        std::uint16_t width = 0, height = 0;
        device.Font_GetGUIParam(static_cast<std::uint8_t>(c.pageMode), static_cast<std::uint8_t>(c.fontIndex),
                                GUI_TEXT, nullptr, nullptr, nullptr, &height, &width);
        EXPECT_EQ(width, c.width) << c.set << "/" << c.pageMode << "/" << c.fontIndex;
        EXPECT_EQ(height, c.height) << c.set << "/" << c.pageMode << "/" << c.fontIndex;
    }
    HFONT font;
    device.Font_GetFont(1, 1, &font, GUI_TEXT);
    EXPECT_EQ(QFontInfo(font->qfont()).family().toStdString(), "IPAGothic");
    EXPECT_EQ(QFontMetrics(font->qfont()).height(), 32);
}

// A bitmap face with one 13-pixel strike: every pixel size gives the same 13-pixel cell.
QByteArray BitmapFace() {
    QByteArray bdf =
        "STARTFONT 2.1\n"
        "FONT -misc-tovikfixed-medium-r-normal--13-120-75-75-c-60-iso10646-1\n"
        "SIZE 12 75 75\n"
        "FONTBOUNDINGBOX 6 13 0 -2\n"
        "STARTPROPERTIES 6\n"
        "FAMILY_NAME \"TovikFixed\"\n"
        "FONT_ASCENT 11\n"
        "FONT_DESCENT 2\n"
        "PIXEL_SIZE 13\n"
        "CHARSET_REGISTRY \"ISO10646\"\n"
        "CHARSET_ENCODING \"1\"\n"
        "ENDPROPERTIES\n"
        "CHARS 3\n";
    for (const char* glyph : {"32", "77", "78"}) {  // space, M, N
        bdf += QByteArray("STARTCHAR g") + glyph + "\nENCODING " + glyph +
               "\nSWIDTH 600 0\nDWIDTH 6 0\nBBX 6 13 0 -2\nBITMAP\n";
        for (int row = 0; row < 13; ++row) bdf += "FC\n";
        bdf += "ENDCHAR\n";
    }
    return bdf + "ENDFONT\n";
}

// Fails with a message on standard error, for the child process below.
void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// Fitting a face that does not scale once grew the pixel size for ever and hung start-up. The
// check runs in a child process with an alarm, so that a hang fails instead of stalling the run.
TEST(RealFonts, AFaceThatDoesNotScaleFallsBackToTheDefaultFace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("tovikfixed.bdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(BitmapFace());
    file.close();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(120);
            const int id = QFontDatabase::addApplicationFont(file.fileName());
            Expect(id >= 0, "the bitmap face loads");
            Expect(!QFontDatabase().isScalable(QStringLiteral("TovikFixed")), "the face does not scale");

            perix::QtFontMaker maker;
            for (int cell : {13, 16, 32}) {
                perix::LogFont description;
                description.height = cell;
                perix::SetFace(description, u"TovikFixed");
                const HFONT font = maker.Create(description);
                Expect(bool(font), "a font is made");
                Expect(QFontInfo(font->qfont()).family() != QStringLiteral("TovikFixed"), "the default face");
                const int height = QFontMetrics(font->qfont()).height();
                Expect(height <= cell && height >= cell - 2, "the cell is filled");
                Expect(std::u16string(font->logFont().faceName) == u"TovikFixed", "the description stays");
            }

            // Start-up with the face named in the settings.
            QWidget window;
            CPerix_PC device;
            device.SetLanguage(perix::Language::Japanese);
            Expect(device.Font_Init(&window) == 0, "Font_Init");
            Expect(device.Font_Renew(&window, u"TovikFixed") == 0, "Font_Renew");
            HFONT font;
            device.Font_GetFont(1, 1, &font, GUI_TEXT);
            Expect(QFontMetrics(font->qfont()).height() == 32, "page mode 1 keeps its 32-pixel cell");
            // The child ends without exit handlers: the font library's one-time set-up of the added
            // face is not a leak of ours, and the leak check at exit would fail the child for it.
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
