#pragma once
// The device library's interface, shared by the host and every device build.
//
// The host loads libPerix.so at run time, calls its one export GetPerixObj and then reaches the
// device only through the virtual operations of CPerix. Both sides are built from this header by
// the same compiler, so the slot order below is the binary contract: never reorder, insert or
// remove an operation. Operations return 0 for success and 1 for failure or for a feature the
// device does not have; no exception ever crosses into the host.
//
// Windows handles are carried as: window -> QWidget*, module instance -> void* (dlopen handle),
// font -> FontHandle (a counted reference to a library-made font; see below).

#include <QFont>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

class QWidget;

// ---------------------------------------------------------------------------------------------
// Small records standing in for the Windows ones.

namespace perix {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};
struct SystemTime {
    std::uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
struct Msg {
    QWidget* window = nullptr;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint32_t time = 0;
    Point pt;
};

// The description a font was made from: zero except height, width, character set and face,
// which is what the device asks for. Heights are cell heights (ascent + descent) in pixels;
// a width is the average character width, 0 for the face's own proportions.
struct LogFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    char16_t faceName[32] = {};
};

// A font made by the device library. Shared by reference count: the metric tables, the host's
// controls and any copy of a handle each hold one reference, and the font dies with the last.
// So renewing or dropping the tables never pulls a font from under a control that shows it.
class Font {
  public:
    Font(const QFont& font, const LogFont& logFont) : font_(font), logFont_(logFont) {}
    virtual ~Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const QFont& qfont() const { return font_; }
    const LogFont& logFont() const { return logFont_; }

    void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int RefCount() const noexcept { return refs_.load(std::memory_order_acquire); }

  private:
    QFont font_;
    LogFont logFont_;
    mutable std::atomic<int> refs_{0};
};

// Counted reference to a Font; null when empty. Copying adds a reference.
class FontHandle {
  public:
    FontHandle() noexcept = default;
    FontHandle(std::nullptr_t) noexcept {}
    explicit FontHandle(const Font* font) noexcept : font_(font) {
        if (font_) font_->AddRef();
    }
    FontHandle(const FontHandle& other) noexcept : FontHandle(other.font_) {}
    FontHandle(FontHandle&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
    FontHandle& operator=(FontHandle other) noexcept {
        std::swap(font_, other.font_);
        return *this;
    }
    ~FontHandle() {
        if (font_) font_->Release();
    }

    const Font* get() const noexcept { return font_; }
    const Font* operator->() const noexcept { return font_; }
    const Font& operator*() const noexcept { return *font_; }
    explicit operator bool() const noexcept { return font_ != nullptr; }
    friend bool operator==(const FontHandle& a, const FontHandle& b) { return a.font_ == b.font_; }
    friend bool operator!=(const FontHandle& a, const FontHandle& b) { return a.font_ != b.font_; }

  private:
    const Font* font_ = nullptr;
};

struct FontMetricRecord;  // the device's metric record of one GUI mode and page mode
class FontMaker;          // makes and measures fonts for the metric tables

}  // namespace perix

using HFONT = perix::FontHandle;

// ---------------------------------------------------------------------------------------------
// Enumerations that cross (all 32-bit).

enum GUICtlKind : std::uint32_t {
    GUI_TEXT = 1,
    GUI_BUTTON = 2,
    GUI_INPUT = 3,  // also the rich text box
    GUI_SELECT = 5,
    GUI_RADIO = 241,
    GUI_CHECKBOX = 242,
    GUI_COMBOBOX = 243,
    GUI_MAX_CONTROL = 245,  // kinds above are font-only
    GUI_TASKBAR_FONT1 = 247,
    GUI_TASKBAR_FONT2 = 248,
    GUI_SIP_FONT = 249,
};

enum GUIMode : std::uint32_t {
    GUIMODE_1 = 1,
    GUIMODE_2 = 2,
    GUIMODE_3 = 3,
    GUIMODE_4 = 4,
    GUIMODE_ENLARGED = 99,
};

enum CordinateOrgin : std::int32_t {
    ORIGIN_CLIENT_TOP_LEFT = 0,
    ORIGIN_KIND_1 = 1,
    ORIGIN_KIND_2 = 2,
    ORIGIN_KIND_3 = 3,
};

