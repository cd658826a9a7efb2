/*
 * Builds the device's font metric tables and answers its keyboard, barcode, hint and input-method
 * calls. Font_Init takes a sample text and face from the system language, then BuildStandard makes
 * 60 fonts for each of the 8 page modes and fills four shared records per page mode, putting the
 * same records in standardSet_ and activeTable_. BuildCompact then copies those records into
 * compactSet_ and remakes their fonts with smaller steps. Font_SetGUIMode can swap fonts 1..4 of
 * the first three GUI-mode-1 records for large fonts, keeping backups in enlarged_ that
 * UndoEnlarged writes back. Scans reach the host through reader_, from ReportScan or the Alt+F12
 * prompt.
 */
#include "perix/pc/cperix_pc.h"

#include <QFont>
#include <QLocale>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "perix/fontmetrics.h"
#include "perix/perixassert.h"

using perix::FontHandle;
using perix::FontMetricRecord;
using perix::LogFont;

namespace perix {

Language SystemLanguage() {
    switch (QLocale::system().language()) {
        case QLocale::Chinese:
            return Language::Chinese;
        case QLocale::Japanese:
            return Language::Japanese;
        default:
            return Language::Other;
    }
}

void InstallFaceSubstitutions() {
    // call_once inserts the substitutions once per process, however many device objects are
    // constructed.
    static std::once_flag once;
    std::call_once(once, [] {
        // Each stand-in has the cell proportions of the face it replaces: half-width cells
        // half as wide as they are tall.
        QFont::insertSubstitutions(QString::fromUtf16(u"ＭＳ ゴシック"), {QStringLiteral("IPAGothic")});
        QFont::insertSubstitutions(QStringLiteral("Simsun"), {QStringLiteral("AR PL UMing CN")});
        QFont::insertSubstitutions(QString::fromUtf16(u"黑体"), {QStringLiteral("WenQuanYi Zen Hei")});
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans")});
    });
}

}  // namespace perix

namespace {

constexpr std::uint32_t kOk = 0;
// Described cell heights of page modes 1..8 at zoom 100; 0 leaves the height to the maker's
// default cell.
constexpr int kBaseHeights[perix::kPageModes] = {32, 24, 20, 16, 0, 0, 0, 0};
constexpr std::int16_t kButtonPadding[4] = {8, 7, 6, 5};
// These names must match the ones InstallFaceSubstitutions maps, or no substitution applies.
constexpr char16_t kJapaneseFace[] = u"ＭＳ ゴシック";
constexpr char16_t kChineseFace[] = u"Simsun";
constexpr char16_t kOtherFace[] = u"Tahoma";
constexpr char16_t kBoldChineseFace[] = u"黑体";

struct Sampling {
    const char16_t* sample;
    const char16_t* face;
};

// Each sample spans two half-width cells, one full-width character or two Latin letters, which is
// why Measure halves the advance.
Sampling SamplingFor(perix::Language language) {
    switch (language) {
        case perix::Language::Chinese:
            return {u"中", kChineseFace};
        case perix::Language::Japanese:
            return {u"の", kJapaneseFace};
        default:
            return {u"MN", kOtherFace};
    }
}

// A width or height of 0 is passed on as is: QtFontMaker stretches only for a positive width and
// takes its default cell for height 0.
LogFont Describe(int width, int height, const char16_t* face) {
    LogFont description;
    description.height = height;
    description.width = width;
    description.charSet = 1;  // default character set
    perix::SetFace(description, face);
    return description;
}

// A size of the device's own cells at the display zoom.
int Zoomed(int pixels, int zoom) {
    // Integer division truncates: 7 pixels at zoom 150 gives 1050 / 100 = 10.
    return pixels * zoom / 100;
}

// Padding kind j of a font of page mode p whose measured width is `width`.
_guiRect TemplatePadding(int p, int j, int width, int zoom) {
    // Every kind starts at zero, so page modes 5..8 and kinds 0 (text) and 3 (select) get no
    // padding.
    _guiRect r{0, 0, 0, 0};
    if (p > 4) return r;
    switch (j) {
        case 1:
            r.left = r.right = static_cast<std::int16_t>(Zoomed(kButtonPadding[p - 1], zoom));
            break;
        case 2:
            r.top = -2;
            break;
        case 4:
        case 5:
            // The larger of 30 zoomed pixels and the font's width: at zoom 100, width 40 gives 40
            // and width 12 gives 30.
            r.left = static_cast<std::int16_t>(std::max(Zoomed(30, zoom), width));
            break;
        case 6:
            r.right = static_cast<std::int16_t>(Zoomed(24, zoom));
            break;
        default:
            break;
    }
    return r;
}

// GUI mode 1 has no paddings for text, buttons and inputs; GUI mode 2 has them all.
void WritePaddings(FontMetricRecord& gui1, FontMetricRecord& gui2, int p, int k, int zoom) {
    // Reads gui2.widths[k], so callers store font k's width first; kinds 0..2 are text, button and
    // input in PaddingKind's order.
    for (int j = 0; j < perix::kPaddingKinds; ++j) {
        const _guiRect r = TemplatePadding(p, j, gui2.widths[k], zoom);
        gui1.paddings[k][j] = j <= 2 ? _guiRect{0, 0, 0, 0} : r;
        gui2.paddings[k][j] = r;
    }
}

struct Measured {
    int width;
    int height;
};

}  // namespace

