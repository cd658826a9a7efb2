// Base bodies of the device object: what a device without the feature answers.

#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "perix/fontmetrics.h"
#include "perix/perix.h"
#include "perix/perixassert.h"
#include "perix/system.h"

using perix::ClampFontIndex;
using perix::ClampPageMode;
using perix::FontMetricRecord;

namespace {

// The two status codes the methods here return: 0 for success and 1 for failure.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kFail = 1;

// A device without a camera says so; without a screen to show it on, standard error does.
void DeviceNotSupported(QWidget* parent) {
    // A null parent cannot host a message box, so the warning goes to standard error instead.
    if (parent) {
        QMessageBox::warning(parent, QStringLiteral("Camera Error"), QStringLiteral("Device not support!"));
    } else {
        std::fprintf(stderr, "Camera Error: Device not support!\n");
    }
}

}  // namespace

// A default Qt font maker is installed up front, so Maker() has something to dereference before
// SetFontMaker is ever called; copies made by the defaulted copy operations share the same maker
// through the shared pointer.
CPerix::CPerix() : maker_(std::make_shared<perix::QtFontMaker>()) {}
CPerix::~CPerix() = default;
CPerix::CPerix(const CPerix&) = default;
CPerix& CPerix::operator=(const CPerix&) = default;

// A GUI mode outside 1 to 4 is read as mode 2; for example, guiMode_ 0 selects row index 1.
// pageMode is 1-based and is expected to have been clamped already; every caller here passes
// ClampPageMode's result.
perix::FontMetricRecord& CPerix::ActiveRecord(int pageMode) const {
    const int gui = guiMode_ >= 1 && guiMode_ <= 4 ? guiMode_ : 2;
    const RecordPtr& record = activeTable_[gui - 1][pageMode - 1];
    PERIX_ASSERT(record);  // the fonts are built before any lookup
    return *record;
}

// maker_ is never null: the constructor and SetFontMaker both install a maker.
perix::FontMaker& CPerix::Maker() const {
    return *maker_;
}

// Passing null restores the default Qt maker rather than leaving the object without one.
void CPerix::SetFontMaker(std::shared_ptr<perix::FontMaker> maker) {
    maker_ = maker ? std::move(maker) : std::make_shared<perix::QtFontMaker>();
}

// ---- Shell ----------------------------------------------------------------------------------

void CPerix::Shell_DlgInit(HWND) {}
void CPerix::Shell_DlgOnActiveApp(HWND, int) {}
void CPerix::Shell_DlgUninit(HWND) {}

// Registers no procedures: the count is set to zero and must point somewhere, and the array is
// never touched.
std::uint32_t CPerix::Shell_RegisterNotifyMsg(ShellNotifyProc*, std::uint32_t*, std::uint32_t* count) {
    PERIX_ASSERT(count);
    *count = 0;
    return kOk;
}

// The key overload behaves the same way: zero procedures and an untouched array.
std::uint32_t CPerix::Shell_RegisterNotifyMsg(KeyNotifyProc*, std::uint32_t*, std::uint32_t* count) {
    PERIX_ASSERT(count);
    *count = 0;
    return kOk;
}

// ---- Fonts ----------------------------------------------------------------------------------

// A device without a metric set has nothing to lay pages out with.
std::uint32_t CPerix::Font_Init(HWND) {
    return kFail;
}