enum HintAction : std::uint32_t {};

enum KEY_OPERATION : std::uint32_t {
    KEY_CONSUMED = 0,
    KEY_PASS = 1,
};

enum NetworkAdapter : std::uint32_t {
    ADAPTER_WLAN = 0,
    ADAPTER_WWAN = 1,
};
enum AdapterStatus : std::uint32_t {
    ADAPTER_CONNECTED = 2,
};
enum SignalStrength : std::uint32_t {};

enum PrinterManagerType : std::uint32_t {
    PRINTER_MANAGER_HOST = 0,
};

enum PrintStepCode : std::uint32_t {};
enum CustomIndex : std::uint32_t {};
enum SIPIme : std::uint32_t {};
enum Barcode_Validate : std::uint32_t {};

// ---------------------------------------------------------------------------------------------
// Records that cross. The caller owns every record it passes.

// Filled by GetPerixObj; the host accepts the library only with cbSize 388 and interface
// version "0.5.15". Texts are zero-terminated UTF-16.
struct PerixInfo {
    std::uint32_t cbSize;
    char16_t interfaceVersion[32];
    char16_t libraryVersion[32];
    char16_t description[128];
};
static_assert(sizeof(PerixInfo) == 388, "PerixInfo is 388 bytes");
static_assert(offsetof(PerixInfo, interfaceVersion) == 4);
static_assert(offsetof(PerixInfo, libraryVersion) == 68);
static_assert(offsetof(PerixInfo, description) == 132);

inline constexpr std::uint32_t kPerixInfoSize = 388;
inline constexpr char16_t kPerixInterfaceVersion[] = u"0.5.15";

// Paddings in pixels of one control kind around its text.
struct _guiRect {
    std::int16_t left;
    std::int16_t right;
    std::int16_t top;
    std::int16_t bottom;
};
static_assert(sizeof(_guiRect) == 8);

// Focus change of a control. With a 64-bit window handle the record is 32 bytes (cbSize says so).
struct _FocusData {
    std::uint32_t cbSize = sizeof(_FocusData);
    QWidget* window = nullptr;
    std::int32_t kind = 0;
    std::int32_t focused = 0;        // non-zero when the control gained the focus
    std::uint8_t inputAttr[3] = {};  // [2] is the input's IME mode; 2 = native full-width
};
static_assert(sizeof(_FocusData) == 32);
static_assert(offsetof(_FocusData, window) == 8);
static_assert(offsetof(_FocusData, kind) == 16);
static_assert(offsetof(_FocusData, focused) == 20);
static_assert(offsetof(_FocusData, inputAttr) == 24);

struct _Barcode_Set {
    std::uint32_t selector;  // the host passes 0
    std::uint32_t stroboStat;
};
static_assert(sizeof(_Barcode_Set) == 8);

// Device-specific; only passed through by reference.
struct _GPSData;
struct _guiProp;

// ---------------------------------------------------------------------------------------------
// Callbacks.

using ShellNotifyProc = std::uint32_t (*)(const perix::Msg* msg);
using KeyNotifyProc = KEY_OPERATION (*)(perix::Msg* msg, _FocusData* focus);
using BarcodeNotifyProc = void (*)(const perix::Msg* msg);
// A reader reports a code: kind, data, length, extra.
using ReadCallback = void (*)(std::uint32_t kind, const char* data, std::uint32_t length, int extra);
using PrintStepProc = void (*)(void* context, PrintStepCode step, const char16_t* text);
using KeyboardHookProc = std::intptr_t (*)(int code, std::uintptr_t wParam, std::intptr_t lParam);

// ---------------------------------------------------------------------------------------------
// The device object. The base bodies do the neutral thing for a device without the feature.

class CPerix {
  public:
    using HWND = QWidget*;
    using Msg = perix::Msg;
    using POINT = perix::Point;
    using SIZE = perix::Size;
    using SYSTEMTIME = perix::SystemTime;

    // slot 0
    virtual ~CPerix();