// Fonts replaced by the enlarged mode, with what they replaced.
struct CPerix_PC::Enlarged {
    // These share the records with the active table, so writing through them changes what pages
    // read; backups are copies taken before the change and keep the original fonts alive.
    std::shared_ptr<FontMetricRecord> records[3];
    FontMetricRecord backups[3];
};

CPerix_PC::CPerix_PC()
    : language_(perix::SystemLanguage()),
      sound_(perix::MakeSystemSoundSink()),
      inputMethod_(perix::MakeQtInputMethod()),
      scanPrompt_(perix::AskScanCode) {
    perix::InstallFaceSubstitutions();
}
CPerix_PC::~CPerix_PC() = default;

namespace {

HFONT MakeFont(perix::FontMaker& maker, const LogFont& description) {
    HFONT font = maker.Create(description);
    PERIX_PC_ASSERT(font);
    return font;
}

// Without a window there is nothing to measure on: the requested size stands.
Measured Measure(perix::FontMaker& maker, const HFONT& font, const char16_t* sample, QWidget* window,
                 bool measure) {
    // Without measuring, the described size stands, so a description of width 0 gives width 0.
    if (!measure) return {font->logFont().width, font->logFont().height};
    const perix::Size extent = maker.Extent(*font, sample, window);
    // Half the two-cell advance rounded up is one cell: an advance of 17 gives 9.
    return {(extent.cx + 1) / 2, extent.cy};
}

}  // namespace