// Renews every page mode with the new face. GUI modes 1 and 2 get new fonts, modes 3 and 4 end up
// as copies of mode 2, and the GUI mode and coordinate origin are reset.
std::uint32_t CPerix::Font_Renew(HWND, const char16_t* face) {
    PERIX_ASSERT(face);
    for (int p = 0; p < perix::kPageModes; ++p) {
        // Pointers to this page mode's slot in each of the four GUI-mode rows, in mode order 1 to
        // 4.
        RecordPtr* column[4] = {&activeTable_[0][p], &activeTable_[1][p], &activeTable_[2][p],
                                &activeTable_[3][p]};
        PERIX_ASSERT(*column[0] && *column[1] && *column[2] && *column[3]);
        FontMetricRecord& first = **column[0];
        FontMetricRecord& second = **column[1];
        // Font slots are numbered 1 to kFontCount inclusive; slot 0 is neither read nor renewed.
        for (int k = 1; k <= perix::kFontCount; ++k) {
            const HFONT old1 = first.fonts[k];
            // Both old fonts are read before either slot is written, so the sharing test below
            // compares the fonts as they were before renewal.
            const HFONT old2 = second.fonts[k];
            PERIX_ASSERT(old1);
            // The old font's description is kept and only its face changes, so size and weight
            // carry over to the renewed font.
            perix::LogFont description = old1->logFont();
            perix::SetFace(description, face);
            HFONT renewed = Maker().Create(description);
            PERIX_ASSERT(renewed);
            first.fonts[k] = renewed;
            // GUI mode 2 shares the font unless it has one of its own (the enlarged fonts are
            // only in GUI mode 1): then it gets its own renewed font.
            if (old2 == old1 || !old2) {
                second.fonts[k] = renewed;
            } else {
                // A separate font in mode 2 is rebuilt from its own description, keeping its own
                // size.
                description = old2->logFont();
                perix::SetFace(description, face);
                second.fonts[k] = Maker().Create(description);
                PERIX_ASSERT(second.fonts[k]);
            }
            // The old fonts go when the last control showing them lets go.
        }
        **column[2] = second;
        **column[3] = second;
    }
    // By this point GUI modes 3 and 4 hold copies of the renewed mode-2 record. The mode goes back
    // to 2 and the origin to the client top-left, the origin kind that Font_Tovik2Pixel asserts.
    guiMode_ = 2;
    origin_ = POINT{};
    originKind_ = ORIGIN_CLIENT_TOP_LEFT;
    return kOk;
}

// Selector 2 picks the compact set; any other value, 0 included, picks the standard set.
std::uint32_t CPerix::Font_SizeRenew(int selector, HWND) {
    const Table& source = selector == 2 ? compactSet_ : standardSet_;
    for (int g = 0; g < perix::kGuiModes; ++g) {
        for (int p = 0; p < perix::kPageModes; ++p) activeTable_[g][p] = source[g][p];
    }
    PERIX_ASSERT(activeTable_[0][0]);
    // Special slot 2, which Font_GetFont returns for GUI_SIP_FONT, takes font 1 of GUI mode 1,
    // page mode 1.
    specialFonts_[2] = activeTable_[0][0]->fonts[1];
    // Special slot 0, the first taskbar font, is only checked here and must already have been set.
    PERIX_ASSERT(specialFonts_[0]);
    // The same reset as Font_Renew, so pixel conversion works right after a size change.
    guiMode_ = 2;
    origin_ = POINT{};
    originKind_ = ORIGIN_CLIENT_TOP_LEFT;
    return kOk;
}

// Once everything is cleared, any font lookup asserts in ActiveRecord until Font_SizeRenew loads a
// set again.
std::uint32_t CPerix::Font_Uninit() {
    for (int g = 0; g < perix::kGuiModes; ++g) {
        for (int p = 0; p < perix::kPageModes; ++p) {
            activeTable_[g][p].reset();
            standardSet_[g][p].reset();
            compactSet_[g][p].reset();
        }
    }
    for (HFONT& font : specialFonts_) font = nullptr;
    return kOk;
}

// Control kinds up to GUI_MAX_CONTROL read the active record at the clamped page mode and font
// index. The two taskbar kinds and the SIP kind read special slots 0, 1 and 2; any other kind
// asserts.
std::uint32_t CPerix::Font_GetFont(std::uint8_t pageMode, std::uint8_t fontIndex, HFONT* font,
                                   GUICtlKind kind) {
    PERIX_ASSERT(font);
    const std::uint32_t k = kind;
    if (k <= GUI_MAX_CONTROL) {
        *font = ActiveRecord(ClampPageMode(pageMode)).fonts[ClampFontIndex(fontIndex)];
    } else if (k == GUI_TASKBAR_FONT1) {
        *font = specialFonts_[0];
    } else if (k == GUI_TASKBAR_FONT2) {
        *font = specialFonts_[1];
    } else {
        PERIX_ASSERT(k == GUI_SIP_FONT);
        *font = specialFonts_[2];
    }
    return kOk;
}

std::uint32_t CPerix::Font_SetGUIMode(GUIMode mode) {
    // Only the low byte counts. Values 1 to 4 are kept as they are, GUIMODE_ENLARGED maps to 1,
    // and anything else maps to 2. For example, 0x0103 selects mode 3.
    const std::uint8_t low = static_cast<std::uint8_t>(mode & 0xFF);
    if (low >= 1 && low <= 4) {
        guiMode_ = low;
    } else if (low == GUIMODE_ENLARGED) {
        guiMode_ = 1;
    } else {
        guiMode_ = 2;
    }
    return kOk;
}