    // Shell (slots 1..5)
    virtual void Shell_DlgInit(HWND dialog);
    virtual void Shell_DlgOnActiveApp(HWND window, int active);
    virtual void Shell_DlgUninit(HWND window);
    virtual std::uint32_t Shell_RegisterNotifyMsg(ShellNotifyProc* handler, std::uint32_t* messages,
                                                  std::uint32_t* count);
    virtual std::uint32_t Shell_RegisterNotifyMsg(KeyNotifyProc* handler, std::uint32_t* messages,
                                                  std::uint32_t* count);

    // Fonts (slots 6..18)
    virtual std::uint32_t Font_Init(HWND window);
    virtual std::uint32_t Font_Renew(HWND window, const char16_t* face);
    virtual std::uint32_t Font_SizeRenew(int selector, HWND window);
    virtual std::uint32_t Font_Uninit();
    virtual std::uint32_t Font_GetFont(std::uint8_t pageMode, std::uint8_t fontIndex, HFONT* font,
                                       GUICtlKind kind);
    virtual std::uint32_t Font_SetGUIMode(GUIMode mode);
    virtual std::uint32_t Font_GetGUIParam(std::uint8_t pageMode, std::uint8_t fontIndex, GUICtlKind kind,
                                           _guiRect* rect, std::uint16_t* horizontal, std::uint16_t* vertical,
                                           std::uint16_t* height, std::uint16_t* width);
    virtual std::uint32_t Font_GetGUIGapTop(std::uint8_t pageMode, std::uint8_t fontIndex, GUICtlKind kind,
                                            std::uint16_t* gap);
    virtual std::uint32_t Font_GetRowSize(std::uint8_t pageMode, SIZE* size, std::uint8_t* rowGap);
    virtual std::uint32_t Font_Tovik2Pixel(std::uint8_t pageMode, std::uint8_t fontIndex, std::uint8_t column,
                                           std::uint8_t row, POINT* point, bool halfRow, bool useOrigin);
    virtual std::uint32_t Font_Tovik2Pixel(std::uint8_t pageMode, std::uint8_t column, std::uint8_t row,
                                           POINT* point, bool halfRow, bool useOrigin);
    virtual std::uint32_t Font_SetCordinateOrgin(POINT origin, CordinateOrgin kind);
    virtual std::uint32_t Control_Size_Mode(std::uint32_t mode, HWND window);

    // Keyboard (slots 19..24)
    virtual std::uint32_t Keyboard_Init(HWND window, int* flag);
    virtual std::uint32_t Keyboard_Uninit();
    virtual KEY_OPERATION Keyboard_Monitor(std::uint32_t* message, std::uint32_t* key, std::intptr_t* keyData,
                                           _FocusData* focus);
    virtual std::uint32_t Keyboard_OnActiveApp(void* instance, HWND target, int active);
    virtual bool Keyboard_IsSupportHook(KeyboardHookProc* proc);
    virtual std::uint32_t Keyboard_GetTransform(std::uint32_t* keys, std::uint32_t* count);