// Fresh records replace whatever standardSet_ and activeTable_ held for page mode p; GUI modes 3
// and 4 end as copies of mode 2, sharing its fonts.
void CPerix_PC::BuildStandard(int p, bool measure, const char16_t* sample, const char16_t* face) {
    QWidget* window = nullptr;  // extent does not depend on it
    RecordPtr records[4];
    for (int g = 0; g < perix::kGuiModes; ++g) {
        records[g] = std::make_shared<FontMetricRecord>();
        standardSet_[g][p - 1] = records[g];
        activeTable_[g][p - 1] = records[g];
    }
    FontMetricRecord& gui1 = *records[0];
    FontMetricRecord& gui2 = *records[1];

    // Page modes without a base height take the default cell, which only a zoom changes.
    const int base = kBaseHeights[p - 1] != 0
                         ? kBaseHeights[p - 1]
                         : (displayZoom_ == 100 ? 0 : perix::QtFontMaker::kDefaultCellHeight);
    // At zoom 100 page modes 5..8 describe height 0 and get the default cell; at zoom 150 they
    // describe 16 * 150 / 100 = 24, since zooming 0 would stay 0.
    HFONT first = MakeFont(Maker(), Describe(0, Zoomed(base, displayZoom_), face));
    const Measured m0 = Measure(Maker(), first, sample, window, measure);
    // The uint8_t cast keeps w0 and h0 within 0..255, the range of cellWidth and rowHeight.
    const int w0 = static_cast<std::uint8_t>(m0.width);
    const int h0 = static_cast<std::uint8_t>(m0.height);
    for (FontMetricRecord* r : {&gui1, &gui2}) {
        r->fonts[1] = first;
        r->cellWidth = static_cast<std::uint8_t>(w0);
        r->rowHeight = static_cast<std::uint8_t>(h0);
        r->widths[1] = static_cast<std::uint16_t>(w0);
        r->heights[1] = static_cast<std::uint16_t>(h0);
    }
    WritePaddings(gui1, gui2, p, 1, displayZoom_);

    int W = w0, H = h0, W10 = 0, H10 = 0, W20 = 0, H20 = 0;
    // Fonts 2..10 grow by half a cell each way per step; font 11 is two cells wide and one high;
    // fonts 12..20 add whole widths and half heights to font 11's measured size; font 21 is one
    // wide and two high; fonts 22..30 add half widths and whole heights to font 21's; fonts 31..60
    // keep font 30's size. With w0 = 8, h0 = 16: font 2 is 12 × 24, font 10 is 44 × 88, font 11 is
    // 16 × 16.
    for (int k = 2; k <= perix::kFontCount; ++k) {
        const int n = k - 1;
        if (n <= 9) {
            W += w0 / 2;
            H += h0 / 2;
        } else if (n == 10) {
            W = 2 * w0;
            H = h0;
        } else if (n <= 19) {
            W = W10 + (n - 10) * w0;
            H = H10 + ((n - 10) * h0) / 2;
        } else if (n == 20) {
            W = w0;
            H = 2 * h0;
        } else if (n <= 29) {
            W = W20 + ((n - 20) * w0) / 2;
            H = H20 + (n - 20) * h0;
        }
        HFONT font = MakeFont(Maker(), Describe(W, H, face));
        const Measured m = Measure(Maker(), font, sample, window, measure);
        // The measured sizes of fonts 11 and 21 are the bases of the next nine fonts, so they are
        // taken before the next step.
        if (n == 10) W10 = m.width, H10 = m.height;
        if (n == 20) W20 = m.width, H20 = m.height;
        for (FontMetricRecord* r : {&gui1, &gui2}) {
            r->fonts[k] = font;
            r->widths[k] = static_cast<std::uint16_t>(m.width);
            r->heights[k] = static_cast<std::uint16_t>(m.height);
        }
        WritePaddings(gui1, gui2, p, k, displayZoom_);
    }
    *records[2] = gui2;
    *records[3] = gui2;
}

