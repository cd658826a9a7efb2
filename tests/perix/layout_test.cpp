// The binary contract between the host and the device library: record layouts and slot order.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "perix/perix.h"

namespace {

using HWND = QWidget*;
using POINT = perix::Point;
using SIZE = perix::Size;
using SYSTEMTIME = perix::SystemTime;

// One row of the layout table. field labels a failure message, offset is the value measured by
// sizeof or offsetof at compile time, and expected is the byte count the other side of the
// boundary assumes. Sizes and offsets share this row type, so one loop checks both the same way.
struct FieldCase {
    const char* field;
    std::size_t offset;
    std::size_t expected;
};

// Host and library exchange these records as raw bytes, so any field that is added, reordered,
// retyped or repacked moves an offset and fails here. The expected numbers also fix field widths:
// PerixInfo.interfaceVersion spans 4..68, 64 bytes; libraryVersion spans 68..132, 64 bytes;
// description runs from 132 to the 388-byte end, 256 bytes. LogFont.faceName runs from 28 to 92,
// 64 bytes, which is 32 char16_t units. _guiRect is four 2-byte fields in the order left, right,
// top, bottom, not left, top, right, bottom.
TEST(PerixLayout, RecordsThatCrossHaveTheirFixedOffsets) {
    // The rows fix the whole byte map of each record. For example, _FocusData puts window at 8
    // even though cbSize starts at 0, so bytes 4..8 are unused by named fields. The fields kind,
    // focused and inputAttr then step by 4 up to the 32-byte total. LogFont.charSet sits at the
    // odd offset 23, so it is a single byte between weight at 16 and faceName at 28. A change that
    // keeps every total size but swaps two fields is caught only by the offset rows, not by the
    // size rows.
    const FieldCase cases[] = {
        {"PerixInfo size", sizeof(PerixInfo), 388},
        {"PerixInfo.cbSize", offsetof(PerixInfo, cbSize), 0},
        {"PerixInfo.interfaceVersion", offsetof(PerixInfo, interfaceVersion), 4},
        {"PerixInfo.libraryVersion", offsetof(PerixInfo, libraryVersion), 68},
        {"PerixInfo.description", offsetof(PerixInfo, description), 132},
        {"_guiRect size", sizeof(_guiRect), 8},
        {"_guiRect.left", offsetof(_guiRect, left), 0},
        {"_guiRect.right", offsetof(_guiRect, right), 2},
        {"_guiRect.top", offsetof(_guiRect, top), 4},
        {"_guiRect.bottom", offsetof(_guiRect, bottom), 6},
        {"_FocusData size", sizeof(_FocusData), 32},
        {"_FocusData.cbSize", offsetof(_FocusData, cbSize), 0},
        {"_FocusData.window", offsetof(_FocusData, window), 8},
        {"_FocusData.kind", offsetof(_FocusData, kind), 16},
        {"_FocusData.focused", offsetof(_FocusData, focused), 20},
        {"_FocusData.inputAttr", offsetof(_FocusData, inputAttr), 24},
        {"_Barcode_Set size", sizeof(_Barcode_Set), 8},
        {"_Barcode_Set.selector", offsetof(_Barcode_Set, selector), 0},
        {"_Barcode_Set.stroboStat", offsetof(_Barcode_Set, stroboStat), 4},
        {"LogFont size", sizeof(perix::LogFont), 92},
        {"LogFont.height", offsetof(perix::LogFont, height), 0},
        {"LogFont.width", offsetof(perix::LogFont, width), 4},
        {"LogFont.weight", offsetof(perix::LogFont, weight), 16},
        {"LogFont.charSet", offsetof(perix::LogFont, charSet), 23},
        {"LogFont.faceName", offsetof(perix::LogFont, faceName), 28},
        {"Point size", sizeof(perix::Point), 8},
        {"Size size", sizeof(perix::Size), 8},
        {"SystemTime size", sizeof(perix::SystemTime), 16},
    };
    // EXPECT, not ASSERT, so one run reports every mismatched row, each labelled with its field,
    // instead of stopping at the first one.
    for (const auto& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
    // Requires the default member initializer of _FocusData to set cbSize to the record's own
    // size. A value-initialized record then already carries the size word at offset 0 without the
    // caller filling it in. If the initializer is removed or left at zero, this check fails even
    // when every offset above still matches.
    EXPECT_EQ(_FocusData{}.cbSize, sizeof(_FocusData));
}

// Enumerations appear as arguments and record fields across the boundary, so each must be exactly
// 4 bytes. A fixed underlying type of another width, or a compiler setting that narrows enums to
// their smallest fitting type, would change argument and record sizes without touching any offset
// checked above.
TEST(PerixLayout, EnumerationsThatCrossAre32Bits) {
    // GUICtlKind is passed by value to Font_GetFont, Font_GetGUIParam and Font_GetGUIGapTop (slots
    // 10, 12 and 13 below).
    EXPECT_EQ(sizeof(GUICtlKind), 4u);
    // GUIMode is the argument of Font_SetGUIMode, slot 11.
    EXPECT_EQ(sizeof(GUIMode), 4u);
    // CordinateOrgin, spelled as declared, is the second argument of Font_SetCordinateOrgin, slot
    // 17.
    EXPECT_EQ(sizeof(CordinateOrgin), 4u);
    EXPECT_EQ(sizeof(HintAction), 4u);
    // KEY_OPERATION is the return type of Keyboard_Monitor, slot 21, so its width also fixes how
    // the result comes back.
    EXPECT_EQ(sizeof(KEY_OPERATION), 4u);
    // PrinterManagerType is the return type of Print_SelectPrinterManager, slot 65.
    EXPECT_EQ(sizeof(PrinterManagerType), 4u);
    // CustomIndex is the first argument of all three Widget_CustomBatchMsg overloads, slots 101 to
    // 103.
    EXPECT_EQ(sizeof(CustomIndex), 4u);
}

// Position of a virtual operation in the table of virtual functions (Itanium C++ ABI: a pointer
// to a virtual member holds 1 + its byte offset in the table).
template <typename F>
std::ptrdiff_t SlotOf(F member) {
    // Under the Itanium ABI a pointer to member function is two pointer-difference-sized words:
    // the function pointer or the table offset, then the adjustment for this. Where member
    // pointers are laid out any other way, this fails to compile rather than returning a wrong
    // slot.
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw = 0;
    // Only the first word is read, the one that holds 1 + byte offset for a virtual function.
    // memcpy is used because the language allows no cast from a member-function pointer to an
    // integer. The this-adjustment word is ignored; for CPerix's own members it is expected to be
    // zero.
    std::memcpy(&raw, &member, sizeof(raw));
    // The 1 is removed and the byte offset is divided by the pointer size to give a table index.
    // On a 64-bit target, a function whose entry is at byte 24 is stored as 25, and (25 - 1) / 8 =
    // 3. A non-virtual member would hold a code address here and give a large meaningless number,
    // which then fails the comparison.
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// slot is the position the host calls through, name labels failures (overloads repeat it), and
// entry is the index SlotOf measured.
struct SlotCase {
    int slot;
    const char* name;
    std::ptrdiff_t entry;
};

// Itanium places virtual functions in the table in the order they are declared, so these rows pin
// the declaration order of every CPerix operation, overloads included. Each static_cast names one
// exact signature. If an overload's parameters change, the cast no longer compiles, instead of
// quietly measuring a different overload. Worked example on a 64-bit target: Shell_DlgInit, slot
// 1, sits at entry 2, byte offset 16. Its pointer is stored as 17, and SlotOf gives (17 - 1) / 8 =
// 2, which equals slot + 1.
TEST(PerixLayout, OperationsSitInTheirSlots) {
    // Slot 0, the virtual destructor, takes the first two entries (complete and deleting), so
    // slot n lies in entry n + 1.
    const SlotCase cases[] = {
        {1, "Shell_DlgInit", SlotOf(static_cast<void (CPerix::*)(HWND)>(&CPerix::Shell_DlgInit))},
        {2, "Shell_DlgOnActiveApp",
         SlotOf(static_cast<void (CPerix::*)(HWND, int)>(&CPerix::Shell_DlgOnActiveApp))},
        {3, "Shell_DlgUninit", SlotOf(static_cast<void (CPerix::*)(HWND)>(&CPerix::Shell_DlgUninit))},
        {4, "Shell_RegisterNotifyMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(ShellNotifyProc*, std::uint32_t*, std::uint32_t*)>(
             &CPerix::Shell_RegisterNotifyMsg))},
        {5, "Shell_RegisterNotifyMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(KeyNotifyProc*, std::uint32_t*, std::uint32_t*)>(
             &CPerix::Shell_RegisterNotifyMsg))},
        {6, "Font_Init", SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND)>(&CPerix::Font_Init))},
        {7, "Font_Renew",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, const char16_t*)>(&CPerix::Font_Renew))},
        {8, "Font_SizeRenew",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int, HWND)>(&CPerix::Font_SizeRenew))},
        {9, "Font_Uninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Font_Uninit))},
        {10, "Font_GetFont",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint8_t, std::uint8_t, HFONT*, GUICtlKind)>(
             &CPerix::Font_GetFont))},
        {11, "Font_SetGUIMode",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(GUIMode)>(&CPerix::Font_SetGUIMode))},
        {12, "Font_GetGUIParam",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint8_t, std::uint8_t, GUICtlKind, _guiRect*,
                                                      std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                                      std::uint16_t*)>(&CPerix::Font_GetGUIParam))},
        {13, "Font_GetGUIGapTop",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(std::uint8_t, std::uint8_t, GUICtlKind, std::uint16_t*)>(
                 &CPerix::Font_GetGUIGapTop))},
        {14, "Font_GetRowSize",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint8_t, SIZE*, std::uint8_t*)>(
             &CPerix::Font_GetRowSize))},
        {15, "Font_Tovik2Pixel",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                                      POINT*, bool, bool)>(&CPerix::Font_Tovik2Pixel))},
        {16, "Font_Tovik2Pixel",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint8_t, std::uint8_t, std::uint8_t, POINT*, bool,
                                                      bool)>(&CPerix::Font_Tovik2Pixel))},
        {17, "Font_SetCordinateOrgin",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(POINT, CordinateOrgin)>(&CPerix::Font_SetCordinateOrgin))},
        {18, "Control_Size_Mode",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, HWND)>(&CPerix::Control_Size_Mode))},
        {19, "Keyboard_Init",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, int*)>(&CPerix::Keyboard_Init))},
        {20, "Keyboard_Uninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Keyboard_Uninit))},
        {21, "Keyboard_Monitor",
         SlotOf(static_cast<KEY_OPERATION (CPerix::*)(std::uint32_t*, std::uint32_t*, std::intptr_t*,
                                                      _FocusData*)>(&CPerix::Keyboard_Monitor))},
        {22, "Keyboard_OnActiveApp",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(void*, HWND, int)>(&CPerix::Keyboard_OnActiveApp))},
        {23, "Keyboard_IsSupportHook",
         SlotOf(static_cast<bool (CPerix::*)(KeyboardHookProc*)>(&CPerix::Keyboard_IsSupportHook))},
        {24, "Keyboard_GetTransform",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::Keyboard_GetTransform))},
        {25, "Hard_GetUniqueID",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(char*, std::uint32_t*)>(&CPerix::Hard_GetUniqueID))},
        {26, "Hard_HintInit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_HintInit))},
        {27, "Hard_HintUninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_HintUninit))},
        {28, "Hard_HintAction",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                                   const char*, std::uint32_t*)>(&CPerix::Hard_HintAction))},
        {29, "Hard_HintAction",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HintAction)>(&CPerix::Hard_HintAction))},
        {30, "Hard_GetBluetoothObj",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(void**)>(&CPerix::Hard_GetBluetoothObj))},
        {31, "Hard_StartCamera",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(void*, HWND, const char*)>(&CPerix::Hard_StartCamera))},
        {32, "Hard_StopCamera", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_StopCamera))},
        {33, "Hard_StartCameraScan",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(void*, HWND, const char*, int*)>(
             &CPerix::Hard_StartCameraScan))},
        {34, "Hard_StopCameraScan",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_StopCameraScan))},
        {35, "Hard_GPSInit",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Hard_GPSInit))},
        {36, "Hard_SetBLightBright",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(const char*)>(&CPerix::Hard_SetBLightBright))},
        {37, "Hard_SetKeyLightBright",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(const char*)>(&CPerix::Hard_SetKeyLightBright))},
        {38, "Hard_GetBluetoothStatus",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::Hard_GetBluetoothStatus))},
        {39, "Hard_GetHardType",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*)>(&CPerix::Hard_GetHardType))},
        {40, "Hard_GPSUninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_GPSUninit))},
        {41, "Hard_GPSQueryData",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(_GPSData&)>(&CPerix::Hard_GPSQueryData))},
        {42, "Hard_BuzzerInit",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::uint32_t)>(&CPerix::Hard_BuzzerInit))},
        {43, "Hard_BuzzerVolume",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Hard_BuzzerVolume))},
        {44, "Hard_BuzzerPitch",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Hard_BuzzerPitch))},
        {45, "Hard_BuzzerKey",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Hard_BuzzerKey))},
        {46, "Hard_SetTouchPanelEnable",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Hard_SetTouchPanelEnable))},
        {47, "Hard_GetHTSerialNo",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(char*)>(&CPerix::Hard_GetHTSerialNo))},
        {48, "Hard_GetProductNumber",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(char*)>(&CPerix::Hard_GetProductNumber))},
        {49, "Hard_GetTelNumber",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(char16_t*)>(&CPerix::Hard_GetTelNumber))},
        {50, "Hard_GetBuzzerVolume",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*)>(&CPerix::Hard_GetBuzzerVolume))},
        {51, "Hard_LockKeyMouse",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_LockKeyMouse))},
        {52, "Hard_UnlockKeyMouse",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Hard_UnlockKeyMouse))},
        {53, "Barcode_Init",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(ReadCallback, HWND)>(&CPerix::Barcode_Init))},
        {54, "Barcode_SetScanMode",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Barcode_SetScanMode))},
        {55, "Barcode_SetBuzzerFrequency",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Barcode_SetBuzzerFrequency))},
        {56, "Barcode_RegisterNotifyMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(BarcodeNotifyProc*, std::uint32_t*, std::uint32_t*)>(
             &CPerix::Barcode_RegisterNotifyMsg))},
        {57, "Barcode_Uninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Barcode_Uninit))},
        {58, "Barcode_TrigglePress",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::int32_t)>(
             &CPerix::Barcode_TrigglePress))},
        {59, "Barcode_TriggleRelease",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::int32_t)>(
             &CPerix::Barcode_TriggleRelease))},
        {60, "Barcode_SetParam",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(const _Barcode_Set*)>(&CPerix::Barcode_SetParam))},
        {61, "Barcode_Allow", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Barcode_Allow))},
        {62, "Barcode_Forbidden",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Barcode_Forbidden))},
        {63, "Barcode_ReScan", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Barcode_ReScan))},
        {64, "Barcode_SetReadable",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                                   Barcode_Validate)>(&CPerix::Barcode_SetReadable))},
        {65, "Print_SelectPrinterManager",
         SlotOf(static_cast<PrinterManagerType (CPerix::*)(std::uint8_t, std::uint8_t)>(
             &CPerix::Print_SelectPrinterManager))},
        {66, "Print_CustomConnector",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(void*, PrintStepProc, const void*, const char*,
                                                      std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                                      const char*)>(&CPerix::Print_CustomConnector))},
        {67, "Print_CustomAction",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(void*, PrintStepProc, const void*, const char*,
                                                      std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                                      const char*)>(&CPerix::Print_CustomAction))},
        {68, "Network_Init",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::uint32_t&, int, std::uint32_t)>(
             &CPerix::Network_Init))},
        {69, "Network_Init", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_Init))},
        {70, "Network_Uninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_Uninit))},
        {71, "Network_Dialup", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_Dialup))},
        {72, "Network_Hangup", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_Hangup))},
        {73, "Network_GetAdapterStatus",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(NetworkAdapter, AdapterStatus*, SignalStrength*)>(
             &CPerix::Network_GetAdapterStatus))},
        {74, "Network_GetNetworkAdapter",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::uint32_t, char*)>(
             &CPerix::Network_GetNetworkAdapter))},
        {75, "Network_SwitchAdapter",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(NetworkAdapter, int)>(&CPerix::Network_SwitchAdapter))},
        {76, "Network_WLan_Open",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Network_WLan_Open))},
        {77, "Network_WLan_Close",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_WLan_Close))},
        {78, "Network_WLan_IsPower",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*)>(&CPerix::Network_WLan_IsPower))},
        {79, "Network_WLan_GetRssi",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int*)>(&CPerix::Network_WLan_GetRssi))},
        {80, "Network_WLan_SetTimeout",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Network_WLan_SetTimeout))},
        {81, "Network_WWan_Open",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Network_WWan_Open))},
        {82, "Network_WWan_Close",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_WWan_Close))},
        {83, "Network_WWan_IsPower",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*)>(&CPerix::Network_WWan_IsPower))},
        {84, "Network_WWan_GetRssi",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int*)>(&CPerix::Network_WWan_GetRssi))},
        {85, "Network_WLanToWWan",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_WLanToWWan))},
        {86, "Network_WWanToWLan",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Network_WWanToWLan))},
        {87, "Network_WLanGetStatus",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::Network_WLanGetStatus))},
        {88, "Network_WWanGetStatus",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::Network_WWanGetStatus))},
        {89, "Network_WWanSetTimeout",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Network_WWanSetTimeout))},
        {90, "SIP_CustomDisplayMode",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*)>(&CPerix::SIP_CustomDisplayMode))},
        {91, "SIP_Show", SlotOf(static_cast<std::uint32_t (CPerix::*)(SIPIme*)>(&CPerix::SIP_Show))},
        {92, "SIP_Hide", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::SIP_Hide))},
        {93, "Ime_ChangeFocus",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(_FocusData*)>(&CPerix::Ime_ChangeFocus))},
        {94, "Ime_SwitchIme",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(_FocusData*)>(&CPerix::Ime_SwitchIme))},
        {95, "Dlg_CustomDisplayErrMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, HFONT*)>(&CPerix::Dlg_CustomDisplayErrMsg))},
        {96, "Dlg_CustomDisplaySetServer",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, HFONT*)>(&CPerix::Dlg_CustomDisplaySetServer))},
        {97, "Dlg_CustomDisplaySetConfig",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, HFONT*)>(&CPerix::Dlg_CustomDisplaySetConfig))},
        {98, "Dlg_CustomDisplayCopyRight",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, HFONT*)>(&CPerix::Dlg_CustomDisplayCopyRight))},
        {99, "Dlg_CustomDisplayConfig",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, HFONT*)>(&CPerix::Dlg_CustomDisplayConfig))},
        {100, "Dlg_CustomDisplaySetCommunication",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, HFONT*)>(
             &CPerix::Dlg_CustomDisplaySetCommunication))},
        {101, "Widget_CustomBatchMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(CustomIndex, std::uint8_t, std::uint32_t*,
                                                      std::uint32_t*, std::uint8_t, std::uint8_t)>(
             &CPerix::Widget_CustomBatchMsg))},
        {102, "Widget_CustomBatchMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(CustomIndex, _guiProp*, const char16_t*, int,
                                                      std::uint8_t)>(&CPerix::Widget_CustomBatchMsg))},
        {103, "Widget_CustomBatchMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(CustomIndex, std::uint8_t, std::uint32_t*,
                                                      std::uint32_t*)>(&CPerix::Widget_CustomBatchMsg))},
        {104, "Widget_CustomProgressBar",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HFONT*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                                      std::uint32_t*)>(&CPerix::Widget_CustomProgressBar))},
        {105, "HotKey_RegisterWarmboot",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::HotKey_RegisterWarmboot))},
        {106, "HotKey_RegisterExitApp",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::HotKey_RegisterExitApp))},
        {107, "HotKey_RegisterForceWiFi",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::HotKey_RegisterForceWiFi))},
        {108, "Power_WarmbootDevice",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_WarmbootDevice))},
        {109, "Power_SetSchedule",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(SYSTEMTIME)>(&CPerix::Power_SetSchedule))},
        {110, "Power_ClearSchedule",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_ClearSchedule))},
        {111, "Power_SupportSuspend",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_SupportSuspend))},
        {112, "Power_SuspendDevice",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_SuspendDevice))},
        {113, "Power_NotifyOEMPowerSettingChanged",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Power_NotifyOEMPowerSettingChanged))},
        {114, "Power_ForbiddenSuspend",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_ForbiddenSuspend))},
        {115, "Power_EnablePowerKey",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_EnablePowerKey))},
        {116, "Power_DisablePowerKey",
         SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Power_DisablePowerKey))},
        {117, "Power_SetPowerDownEvent",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(HWND, std::uint32_t*)>(&CPerix::Power_SetPowerDownEvent))},
        {118, "Power_SetPowerEvent",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(HWND, std::uint32_t*)>(&CPerix::Power_SetPowerEvent))},
        {119, "Power_ClearPowerEvent",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Power_ClearPowerEvent))},
        {120, "Power_ClearPowerDownEvent",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Power_ClearPowerDownEvent))},
        {121, "Power_EnableAutoPowerOff",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Power_EnableAutoPowerOff))},
        {122, "Power_GetAutoPowerOffTimer",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t*, std::uint32_t*)>(
             &CPerix::Power_GetAutoPowerOffTimer))},
        {123, "Power_SetAutoPowerOffTimer",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t)>(&CPerix::Power_SetAutoPowerOffTimer))},
        {124, "USB_Open", SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::USB_Open))},
        {125, "USB_Close", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::USB_Close))},
        {126, "Bluetooth_SetConnTimeout",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Bluetooth_SetConnTimeout))},
        {127, "Bluetooth_GetConnStatus",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int*)>(&CPerix::Bluetooth_GetConnStatus))},
        {128, "Barcode_SetMethod",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(int)>(&CPerix::Barcode_SetMethod))},
        {129, "Rfid_Init",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(ReadCallback, HWND)>(&CPerix::Rfid_Init))},
        {130, "Rfid_Uninit", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Rfid_Uninit))},
        {131, "Rfid_TrigglePress",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::int32_t)>(
             &CPerix::Rfid_TrigglePress))},
        {132, "Rfid_TriggleRelease",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::int32_t)>(
             &CPerix::Rfid_TriggleRelease))},
        {133, "Rfid_Allow", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Rfid_Allow))},
        {134, "Rfid_Read",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(char*, int, char*)>(&CPerix::Rfid_Read))},
        {135, "Rfid_Write",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(const char*, const char*, const char*)>(
             &CPerix::Rfid_Write))},
        {136, "Rfid_SysSet",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::uint32_t)>(&CPerix::Rfid_SysSet))},
        {137, "Rfid_Forbidden", SlotOf(static_cast<std::uint32_t (CPerix::*)()>(&CPerix::Rfid_Forbidden))},
        {138, "Rfid_RegisterNotifyMsg",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(BarcodeNotifyProc*, std::uint32_t*, std::uint32_t*)>(
             &CPerix::Rfid_RegisterNotifyMsg))},
        {139, "Keyboard_map",
         SlotOf(
             static_cast<std::uint32_t (CPerix::*)(std::uint32_t, std::uint32_t&)>(&CPerix::Keyboard_map))},
        {140, "Keyboard_transform",
         SlotOf(static_cast<std::uint32_t (CPerix::*)(std::uint32_t(&)[2], std::uint32_t&)>(
             &CPerix::Keyboard_transform))},
    };
    // Ties the table to its 140 consecutive slot numbers, 1 through 140, so a row dropped or
    // duplicated while editing fails here. Because this is an ASSERT, the per-row checks below do
    // not run if the count is wrong.
    ASSERT_EQ(std::size(cases), 140u);
    // Each row is checked on its own and labelled with its slot and name. A single declaration
    // inserted early in CPerix shifts every later entry by one, so it shows up as a run of
    // failures starting at the first moved slot.
    for (const auto& c : cases) EXPECT_EQ(c.entry, c.slot + 1) << "slot " << c.slot << " " << c.name;
}

}  // namespace