    // Hardware (slots 25..52)
    virtual std::uint32_t Hard_GetUniqueID(char* buffer, std::uint32_t* size);
    virtual std::uint32_t Hard_HintInit();
    virtual std::uint32_t Hard_HintUninit();
    virtual std::uint32_t Hard_HintAction(std::uint8_t flags, std::uint8_t onTime, std::uint8_t offTime,
                                          std::uint8_t repeat, const char* soundFile, std::uint32_t* result);
    virtual std::uint32_t Hard_HintAction(HintAction action);
    virtual std::uint32_t Hard_GetBluetoothObj(void** object);
    virtual std::uint32_t Hard_StartCamera(void* instance, HWND parent, const char* parameters);
    virtual std::uint32_t Hard_StopCamera();
    virtual std::uint32_t Hard_StartCameraScan(void* instance, HWND parent, const char* parameters,
                                               int* value);
    virtual std::uint32_t Hard_StopCameraScan();
    virtual std::uint32_t Hard_GPSInit(std::uint32_t interval);
    virtual std::uint32_t Hard_SetBLightBright(const char* level);
    virtual std::uint32_t Hard_SetKeyLightBright(const char* level);
    virtual std::uint32_t Hard_GetBluetoothStatus(std::uint32_t* status, std::uint32_t* detail);
    virtual std::uint32_t Hard_GetHardType(std::uint32_t* type);
    virtual std::uint32_t Hard_GPSUninit();
    virtual std::uint32_t Hard_GPSQueryData(_GPSData& data);
    virtual std::uint32_t Hard_BuzzerInit(std::uint32_t volume, std::uint32_t pitch);
    virtual std::uint32_t Hard_BuzzerVolume(std::uint32_t volume);
    virtual std::uint32_t Hard_BuzzerPitch(std::uint32_t pitch);
    virtual std::uint32_t Hard_BuzzerKey(std::uint32_t key);
    virtual std::uint32_t Hard_SetTouchPanelEnable(int enable);
    virtual std::uint32_t Hard_GetHTSerialNo(char* text);
    virtual std::uint32_t Hard_GetProductNumber(char* text);
    virtual std::uint32_t Hard_GetTelNumber(char16_t* text);
    virtual std::uint32_t Hard_GetBuzzerVolume(std::uint32_t* volume);
    virtual std::uint32_t Hard_LockKeyMouse();
    virtual std::uint32_t Hard_UnlockKeyMouse();

    // Barcode (slots 53..64)
    virtual std::uint32_t Barcode_Init(ReadCallback callback, HWND window);
    virtual std::uint32_t Barcode_SetScanMode(int mode);
    virtual std::uint32_t Barcode_SetBuzzerFrequency(int frequency);
    virtual std::uint32_t Barcode_RegisterNotifyMsg(BarcodeNotifyProc* handler, std::uint32_t* messages,
                                                    std::uint32_t* count);
    virtual std::uint32_t Barcode_Uninit();
    virtual std::uint32_t Barcode_TrigglePress(std::uint32_t key, std::int32_t keyData);
    virtual std::uint32_t Barcode_TriggleRelease(std::uint32_t key, std::int32_t keyData);
    virtual std::uint32_t Barcode_SetParam(const _Barcode_Set* set);
    virtual std::uint32_t Barcode_Allow();
    virtual std::uint32_t Barcode_Forbidden();
    virtual std::uint32_t Barcode_ReScan();
    virtual std::uint32_t Barcode_SetReadable(std::uint32_t readable, std::uint32_t a, std::uint32_t b,
                                              std::uint32_t c, Barcode_Validate validate);

    // Printing (slots 65..67)
    virtual PrinterManagerType Print_SelectPrinterManager(std::uint8_t printerType, std::uint8_t option);
    virtual std::uint32_t Print_CustomConnector(void* context, PrintStepProc step, const void* data,
                                                const char* text, std::uint32_t length,
                                                std::uint8_t printerType, std::uint8_t option,
                                                std::uint8_t option2, const char* text2);
    virtual std::uint32_t Print_CustomAction(void* context, PrintStepProc step, const void* data,
                                             const char* text, std::uint32_t length, std::uint8_t printerType,
                                             std::uint8_t option, std::uint8_t option2, const char* text2);

    // Network (slots 68..89)
    virtual std::uint32_t Network_Init(std::uint32_t priority, std::uint32_t& adapter, int option,
                                       std::uint32_t reserved);
    virtual std::uint32_t Network_Init();
    virtual std::uint32_t Network_Uninit();
    virtual std::uint32_t Network_Dialup();
    virtual std::uint32_t Network_Hangup();
    virtual std::uint32_t Network_GetAdapterStatus(NetworkAdapter adapter, AdapterStatus* status,
                                                   SignalStrength* strength);
    virtual std::uint32_t Network_GetNetworkAdapter(std::uint32_t a, std::uint32_t b, char* text);
    virtual std::uint32_t Network_SwitchAdapter(NetworkAdapter adapter, int flag);
    virtual std::uint32_t Network_WLan_Open(int flag);
    virtual std::uint32_t Network_WLan_Close();
    virtual std::uint32_t Network_WLan_IsPower(std::uint32_t* power);
    virtual std::uint32_t Network_WLan_GetRssi(int* rssi);
    virtual std::uint32_t Network_WLan_SetTimeout(std::uint32_t timeout);
    virtual std::uint32_t Network_WWan_Open(int flag);
    virtual std::uint32_t Network_WWan_Close();
    virtual std::uint32_t Network_WWan_IsPower(std::uint32_t* power);
    virtual std::uint32_t Network_WWan_GetRssi(int* rssi);
    virtual std::uint32_t Network_WLanToWWan();
    virtual std::uint32_t Network_WWanToWLan();
    virtual std::uint32_t Network_WLanGetStatus(std::uint32_t* status, std::uint32_t* detail);
    virtual std::uint32_t Network_WWanGetStatus(std::uint32_t* status, std::uint32_t* detail);
    virtual std::uint32_t Network_WWanSetTimeout(std::uint32_t timeout);