// Must follow BuildStandard for the same page mode, whose records it copies; it leaves the active
// table alone.
void CPerix_PC::BuildCompact(int p, bool measure, const char16_t* sample, const char16_t* face) {
    QWidget* window = nullptr;
    RecordPtr records[4];
    for (int g = 0; g < perix::kGuiModes; ++g) {
        records[g] = std::make_shared<FontMetricRecord>(*standardSet_[g][p - 1]);
        compactSet_[g][p - 1] = records[g];
    }
    FontMetricRecord& gui1 = *records[0];
    FontMetricRecord& gui2 = *records[1];
    const FontMetricRecord& standard = *standardSet_[0][p - 1];

    LogFont description = standard.fonts[1]->logFont();
    // The standard description keeps its size, weight and style; only the face changes.
    perix::SetFace(description, face);
    HFONT first = MakeFont(Maker(), description);
    const Measured m0 = Measure(Maker(), first, sample, window, measure);
    const int w0 = static_cast<std::uint8_t>(m0.width);
    const int h0 = static_cast<std::uint8_t>(m0.height);
    for (FontMetricRecord* r : {&gui1, &gui2}) {
        r->fonts[1] = first;
        r->cellWidth = static_cast<std::uint8_t>(w0);
        r->rowHeight = static_cast<std::uint8_t>(h0);
        r->leftMargin = r->topGap = r->rowGap = 0;
        r->widths[1] = static_cast<std::uint16_t>(w0);
        r->heights[1] = static_cast<std::uint16_t>(h0);
    }
    // Only font 1's paddings are recomputed; fonts 2..60 keep those copied from the standard
    // record.
    WritePaddings(gui1, gui2, p, 1, displayZoom_);

    int W = w0, H = h0, W10 = 0, H10 = 0, W20 = 0, H20 = 0;
    // Steps are half the standard ones: with w0 = 8 and h0 = 16, font 2 is 10 × 20 and font 11 is
    // 12 × 16.
    for (int k = 2; k <= perix::kFontCount; ++k) {
        const int n = k - 1;
        if (n <= 9) {
            W += w0 / 4;
            H += h0 / 4;
        } else if (n == 10) {
            W = w0 + w0 / 2;
            H = h0;
        } else if (n <= 19) {
            W = W10 + ((n - 10) * w0) / 2;
            H = H10 + ((n - 10) * h0) / 4;
        } else if (n == 20) {
            W = w0;
            H = h0 + h0 / 2;
        } else if (n <= 29) {
            W = W20 + ((n - 20) * w0) / 4;
            H = H20 + ((n - 20) * h0) / 2;
        }
        description = standard.fonts[k]->logFont();
        perix::SetFace(description, face);
        description.width = W;
        description.height = H;
        HFONT font = MakeFont(Maker(), description);
        const Measured m = Measure(Maker(), font, sample, window, measure);
        if (n == 10) W10 = m.width, H10 = m.height;
        if (n == 20) W20 = m.width, H20 = m.height;
        for (FontMetricRecord* r : {&gui1, &gui2}) {
            r->fonts[k] = font;
            r->widths[k] = static_cast<std::uint16_t>(m.width);
            r->heights[k] = static_cast<std::uint16_t>(m.height);
        }
    }
    *records[2] = gui2;
    *records[3] = gui2;
}

// The qualified call runs this class's Font_Uninit, dropping enlarged state too; fonts are
// measured only when a window is given.
std::uint32_t CPerix_PC::Font_Init(HWND window) {
    // Building again drops the old tables; fonts that controls still show live on with them.
    CPerix_PC::Font_Uninit();
    const Sampling sampling = SamplingFor(language_);
    const bool measure = window != nullptr;
    for (int p = 1; p <= perix::kPageModes; ++p) BuildStandard(p, measure, sampling.sample, sampling.face);

    // Special fonts 0 and 1 share one font of described height 18; font 2 is font 1 of GUI mode 1,
    // page mode 1.
    specialFonts_[0] = MakeFont(Maker(), Describe(0, 18, sampling.face));
    specialFonts_[1] = specialFonts_[0];
    specialFonts_[2] = standardSet_[0][0]->fonts[1];
    guiMode_ = 2;
    origin_ = POINT{};
    originKind_ = ORIGIN_CLIENT_TOP_LEFT;

    for (int p = 1; p <= perix::kPageModes; ++p) BuildCompact(p, measure, sampling.sample, sampling.face);
    return kOk;
}

std::uint32_t CPerix_PC::Font_Renew(HWND window, const char16_t* face) {
    // Restored and forgotten first, so no backup taken before the renewal is written over what it
    // makes.
    UndoEnlarged();
    return CPerix::Font_Renew(window, face);
}