std::uint32_t CPerix::Font_GetGUIParam(std::uint8_t pageMode, std::uint8_t fontIndex, GUICtlKind kind,
                                       _guiRect* rect, std::uint16_t* horizontal, std::uint16_t* vertical,
                                       std::uint16_t* height, std::uint16_t* width) {
    // The control kind chooses a padding column, and a kind without one asserts.
    const int j = perix::PaddingKind(kind);
    PERIX_ASSERT(j >= 0);
    const FontMetricRecord& record = ActiveRecord(ClampPageMode(pageMode));
    const int k = ClampFontIndex(fontIndex);
    // Padding for the clamped font index and this kind's column.
    const _guiRect& r = record.paddings[k][j];
    if (rect) *rect = r;
    // Each output pointer is optional; horizontal is the sum of left and right padding.
    if (horizontal) *horizontal = static_cast<std::uint16_t>(r.left + r.right);
    // Always uses font 1's height, whatever font was asked for. For example, rowHeight 30,
    // heights[1] 20, top 2 and bottom 3 give 5.
    if (vertical)
        *vertical = static_cast<std::uint16_t>(record.rowHeight - record.heights[1] - r.bottom - r.top);
    if (height) *height = record.heights[k];
    if (width) *width = record.widths[k];
    return kOk;
}

std::uint32_t CPerix::Font_GetGUIGapTop(std::uint8_t pageMode, std::uint8_t, GUICtlKind kind,
                                        std::uint16_t* gap) {
    // Only control kinds have a top gap. The font index is ignored and the answer is the record's
    // topGap.
    PERIX_ASSERT(static_cast<std::uint32_t>(kind) <= GUI_MAX_CONTROL);
    PERIX_ASSERT(gap);
    *gap = ActiveRecord(ClampPageMode(pageMode)).topGap;
    return kOk;
}

// Either output may be null. size carries the record's cell width and row height.
std::uint32_t CPerix::Font_GetRowSize(std::uint8_t pageMode, SIZE* size, std::uint8_t* rowGap) {
    const FontMetricRecord& record = ActiveRecord(ClampPageMode(pageMode));
    if (size) {
        size->cx = record.cellWidth;
        size->cy = record.rowHeight;
    }
    if (rowGap) *rowGap = record.rowGap;
    return kOk;
}

namespace {

// Column and row are 1-based. x = leftMargin + cellWidth·(column−1); y = topGap +
// (rowHeight+rowGap)·(row−1), halved with truncation when halfRow is set. For example, leftMargin
// 4, cellWidth 10 and column 3 give x 24; topGap 2, rowHeight 20, rowGap 4 and row 3 give y 50, or
// 26 when halved. The origin is added only when useOrigin is set.
perix::Point CellToPixel(const FontMetricRecord& record, int cellWidth, int rowHeight, int column, int row,
                         bool halfRow, bool useOrigin, perix::Point origin) {
    perix::Point point;
    point.x = record.leftMargin + cellWidth * (column - 1) + (useOrigin ? origin.x : 0);
    point.y = record.topGap + ((rowHeight + record.rowGap) * (row - 1)) / (halfRow ? 2 : 1) +
              (useOrigin ? origin.y : 0);
    return point;
}

}  // namespace

// The cell is the chosen font's own width and height, not the record's grid cell.
std::uint32_t CPerix::Font_Tovik2Pixel(std::uint8_t pageMode, std::uint8_t fontIndex, std::uint8_t column,
                                       std::uint8_t row, POINT* point, bool halfRow, bool useOrigin) {
    PERIX_ASSERT(point);
    // Only the client top-left origin kind is handled. After Font_SetCordinateOrgin sets another
    // kind, this asserts until Font_Renew or Font_SizeRenew resets it.
    PERIX_ASSERT(originKind_ == ORIGIN_CLIENT_TOP_LEFT);
    const FontMetricRecord& record = ActiveRecord(ClampPageMode(pageMode));
    const int k = ClampFontIndex(fontIndex);
    *point =
        CellToPixel(record, record.widths[k], record.heights[k], column, row, halfRow, useOrigin, origin_);
    return kOk;
}