    // Soft keyboard, input method, dialogs and widgets (slots 90..104)
    virtual std::uint32_t SIP_CustomDisplayMode(std::uint32_t* mode);
    virtual std::uint32_t SIP_Show(SIPIme* ime);
    virtual std::uint32_t SIP_Hide();
    virtual std::uint32_t Ime_ChangeFocus(_FocusData* focus);
    virtual std::uint32_t Ime_SwitchIme(_FocusData* focus);
    virtual std::uint32_t Dlg_CustomDisplayErrMsg(HWND dialog, HFONT* font);
    virtual std::uint32_t Dlg_CustomDisplaySetServer(HWND dialog, HFONT* font);
    virtual std::uint32_t Dlg_CustomDisplaySetConfig(HWND dialog, HFONT* font);
    virtual std::uint32_t Dlg_CustomDisplayCopyRight(HWND dialog, HFONT* font);
    virtual std::uint32_t Dlg_CustomDisplayConfig(HWND dialog, HFONT* font);
    virtual std::uint32_t Dlg_CustomDisplaySetCommunication(HWND dialog, HFONT* font);
    virtual std::uint32_t Widget_CustomBatchMsg(CustomIndex index, std::uint8_t data, std::uint32_t* a,
                                                std::uint32_t* b, std::uint8_t c, std::uint8_t d);
    virtual std::uint32_t Widget_CustomBatchMsg(CustomIndex index, _guiProp* prop, const char16_t* text,
                                                int a, std::uint8_t b);
    virtual std::uint32_t Widget_CustomBatchMsg(CustomIndex index, std::uint8_t data, std::uint32_t* a,
                                                std::uint32_t* b);
    virtual std::uint32_t Widget_CustomProgressBar(HFONT* font, std::uint32_t* a, std::uint32_t* b,
                                                   std::uint32_t* c, std::uint32_t* d);

    // Hot keys (slots 105..107): out key codes, in/out count (in: capacity)
    virtual std::uint32_t HotKey_RegisterWarmboot(std::uint32_t* keys, std::uint32_t* count);
    virtual std::uint32_t HotKey_RegisterExitApp(std::uint32_t* keys, std::uint32_t* count);
    virtual std::uint32_t HotKey_RegisterForceWiFi(std::uint32_t* keys, std::uint32_t* count);