std::uint32_t CPerix_PC::Font_SizeRenew(int selector, HWND window) {
    UndoEnlarged();
    return CPerix::Font_SizeRenew(selector, window);
}

std::uint32_t CPerix_PC::Font_Uninit() {
    // Backups are discarded, not written back.
    enlarged_.reset();
    return CPerix::Font_Uninit();
}

std::uint32_t CPerix_PC::Font_SetGUIMode(GUIMode mode) {
    // Only the low byte picks the mode; the full value still goes to the base class.
    const std::uint8_t low = static_cast<std::uint8_t>(mode & 0xFF);
    // Nothing is made while enlarged fonts are in place, so asking twice keeps the first set and
    // its backups.
    if (low == GUIMODE_ENLARGED && !enlarged_) {
        struct Base {
            int w, h;
        };
        constexpr Base kBases[3] = {{15, 25}, {10, 20}, {8, 15}};
        const char16_t* face = language_ == perix::Language::Japanese ? kJapaneseFace : kBoldChineseFace;
        // Make every font first, so a failure leaves the records as they were.
        HFONT fonts[3][5];
        bool made = true;
        for (int p = 0; p < 3 && made; ++p) {
            const int w = Zoomed(kBases[p].w, displayZoom_), h = Zoomed(kBases[p].h, displayZoom_);
            // Index 0 is unused; fonts 1..4 are one cell, double width, double height and both: at
            // zoom 100 page mode 1 gets 15 × 25, 30 × 25, 15 × 50 and 30 × 50.
            const int sizes[5][2] = {{0, 0}, {w, h}, {2 * w, h}, {w, 2 * h}, {2 * w, 2 * h}};
            for (int k = 1; k <= 4 && made; ++k) {
                fonts[p][k] = Maker().Create(Describe(sizes[k][0], sizes[k][1], face));
                // Create is called directly, so a null font stops both loops instead of asserting.
                made = static_cast<bool>(fonts[p][k]);
            }
        }
        if (made) {
            auto swap = std::make_unique<Enlarged>();
            for (int p = 0; p < 3; ++p) {
                // While activeTable_ shares these records with standardSet_, as Font_Init leaves
                // it, the standard records change too.
                const RecordPtr& record = activeTable_[0][p];
                PERIX_PC_ASSERT(record);
                swap->records[p] = record;
                swap->backups[p] = *record;
                record->cellWidth = static_cast<std::uint8_t>(Zoomed(kBases[p].w, displayZoom_));
                record->rowHeight = static_cast<std::uint8_t>(Zoomed(kBases[p].h, displayZoom_));
                for (int k = 1; k <= 4; ++k) {
                    record->fonts[k] = fonts[p][k];
                    // Widths and heights are the described sizes, not measured ones.
                    record->widths[k] = static_cast<std::uint16_t>(fonts[p][k]->logFont().width);
                    record->heights[k] = static_cast<std::uint16_t>(fonts[p][k]->logFont().height);
                }
            }
            enlarged_ = std::move(swap);
        }
    } else if (low == GUIMODE_1 && enlarged_) {
        // Only GUI mode 1 undoes the enlarged fonts; other modes keep them.
        UndoEnlarged();
    }
    return CPerix::Font_SetGUIMode(mode);
}

// The records themselves are put back, wherever the active table points now.
void CPerix_PC::UndoEnlarged() {
    if (!enlarged_) return;
    // Overwriting each record from its backup also releases the enlarged fonts it held.
    for (int p = 0; p < 3; ++p) *enlarged_->records[p] = enlarged_->backups[p];
    enlarged_.reset();
}