// The grid form uses the record's cellWidth and rowHeight, so columns line up regardless of font.
std::uint32_t CPerix::Font_Tovik2Pixel(std::uint8_t pageMode, std::uint8_t column, std::uint8_t row,
                                       POINT* point, bool halfRow, bool useOrigin) {
    PERIX_ASSERT(point);
    PERIX_ASSERT(originKind_ == ORIGIN_CLIENT_TOP_LEFT);
    const FontMetricRecord& record = ActiveRecord(ClampPageMode(pageMode));
    *point =
        CellToPixel(record, record.cellWidth, record.rowHeight, column, row, halfRow, useOrigin, origin_);
    return kOk;
}

// Kinds 0 to 3 are accepted and stored unchanged, but the pixel conversions above accept only the
// client top-left kind.
std::uint32_t CPerix::Font_SetCordinateOrgin(POINT origin, CordinateOrgin kind) {
    PERIX_ASSERT(kind >= 0 && kind <= 3);
    origin_ = origin;
    originKind_ = kind;
    return kOk;
}

// The mode is only stored; nothing else here acts on it.
std::uint32_t CPerix::Control_Size_Mode(std::uint32_t mode, HWND) {
    controlSizeMode_ = mode;
    return kOk;
}

// ---- Keyboard -------------------------------------------------------------------------------

std::uint32_t CPerix::Keyboard_Init(HWND, int*) {
    return kOk;
}
std::uint32_t CPerix::Keyboard_Uninit() {
    return kOk;
}
// Every key passes through untouched, and no output is written.
KEY_OPERATION CPerix::Keyboard_Monitor(std::uint32_t*, std::uint32_t*, std::intptr_t*, _FocusData*) {
    return KEY_PASS;
}

// There is no desktop-wide keyboard hook here: "installing" remembers the procedure and the
// window it reports to, for a device build that feeds it from its own input source.
std::uint32_t CPerix::Keyboard_OnActiveApp(void* instance, HWND target, int active) {
    // Keyboard_IsSupportHook here reports no hook, so this returns kOk at once and hookProc_ stays
    // as it was.
    KeyboardHookProc proc = nullptr;
    if (!Keyboard_IsSupportHook(&proc)) return kOk;
    PERIX_ASSERT(proc);
    // Deactivation clears only the procedure; hookTarget_ keeps the last window.
    if (!active) {
        hookProc_ = nullptr;
        return kOk;
    }
    PERIX_ASSERT(instance && target);
    hookProc_ = proc;
    hookTarget_ = target;
    return kOk;
}

bool CPerix::Keyboard_IsSupportHook(KeyboardHookProc*) {
    return false;
}

// Both pointers must be non-null even though no keys are written.
std::uint32_t CPerix::Keyboard_GetTransform(std::uint32_t* keys, std::uint32_t* count) {
    PERIX_ASSERT(keys && count);
    *count = 0;
    return kOk;
}

// ---- Hardware -------------------------------------------------------------------------------

std::uint32_t CPerix::Hard_GetUniqueID(char* buffer, std::uint32_t* size) {
    // The minimum size 13 is only asserted; writing still needs the full 15 bytes checked in
    // UniqueId.
    return UniqueId(buffer, size, "Xx", 13);
}