    // Power, USB, Bluetooth, RFID and key mapping (slots 108..140)
    virtual std::uint32_t Power_WarmbootDevice();
    virtual std::uint32_t Power_SetSchedule(SYSTEMTIME time);
    virtual std::uint32_t Power_ClearSchedule();
    virtual std::uint32_t Power_SupportSuspend();
    virtual std::uint32_t Power_SuspendDevice();
    virtual std::uint32_t Power_NotifyOEMPowerSettingChanged(int flag);
    virtual std::uint32_t Power_ForbiddenSuspend();
    virtual std::uint32_t Power_EnablePowerKey();
    virtual std::uint32_t Power_DisablePowerKey();
    virtual std::uint32_t Power_SetPowerDownEvent(HWND window, std::uint32_t* event);
    virtual std::uint32_t Power_SetPowerEvent(HWND window, std::uint32_t* event);
    virtual std::uint32_t Power_ClearPowerEvent(std::uint32_t event);
    virtual std::uint32_t Power_ClearPowerDownEvent(std::uint32_t event);
    virtual std::uint32_t Power_EnableAutoPowerOff(int enable);
    virtual std::uint32_t Power_GetAutoPowerOffTimer(std::uint32_t* battery, std::uint32_t* external);
    virtual std::uint32_t Power_SetAutoPowerOffTimer(std::uint32_t seconds);
    virtual std::uint32_t USB_Open(int flag);
    virtual std::uint32_t USB_Close();
    virtual std::uint32_t Bluetooth_SetConnTimeout(int timeout);
    virtual std::uint32_t Bluetooth_GetConnStatus(int* status);
    virtual std::uint32_t Barcode_SetMethod(int method);
    virtual std::uint32_t Rfid_Init(ReadCallback callback, HWND window);
    virtual std::uint32_t Rfid_Uninit();
    virtual std::uint32_t Rfid_TrigglePress(std::uint32_t key, std::int32_t keyData);
    virtual std::uint32_t Rfid_TriggleRelease(std::uint32_t key, std::int32_t keyData);
    virtual std::uint32_t Rfid_Allow();
    virtual std::uint32_t Rfid_Read(char* text, int length, char* text2);
    virtual std::uint32_t Rfid_Write(const char* a, const char* b, const char* c);
    virtual std::uint32_t Rfid_SysSet(std::uint32_t item, std::uint32_t value);
    virtual std::uint32_t Rfid_Forbidden();
    virtual std::uint32_t Rfid_RegisterNotifyMsg(BarcodeNotifyProc* handler, std::uint32_t* messages,
                                                 std::uint32_t* count);
    virtual std::uint32_t Keyboard_map(std::uint32_t key, std::uint32_t& mapped);
    virtual std::uint32_t Keyboard_transform(std::uint32_t (&keys)[2], std::uint32_t& value);

    int Get_Control_Size_Mode() const { return static_cast<int>(controlSizeMode_); }
    // The display zoom in percent that the next Font_Init builds its cells and fonts at (100: the
    // device's own sizes). Not an operation of the table: it only sets a field both sides share.
    static constexpr int kMinDisplayZoom = 50;
    static constexpr int kMaxDisplayZoom = 400;
    void Set_Display_Zoom(int percent) {
        displayZoom_ = percent < kMinDisplayZoom ? kMinDisplayZoom
                                                 : (percent > kMaxDisplayZoom ? kMaxDisplayZoom : percent);
    }
    int Get_Display_Zoom() const { return displayZoom_; }

    CPerix(const CPerix&);
    CPerix& operator=(const CPerix&);

  protected:
    CPerix();

    using RecordPtr = std::shared_ptr<perix::FontMetricRecord>;
    using Table = RecordPtr[4][8];  // [GUI mode 1..4][page mode 1..8]

    // The record of the current GUI mode for a page mode already clamped to 1..8.
    perix::FontMetricRecord& ActiveRecord(int pageMode) const;
    // Font creation for Font_Renew and the device's builders; never null.
    perix::FontMaker& Maker() const;
    void SetFontMaker(std::shared_ptr<perix::FontMaker> maker);
    // Hard_GetUniqueID with the build's prefix and smallest accepted buffer.
    std::uint32_t UniqueId(char* buffer, std::uint32_t* size, const char* prefix, std::uint32_t minSize);

    Table activeTable_;
    Table standardSet_;
    Table compactSet_;
    std::uint8_t guiMode_ = 2;
    POINT origin_;
    CordinateOrgin originKind_ = ORIGIN_CLIENT_TOP_LEFT;
    HFONT specialFonts_[3];  // kinds 247, 248, 249
    std::uint32_t controlSizeMode_ = 1;
    HWND hookTarget_ = nullptr;
    KeyboardHookProc hookProc_ = nullptr;
    std::shared_ptr<perix::FontMaker> maker_;
    int displayZoom_ = 100;
};

// The library's one export. Fills `info` and returns a new device object owned by the caller
// (destroyed through the virtual destructor), or null when it cannot be made.
extern "C" CPerix* GetPerixObj(PerixInfo* info);
using GetPerixObjFn = CPerix* (*)(PerixInfo* info);