KEY_OPERATION CPerix_PC::Keyboard_Monitor(std::uint32_t* message, std::uint32_t* key, std::intptr_t*,
                                          _FocusData* focus) {
    constexpr std::uint32_t kKeyDown = 0x100, kKeyUp = 0x101, kSysKeyDown = 0x104, kPad0 = 0x60, kPad9 = 0x69;
    // The developer's scan stands in for a scanner's trigger; it is no key for the page.
    if (message && key && *message == kSysKeyDown && *key == kDeveloperScanKey && reader_) {
        std::string code;
        // The prompt's parent is the focused control's top-level window, or FocusWindow() without
        // one.
        QWidget* parent = focus && focus->window ? focus->window->window() : perix::FocusWindow();
        if (scanPrompt_ && scanPrompt_(parent, &code)) ReportScan(0, code);
        // Consumed even when no code is entered; without a reader, Alt+F12 passes on.
        return KEY_CONSUMED;
    }
    // Keypad digits on key down and up drop by 0x30: kPad0 (0x60) becomes 0x30.
    if (message && key && (*message == kKeyDown || *message == kKeyUp) && *key >= kPad0 && *key <= kPad9) {
        *key -= 0x30;
    }
    return KEY_PASS;
}

std::uint32_t CPerix_PC::Hard_GetUniqueID(char* buffer, std::uint32_t* size) {
    return UniqueId(buffer, size, "Pa", 1);
}

std::uint32_t CPerix_PC::Barcode_SetReadable(std::uint32_t readable, std::uint32_t, std::uint32_t,
                                             std::uint32_t, Barcode_Validate) {
    // Only the first argument is kept; ReadableSymbology returns it.
    readable_ = readable;
    return kOk;
}

// Alt with keypad 4 ends the program.
std::uint32_t CPerix_PC::HotKey_RegisterExitApp(std::uint32_t* keys, std::uint32_t* count) {
    // count holds the capacity on entry and the number of keys written on return.
    PERIX_PC_ASSERT(keys && count);
    if (*count < 2) {  // no room: the hot key stays unregistered
        *count = 0;
        return 1;
    }
    keys[0] = 18;
    keys[1] = 100;
    *count = 2;
    return kOk;
}

std::uint32_t CPerix_PC::Hard_HintAction(std::uint8_t flags, std::uint8_t onTime, std::uint8_t offTime,
                                         std::uint8_t count, const char* path, std::uint32_t* result) {
    PERIX_PC_ASSERT(result);
    *result = 0;
    // result is cleared before the hint plays; kOk returns whatever PlayHint does.
    perix::PlayHint(*sound_, flags, onTime, offTime, count, path);
    return kOk;
}

std::uint32_t CPerix_PC::Hard_HintAction(HintAction action) {
    perix::PlayEventHint(*sound_, static_cast<std::uint32_t>(action));
    return kOk;
}

// A focused input of native full-width mode opens the input method; anything else closes the
// input method of its window, or of the focused window without one.
std::uint32_t CPerix_PC::Ime_ChangeFocus(_FocusData* focus) {
    constexpr std::int32_t kInputKind = 3;
    constexpr std::uint8_t kNativeFullWidth = 2;
    // With neither window, nothing is opened or closed.
    QWidget* window = focus && focus->window ? focus->window : perix::FocusWindow();
    if (!window) return kOk;
    if (focus && focus->kind == kInputKind && focus->focused != 0 && focus->inputAttr[2] == kNativeFullWidth)
        inputMethod_->Open(window);
    else
        inputMethod_->Close(window);
    return kOk;
}

std::uint32_t CPerix_PC::Barcode_Init(ReadCallback callback, HWND) {
    reader_ = callback;
    return kOk;
}

std::uint32_t CPerix_PC::Barcode_Uninit() {
    // With no reader, ReportScan returns false and Alt+F12 is not consumed.
    reader_ = nullptr;
    return kOk;
}

bool CPerix_PC::ReportScan(std::uint32_t symbology, const std::string& code) {
    if (!reader_ || code.empty()) return false;
    reader_(symbology, code.data(), static_cast<std::uint32_t>(code.size()), 0);
    return true;
}