// "<prefix>" and the twelve hex digits of an adapter's address: 14 characters and the terminator.
// A caller may pass a stored identifier to keep the adapter it had before.
std::uint32_t CPerix::UniqueId(char* buffer, std::uint32_t* size, const char* prefix, std::uint32_t minSize) {
    // A null buffer is a size query that succeeds with 15. A buffer below 15 fails and reports 15,
    // so a 13- or 14-byte buffer passes the assertion but still fails.
    constexpr std::uint32_t kNeeded = 15;
    PERIX_ASSERT(size && *size >= minSize);
    if (!buffer) {
        *size = kNeeded;
        return kOk;
    }
    // Never write past the caller's buffer.
    if (*size < kNeeded) {
        *size = kNeeded;
        return kFail;
    }

    std::vector<perix::NetworkAdapterInfo> adapters;
    // An empty list is retried once a second; after ten waits the call fails, so it can block for
    // about ten seconds. Any listing error fails at once.
    if (!perix::ListAdapters(&adapters)) return kFail;
    for (int waits = 0; adapters.empty(); ++waits) {
        if (waits == 10) return kFail;
        perix::SleepMs(1000);
        if (!perix::ListAdapters(&adapters)) return kFail;
    }

    // The caller's existing text, at most 15 characters and never past *size, is kept as the
    // identifier to look for.
    char given[16] = {};
    std::size_t givenLength = 0;
    while (givenLength < *size && givenLength < sizeof(given) - 1 && buffer[givenLength] != 0) {
        given[givenLength] = buffer[givenLength];
        ++givenLength;
    }
    const bool emptyOnEntry = givenLength == 0;

    char formatted[kNeeded] = {};
    bool haveOne = false;
    // Writes a placeholder prefix and twelve uppercase hex digits. Addresses shorter than six
    // bytes are padded with zero bytes; longer ones use their first six.
    auto format = [&](const std::vector<std::uint8_t>& address) {
        std::uint8_t bytes[6] = {};
        for (std::size_t i = 0; i < 6 && i < address.size(); ++i) bytes[i] = address[i];
        std::snprintf(formatted, sizeof(formatted), "Xx%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                      bytes[2], bytes[3], bytes[4], bytes[5]);
        haveOne = true;
    };
    // Each Ethernet adapter with a six-byte address overwrites the result. The loop stops at the
    // first one when the buffer was empty, or at the one whose digits match the given identifier
    // after its first two characters, so a different stored prefix still matches. With no match,
    // the last such adapter wins. Other adapters count only while nothing has been formatted yet.
    for (const auto& adapter : adapters) {
        if (adapter.ethernet && adapter.address.size() == 6) {
            format(adapter.address);
            if (emptyOnEntry || (givenLength > 2 && std::strcmp(given + 2, formatted + 2) == 0)) break;
        } else if (!adapter.address.empty() && !haveOne) {
            format(adapter.address);
        }
    }
    // With no adapter that has an address, the call fails and the buffer keeps its old text.
    if (!haveOne) return kFail;
    // The first two characters of prefix replace the placeholder, so prefix must hold at least two
    // characters.
    formatted[0] = prefix[0];
    formatted[1] = prefix[1];
    // All 15 bytes are copied, terminator included; *size is left unchanged on success.
    std::memcpy(buffer, formatted, kNeeded);
    return kOk;
}

std::uint32_t CPerix::Hard_HintInit() {
    return kOk;
}
std::uint32_t CPerix::Hard_HintUninit() {
    return kOk;
}
std::uint32_t CPerix::Hard_HintAction(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, const char*,
                                      std::uint32_t*) {
    return kOk;
}
std::uint32_t CPerix::Hard_HintAction(HintAction) {
    return kOk;
}
std::uint32_t CPerix::Hard_GetBluetoothObj(void**) {
    return kFail;
}

// Starting either camera mode shows the unsupported warning and fails, while stopping always
// succeeds.
std::uint32_t CPerix::Hard_StartCamera(void*, HWND parent, const char*) {
    DeviceNotSupported(parent);
    return kFail;
}
std::uint32_t CPerix::Hard_StopCamera() {
    return kOk;
}
std::uint32_t CPerix::Hard_StartCameraScan(void*, HWND parent, const char*, int*) {
    DeviceNotSupported(parent);
    return kFail;
}
std::uint32_t CPerix::Hard_StopCameraScan() {
    return kOk;
}
// Hardware features this device lacks report failure; the buzzer, hint, touch and lock calls
// succeed without doing anything.
std::uint32_t CPerix::Hard_GPSInit(std::uint32_t) {
    return kFail;
}
std::uint32_t CPerix::Hard_SetBLightBright(const char*) {
    return kFail;
}
std::uint32_t CPerix::Hard_SetKeyLightBright(const char*) {
    return kFail;
}
std::uint32_t CPerix::Hard_GetBluetoothStatus(std::uint32_t*, std::uint32_t*) {
    return kFail;
}
std::uint32_t CPerix::Hard_GetHardType(std::uint32_t*) {
    return kFail;
}
std::uint32_t CPerix::Hard_GPSUninit() {
    return kOk;
}
std::uint32_t CPerix::Hard_GPSQueryData(_GPSData&) {
    return kFail;
}
std::uint32_t CPerix::Hard_BuzzerInit(std::uint32_t, std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Hard_BuzzerVolume(std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Hard_BuzzerPitch(std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Hard_BuzzerKey(std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Hard_SetTouchPanelEnable(int) {
    return kOk;
}
std::uint32_t CPerix::Hard_GetHTSerialNo(char*) {
    return kFail;
}
std::uint32_t CPerix::Hard_GetProductNumber(char*) {
    return kOk;
}
std::uint32_t CPerix::Hard_GetTelNumber(char16_t*) {
    return kOk;
}
std::uint32_t CPerix::Hard_GetBuzzerVolume(std::uint32_t*) {
    return kOk;
}
std::uint32_t CPerix::Hard_LockKeyMouse() {
    return kOk;
}
std::uint32_t CPerix::Hard_UnlockKeyMouse() {
    return kOk;
}

// ---- Barcode --------------------------------------------------------------------------------

std::uint32_t CPerix::Barcode_Init(ReadCallback, HWND) {
    return kOk;
}
std::uint32_t CPerix::Barcode_SetScanMode(int) {
    return kOk;
}
std::uint32_t CPerix::Barcode_SetBuzzerFrequency(int) {
    return kOk;
}
std::uint32_t CPerix::Barcode_RegisterNotifyMsg(BarcodeNotifyProc*, std::uint32_t*, std::uint32_t* count) {
    PERIX_ASSERT(count);
    *count = 0;
    return kOk;
}
std::uint32_t CPerix::Barcode_Uninit() {
    return kOk;
}
std::uint32_t CPerix::Barcode_TrigglePress(std::uint32_t, std::int32_t) {
    return kOk;
}
std::uint32_t CPerix::Barcode_TriggleRelease(std::uint32_t, std::int32_t) {
    return kOk;
}
std::uint32_t CPerix::Barcode_SetParam(const _Barcode_Set*) {
    return kOk;
}
std::uint32_t CPerix::Barcode_Allow() {
    return kOk;
}
std::uint32_t CPerix::Barcode_Forbidden() {
    return kOk;
}
std::uint32_t CPerix::Barcode_ReScan() {
    return kOk;
}
std::uint32_t CPerix::Barcode_SetReadable(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                          Barcode_Validate) {
    return kOk;
}

// ---- Printing -------------------------------------------------------------------------------

PrinterManagerType CPerix::Print_SelectPrinterManager(std::uint8_t, std::uint8_t) {
    // Always the host manager, which is why the custom print entry points below should never run.
    return PRINTER_MANAGER_HOST;
}

// Only reached when the device names a printer manager of its own, which this one never does.
std::uint32_t CPerix::Print_CustomConnector(void*, PrintStepProc, const void*, const char*, std::uint32_t,
                                            std::uint8_t, std::uint8_t, std::uint8_t, const char*) {
    perix::AssertFailed("ASSERTFailed", __FILE__, __LINE__);
}
// Same as Print_CustomConnector: reaching it reports an assertion failure with this file and line.
std::uint32_t CPerix::Print_CustomAction(void*, PrintStepProc, const void*, const char*, std::uint32_t,
                                         std::uint8_t, std::uint8_t, std::uint8_t, const char*) {
    perix::AssertFailed("ASSERTFailed", __FILE__, __LINE__);
}

// ---- Network --------------------------------------------------------------------------------

std::uint32_t CPerix::Network_Init(std::uint32_t, std::uint32_t&, int, std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Network_Init() {
    return kOk;
}
std::uint32_t CPerix::Network_Uninit() {
    return kOk;
}
// Dial-up, adapter and wireless calls all fail; only initialising and uninitialising the network
// succeed.
std::uint32_t CPerix::Network_Dialup() {
    return kFail;
}
std::uint32_t CPerix::Network_Hangup() {
    return kFail;
}
std::uint32_t CPerix::Network_GetAdapterStatus(NetworkAdapter, AdapterStatus*, SignalStrength*) {
    return kFail;
}
std::uint32_t CPerix::Network_GetNetworkAdapter(std::uint32_t, std::uint32_t, char*) {
    return kFail;
}
std::uint32_t CPerix::Network_SwitchAdapter(NetworkAdapter, int) {
    return kFail;
}
std::uint32_t CPerix::Network_WLan_Open(int) {
    return kFail;
}
std::uint32_t CPerix::Network_WLan_Close() {
    return kFail;
}
std::uint32_t CPerix::Network_WLan_IsPower(std::uint32_t*) {
    return kFail;
}
std::uint32_t CPerix::Network_WLan_GetRssi(int*) {
    return kFail;
}
std::uint32_t CPerix::Network_WLan_SetTimeout(std::uint32_t) {
    return kFail;
}
std::uint32_t CPerix::Network_WWan_Open(int) {
    return kFail;
}
std::uint32_t CPerix::Network_WWan_Close() {
    return kFail;
}
std::uint32_t CPerix::Network_WWan_IsPower(std::uint32_t*) {
    return kFail;
}
std::uint32_t CPerix::Network_WWan_GetRssi(int*) {
    return kFail;
}
std::uint32_t CPerix::Network_WLanToWWan() {
    return kFail;
}
std::uint32_t CPerix::Network_WWanToWLan() {
    return kFail;
}
std::uint32_t CPerix::Network_WLanGetStatus(std::uint32_t*, std::uint32_t*) {
    return kFail;
}
std::uint32_t CPerix::Network_WWanGetStatus(std::uint32_t*, std::uint32_t*) {
    return kFail;
}
std::uint32_t CPerix::Network_WWanSetTimeout(std::uint32_t) {
    return kFail;
}

// ---- Soft keyboard, input method, dialogs and widgets ---------------------------------------

std::uint32_t CPerix::SIP_CustomDisplayMode(std::uint32_t*) {
    // A custom display mode or showing the soft keyboard fails; hiding it and the input method
    // calls succeed.
    return kFail;
}
std::uint32_t CPerix::SIP_Show(SIPIme*) {
    return kFail;
}
std::uint32_t CPerix::SIP_Hide() {
    return kOk;
}
std::uint32_t CPerix::Ime_ChangeFocus(_FocusData*) {
    return kOk;
}
std::uint32_t CPerix::Ime_SwitchIme(_FocusData*) {
    return kOk;
}

namespace {
// Reports no custom dialog font. The pointer may be null, and if it is not, it receives null.
std::uint32_t NoDialogFont(HFONT* font) {
    if (font) *font = nullptr;
    return kOk;
}
}  // namespace

std::uint32_t CPerix::Dlg_CustomDisplayErrMsg(HWND, HFONT* font) {
    return NoDialogFont(font);
}
std::uint32_t CPerix::Dlg_CustomDisplaySetServer(HWND, HFONT* font) {
    return NoDialogFont(font);
}
std::uint32_t CPerix::Dlg_CustomDisplaySetConfig(HWND, HFONT* font) {
    return NoDialogFont(font);
}
std::uint32_t CPerix::Dlg_CustomDisplayCopyRight(HWND, HFONT* font) {
    return NoDialogFont(font);
}
std::uint32_t CPerix::Dlg_CustomDisplayConfig(HWND, HFONT* font) {
    return NoDialogFont(font);
}
std::uint32_t CPerix::Dlg_CustomDisplaySetCommunication(HWND, HFONT* font) {
    return NoDialogFont(font);
}

// The two trailing bytes are dropped and the call forwards to the four-argument overload.
std::uint32_t CPerix::Widget_CustomBatchMsg(CustomIndex index, std::uint8_t data, std::uint32_t* a,
                                            std::uint32_t* b, std::uint8_t, std::uint8_t) {
    return Widget_CustomBatchMsg(index, data, a, b);
}
std::uint32_t CPerix::Widget_CustomBatchMsg(CustomIndex, _guiProp*, const char16_t*, int, std::uint8_t) {
    return kOk;
}
std::uint32_t CPerix::Widget_CustomBatchMsg(CustomIndex, std::uint8_t, std::uint32_t*, std::uint32_t*) {
    return kOk;
}

// Every output that is not null is cleared, so callers never read stale values.
std::uint32_t CPerix::Widget_CustomProgressBar(HFONT* font, std::uint32_t* a, std::uint32_t* b,
                                               std::uint32_t* c, std::uint32_t* d) {
    if (font) *font = nullptr;
    for (std::uint32_t* out : {a, b, c, d}) {
        if (out) *out = 0;
    }
    return kOk;
}

// ---- Hot keys -------------------------------------------------------------------------------

std::uint32_t CPerix::HotKey_RegisterWarmboot(std::uint32_t* keys, std::uint32_t* count) {
    // All three hot-key registrations report zero keys, though both pointers must be non-null.
    PERIX_ASSERT(keys && count);
    *count = 0;
    return kOk;
}
std::uint32_t CPerix::HotKey_RegisterExitApp(std::uint32_t* keys, std::uint32_t* count) {
    PERIX_ASSERT(keys && count);
    *count = 0;
    return kOk;
}
std::uint32_t CPerix::HotKey_RegisterForceWiFi(std::uint32_t* keys, std::uint32_t* count) {
    PERIX_ASSERT(keys && count);
    *count = 0;
    return kOk;
}

// ---- Power, USB, Bluetooth, RFID, key mapping -----------------------------------------------

std::uint32_t CPerix::Power_WarmbootDevice() {
    return kOk;
}
// Scheduling power-on fails; the power key toggles also fail, while the other power calls succeed
// without effect.
std::uint32_t CPerix::Power_SetSchedule(SYSTEMTIME) {
    return kFail;
}
std::uint32_t CPerix::Power_ClearSchedule() {
    return kOk;
}
std::uint32_t CPerix::Power_SupportSuspend() {
    return kOk;
}
std::uint32_t CPerix::Power_SuspendDevice() {
    return kOk;
}
std::uint32_t CPerix::Power_NotifyOEMPowerSettingChanged(int) {
    return kOk;
}
std::uint32_t CPerix::Power_ForbiddenSuspend() {
    return kOk;
}
std::uint32_t CPerix::Power_EnablePowerKey() {
    return kFail;
}
std::uint32_t CPerix::Power_DisablePowerKey() {
    return kFail;
}
std::uint32_t CPerix::Power_SetPowerDownEvent(HWND, std::uint32_t*) {
    return kOk;
}
std::uint32_t CPerix::Power_SetPowerEvent(HWND, std::uint32_t*) {
    return kOk;
}
std::uint32_t CPerix::Power_ClearPowerEvent(std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Power_ClearPowerDownEvent(std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Power_EnableAutoPowerOff(int) {
    return kOk;
}
std::uint32_t CPerix::Power_GetAutoPowerOffTimer(std::uint32_t*, std::uint32_t*) {
    return kOk;
}
std::uint32_t CPerix::Power_SetAutoPowerOffTimer(std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::USB_Open(int) {
    return kOk;
}
std::uint32_t CPerix::USB_Close() {
    return kOk;
}
std::uint32_t CPerix::Bluetooth_SetConnTimeout(int) {
    return kFail;
}
// The status is cleared before failing, so a caller that ignores the result still reads 0.
std::uint32_t CPerix::Bluetooth_GetConnStatus(int* status) {
    if (status) *status = 0;
    return kFail;
}
std::uint32_t CPerix::Barcode_SetMethod(int) {
    return kOk;
}
std::uint32_t CPerix::Rfid_Init(ReadCallback, HWND) {
    return kOk;
}
std::uint32_t CPerix::Rfid_Uninit() {
    return kOk;
}
std::uint32_t CPerix::Rfid_TrigglePress(std::uint32_t, std::int32_t) {
    return kOk;
}
std::uint32_t CPerix::Rfid_TriggleRelease(std::uint32_t, std::int32_t) {
    return kOk;
}
std::uint32_t CPerix::Rfid_Allow() {
    return kOk;
}
std::uint32_t CPerix::Rfid_Read(char*, int, char*) {
    return kOk;
}
std::uint32_t CPerix::Rfid_Write(const char*, const char*, const char*) {
    return kOk;
}
std::uint32_t CPerix::Rfid_SysSet(std::uint32_t, std::uint32_t) {
    return kOk;
}
std::uint32_t CPerix::Rfid_Forbidden() {
    return kOk;
}
std::uint32_t CPerix::Rfid_RegisterNotifyMsg(BarcodeNotifyProc*, std::uint32_t*, std::uint32_t* count) {
    PERIX_ASSERT(count);
    *count = 0;
    return kOk;
}
// The identity mapping: every key maps to itself.
std::uint32_t CPerix::Keyboard_map(std::uint32_t key, std::uint32_t& mapped) {
    mapped = key;
    return kOk;
}
// No transform: both key slots and the value are cleared to zero.
std::uint32_t CPerix::Keyboard_transform(std::uint32_t (&keys)[2], std::uint32_t& value) {
    keys[0] = keys[1] = 0;
    value = 0;
    return kOk;
}
