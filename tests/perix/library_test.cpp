// The real libPerix.so on its own: its record, and what the PC device answers.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "perix/pc/cperix_pc.h"
#include "perix/system.h"
#include "platform/folders.h"

namespace {

// Builds a UTF-16 string from a fixed-size record field. It stops at the first zero unit or after
// `units` elements, so a field with no terminator still yields at most `units` characters and
// nothing past the array is read.
std::u16string Field(const char16_t* field, std::size_t units) {
    std::size_t n = 0;
    while (n < units && field[n] != 0) ++n;
    return std::u16string(field, n);
}

// Fixture that loads the library from the executable's folder, resolves its factory and asks it
// for a device. Every test therefore exercises the built shared object rather than device code
// linked into the test binary.
class RealLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = platform::ExecutableFolder() + "libPerix.so";
        // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here with
        // dlerror's text instead of on a later call. RTLD_LOCAL keeps the library's symbols out of
        // the global namespace, so the dlsym lookups in ShowsNothingButTheExport see only this
        // module.
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // An ASSERT in SetUp skips the test body when loading fails, so no test runs against a
        // null module or device.
        ASSERT_NE(module_, nullptr) << dlerror();
        entry_ = reinterpret_cast<GetPerixObjFn>(dlsym(module_, "GetPerixObj"));
        ASSERT_NE(entry_, nullptr);
        // Fills the record with a recognizable byte pattern before the call, so later checks can
        // tell bytes the library wrote from bytes it left alone.
        std::memset(&info_, 0xAB, sizeof(info_));
        // The factory fills info_ and returns a device that this fixture owns and deletes in
        // TearDown.
        device_ = entry_(&info_);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        // The device is deleted before dlclose, so the library that created it is still mapped
        // while it is destroyed. delete on a null device_ is a no-op when SetUp failed early.
        delete device_;
        if (module_) dlclose(module_);
    }

    // Stays null if dlopen fails, and TearDown checks it so dlclose is only called on a real
    // handle.
    void* module_ = nullptr;
    GetPerixObjFn entry_ = nullptr;
    PerixInfo info_;
    CPerix* device_ = nullptr;
};

TEST_F(RealLibrary, FillsTheDeviceRecord) {
    // cbSize is written by the library, replacing the 0xAB fill. 388 is the record size the
    // library reports.
    EXPECT_EQ(info_.cbSize, 388u);
    // 32 and 128 are the unit counts of the fields, so each comparison stops at the field's first
    // zero or at its end.
    EXPECT_EQ(Field(info_.interfaceVersion, 32), u"0.5.15");
    EXPECT_EQ(Field(info_.libraryVersion, 32), u"0.5.12");
    EXPECT_EQ(Field(info_.description, 128), u"Perix for PC\r\nRelease Date: 2024/05/10\r\n");
    // Unused units are zero, not left over from the caller.
    EXPECT_EQ(info_.interfaceVersion[31], 0);
    // Because of the 0xAB fill, a zero in the last unit shows the library cleared the whole field
    // and not only up to the string's terminator.
    EXPECT_EQ(info_.description[127], 0);
}

// Each listed internal symbol must fail to resolve, showing that of these names only the
// GetPerixObj entry point from SetUp is reachable through dlsym.
TEST_F(RealLibrary, ShowsNothingButTheExport) {
    for (const char* name : {"_ZN9CPerix_PCC1Ev", "_ZN6CPerixC2Ev", "_ZTV6CPerix", "_ZTV9CPerix_PC",
                             "_ZN5perix12AssertFailedEPKcS1_i"}) {
        // The name is streamed so a failure reports which symbol was visible.
        EXPECT_EQ(dlsym(module_, name), nullptr) << name;
    }
}

// One row of the answer table: a label for failure messages, a call with its arguments bound, and
// the return code the PC device must give.
struct Answer {
    const char* operation;
    std::function<std::uint32_t(CPerix&)> call;
    std::uint32_t expected;
};

// Families the PC lacks answer 1 ("not available"); the neutral operations answer 0.
TEST_F(RealLibrary, AnswersForFeaturesThePcDoesNotHave) {
    // Shared out-parameters for the lambdas that capture by reference. Their values after these
    // calls are not checked here.
    std::uint32_t u = 0, v = 0;
    int i = 0;
    char text[64] = {};
    // Cast to _GPSData below; alignas(8) aligns the storage for that cast, so the type never has
    // to be constructed.
    alignas(8) unsigned char gps[256] = {};  // device-specific: never read by the PC
    const Answer answers[] = {
        {"Hard_GetBluetoothObj",
         [&](CPerix& d) {
             // A null slot for the out-pointer; only the return code is compared.
             void* p = nullptr;
             return d.Hard_GetBluetoothObj(&p);
         },
         1},
        {"Hard_GPSInit", [](CPerix& d) { return d.Hard_GPSInit(5); }, 1},
        {"Hard_SetBLightBright", [](CPerix& d) { return d.Hard_SetBLightBright("3"); }, 1},
        {"Hard_SetKeyLightBright", [](CPerix& d) { return d.Hard_SetKeyLightBright("3"); }, 1},
        {"Hard_GetBluetoothStatus", [&](CPerix& d) { return d.Hard_GetBluetoothStatus(&u, &v); }, 1},
        {"Hard_GetHardType", [&](CPerix& d) { return d.Hard_GetHardType(&u); }, 1},
        {"Hard_GPSQueryData",
         [&](CPerix& d) { return d.Hard_GPSQueryData(*reinterpret_cast<_GPSData*>(gps)); }, 1},
        {"Hard_GetHTSerialNo", [&](CPerix& d) { return d.Hard_GetHTSerialNo(text); }, 1},
        {"Network_Dialup", [](CPerix& d) { return d.Network_Dialup(); }, 1},
        {"Network_Hangup", [](CPerix& d) { return d.Network_Hangup(); }, 1},
        {"Network_GetAdapterStatus",
         [](CPerix& d) {
             // Value-initialized structs, so the call receives valid pointers; their contents are
             // not compared.
             AdapterStatus s{};
             SignalStrength g{};
             return d.Network_GetAdapterStatus(ADAPTER_WLAN, &s, &g);
         },
         1},
        {"Network_GetNetworkAdapter", [&](CPerix& d) { return d.Network_GetNetworkAdapter(0, 0, text); }, 1},
        {"Network_SwitchAdapter", [](CPerix& d) { return d.Network_SwitchAdapter(ADAPTER_WWAN, 1); }, 1},
        {"Network_WLan_Open", [](CPerix& d) { return d.Network_WLan_Open(1); }, 1},
        {"Network_WLan_Close", [](CPerix& d) { return d.Network_WLan_Close(); }, 1},
        {"Network_WLan_IsPower", [&](CPerix& d) { return d.Network_WLan_IsPower(&u); }, 1},
        {"Network_WLan_GetRssi", [&](CPerix& d) { return d.Network_WLan_GetRssi(&i); }, 1},
        {"Network_WLan_SetTimeout", [](CPerix& d) { return d.Network_WLan_SetTimeout(9); }, 1},
        {"Network_WWan_Open", [](CPerix& d) { return d.Network_WWan_Open(1); }, 1},
        {"Network_WWan_Close", [](CPerix& d) { return d.Network_WWan_Close(); }, 1},
        {"Network_WWan_IsPower", [&](CPerix& d) { return d.Network_WWan_IsPower(&u); }, 1},
        {"Network_WWan_GetRssi", [&](CPerix& d) { return d.Network_WWan_GetRssi(&i); }, 1},
        {"Network_WLanToWWan", [](CPerix& d) { return d.Network_WLanToWWan(); }, 1},
        {"Network_WWanToWLan", [](CPerix& d) { return d.Network_WWanToWLan(); }, 1},
        {"Network_WLanGetStatus", [&](CPerix& d) { return d.Network_WLanGetStatus(&u, &v); }, 1},
        {"Network_WWanGetStatus", [&](CPerix& d) { return d.Network_WWanGetStatus(&u, &v); }, 1},
        {"Network_WWanSetTimeout", [](CPerix& d) { return d.Network_WWanSetTimeout(9); }, 1},
        {"SIP_CustomDisplayMode", [&](CPerix& d) { return d.SIP_CustomDisplayMode(&u); }, 1},
        {"SIP_Show",
         [](CPerix& d) {
             // Zero-initialized input handed to SIP_Show; only the return code is compared.
             SIPIme ime{};
             return d.SIP_Show(&ime);
         },
         1},
        {"Power_SetSchedule", [](CPerix& d) { return d.Power_SetSchedule(perix::SystemTime{}); }, 1},
        {"Power_EnablePowerKey", [](CPerix& d) { return d.Power_EnablePowerKey(); }, 1},
        {"Power_DisablePowerKey", [](CPerix& d) { return d.Power_DisablePowerKey(); }, 1},
        {"Bluetooth_SetConnTimeout", [](CPerix& d) { return d.Bluetooth_SetConnTimeout(3); }, 1},
        {"Bluetooth_GetConnStatus(null)", [](CPerix& d) { return d.Bluetooth_GetConnStatus(nullptr); }, 1},
        // neutral
        {"Network_Init/4",
         [&](CPerix& d) {
             // u is set to 77 before the four-argument overload. OutputsOfTheNeutralOperations
             // checks separately that the value survives this call.
             u = 77;
             return d.Network_Init(1, u, 0, 0);
         },
         0},
        {"Network_Init/0", [](CPerix& d) { return d.Network_Init(); }, 0},
        {"Network_Uninit", [](CPerix& d) { return d.Network_Uninit(); }, 0},
        {"Hard_GPSUninit", [](CPerix& d) { return d.Hard_GPSUninit(); }, 0},
        {"Hard_BuzzerInit", [](CPerix& d) { return d.Hard_BuzzerInit(1, 2); }, 0},
        {"Hard_SetTouchPanelEnable", [](CPerix& d) { return d.Hard_SetTouchPanelEnable(1); }, 0},
        {"Hard_GetProductNumber", [&](CPerix& d) { return d.Hard_GetProductNumber(text); }, 0},
        {"Power_GetAutoPowerOffTimer", [&](CPerix& d) { return d.Power_GetAutoPowerOffTimer(&u, &v); }, 0},
        {"Power_SuspendDevice", [](CPerix& d) { return d.Power_SuspendDevice(); }, 0},
        {"SIP_Hide", [](CPerix& d) { return d.SIP_Hide(); }, 0},
        {"Barcode_Init", [](CPerix& d) { return d.Barcode_Init(nullptr, nullptr); }, 0},
        {"Rfid_Init", [](CPerix& d) { return d.Rfid_Init(nullptr, nullptr); }, 0},
        {"Keyboard_Init", [&](CPerix& d) { return d.Keyboard_Init(nullptr, &i); }, 0},
        {"Keyboard_OnActiveApp", [](CPerix& d) { return d.Keyboard_OnActiveApp(nullptr, nullptr, 1); }, 0},
        {"Widget_CustomBatchMsg/6",
         [&](CPerix& d) { return d.Widget_CustomBatchMsg(CustomIndex{}, 1, &u, &v, 2, 3); }, 0},
    };
    // All rows run against the same device in table order, and the operation label names the call
    // that failed.
    for (const Answer& a : answers) EXPECT_EQ(a.call(*device_), a.expected) << a.operation;
    // Checked apart from the table because the answer is an enumerator, not a 0/1 code.
    EXPECT_EQ(device_->Print_SelectPrinterManager(1, 2), PRINTER_MANAGER_HOST);
}

// Checks what the operations write through their out-parameters, beyond their return codes.
TEST_F(RealLibrary, OutputsOfTheNeutralOperations) {
    // Starts at 5, so reading 0 afterwards proves the call wrote the status even though it answers
    // 1.
    int status = 5;
    EXPECT_EQ(device_->Bluetooth_GetConnStatus(&status), 1u);
    EXPECT_EQ(status, 0);

    std::uint32_t adapter = 77;
    device_->Network_Init(1, adapter, 0, 0);
    EXPECT_EQ(adapter, 77u);  // untouched

    // Each registration starts with count at the array capacity of 32 and must set it to 0, an
    // empty list. count is reset before every call because the previous call overwrote it.
    std::uint32_t count = 32;
    ShellNotifyProc shell = nullptr;
    KeyNotifyProc key = nullptr;
    BarcodeNotifyProc barcode = nullptr;
    std::uint32_t messages[32];
    EXPECT_EQ(device_->Shell_RegisterNotifyMsg(&shell, messages, &count), 0u);
    EXPECT_EQ(count, 0u);
    count = 32;
    // The key callback pointer goes to the same Shell_RegisterNotifyMsg name, and the list must
    // again come back empty.
    EXPECT_EQ(device_->Shell_RegisterNotifyMsg(&key, messages, &count), 0u);
    EXPECT_EQ(count, 0u);
    count = 32;
    EXPECT_EQ(device_->Barcode_RegisterNotifyMsg(&barcode, messages, &count), 0u);
    EXPECT_EQ(count, 0u);
    count = 32;
    // The Rfid registration reuses the barcode callback pointer.
    EXPECT_EQ(device_->Rfid_RegisterNotifyMsg(&barcode, messages, &count), 0u);
    EXPECT_EQ(count, 0u);
    // Capacity 8 for the transform table, which must also come back with zero entries.
    count = 8;
    EXPECT_EQ(device_->Keyboard_GetTransform(messages, &count), 0u);
    EXPECT_EQ(count, 0u);

    // Starts null, and the call must leave it null.
    HFONT font(nullptr);
    EXPECT_EQ(device_->Dlg_CustomDisplayErrMsg(nullptr, &font), 0u);
    EXPECT_FALSE(font);
    // Starts at 1..4, so a zero sum shows the call overwrote these values.
    std::uint32_t a = 1, b = 2, c = 3, d = 4;
    EXPECT_EQ(device_->Widget_CustomProgressBar(&font, &a, &b, &c, &d), 0u);
    EXPECT_EQ(a + b + c + d, 0u);

    std::uint32_t mapped = 0;
    // On the PC, Keyboard_map hands the key back unchanged: 0x41 stays 0x41.
    EXPECT_EQ(device_->Keyboard_map(0x41, mapped), 0u);
    EXPECT_EQ(mapped, 0x41u);
    // All three values start at 7 and must each be written to zero.
    std::uint32_t pair[2] = {7, 7};
    std::uint32_t single = 7;
    EXPECT_EQ(device_->Keyboard_transform(pair, single), 0u);
    EXPECT_EQ(pair[0] + pair[1] + single, 0u);
}

// Of the three registrations, only exit-app returns keys on the PC; warm boot and forced Wi-Fi
// report zero keys.
TEST_F(RealLibrary, HotKeys) {
    std::uint32_t keys[8] = {};
    std::uint32_t count = 8;
    EXPECT_EQ(device_->HotKey_RegisterExitApp(keys, &count), 0u);
    // ASSERT rather than EXPECT, so the element checks are skipped when the count is wrong.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(keys[0], 18u);
    EXPECT_EQ(keys[1], 100u);
    count = 8;
    EXPECT_EQ(device_->HotKey_RegisterWarmboot(keys, &count), 0u);
    EXPECT_EQ(count, 0u);
    count = 8;
    EXPECT_EQ(device_->HotKey_RegisterForceWiFi(keys, &count), 0u);
    EXPECT_EQ(count, 0u);
    // No room for the two keys: nothing is written past the caller's array.
    std::uint32_t one[1] = {55};
    // One slot for two keys makes the call answer 1 and set count to 0 rather than to the 2 it
    // needs, while the slot keeps its 55.
    count = 1;
    EXPECT_EQ(device_->HotKey_RegisterExitApp(one, &count), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(one[0], 55u);
}

TEST_F(RealLibrary, KeypadDigitsBecomeDigits) {
    // Each case gives the message and key handed to Keyboard_Monitor and the key expected
    // afterwards. For messages 0x100 and 0x101 the tested keys 0x60, 0x65 and 0x69 drop by 0x30
    // (0x65 to 0x35), 0x6A is left alone, and messages 0x102 and 0x104 keep 0x65.
    struct {
        std::uint32_t message, key, expected;
    } cases[] = {
        {0x100, 0x65, 0x35}, {0x101, 0x60, 0x30}, {0x100, 0x69, 0x39}, {0x100, 0x6A, 0x6A},  // multiply stays
        {0x102, 0x65, 0x65},  // character messages are never changed
        {0x104, 0x65, 0x65},
    };
    for (const auto& c : cases) {
        std::uint32_t message = c.message, key = c.key;
        // data and the null last argument are not inspected. Every case must answer KEY_PASS and
        // leave the message unchanged.
        std::intptr_t data = 0;
        EXPECT_EQ(device_->Keyboard_Monitor(&message, &key, &data, nullptr), KEY_PASS);
        EXPECT_EQ(key, c.expected) << std::hex << c.message << " " << c.key;
        EXPECT_EQ(message, c.message);
    }
}

// ---- The terminal identifier, over a fixed adapter list ------------------------------------------

class UniqueId : public ::testing::Test {
  protected:
    // Installs test hooks so Hard_GetUniqueID lists adapters_ instead of the machine's adapters,
    // and its waits are recorded in sleeps_ rather than slept.
    void SetUp() override {
        perix::SetAdapterLister([this](std::vector<perix::NetworkAdapterInfo>* out) {
            // Counted so SizeQuery can show that a size-only request never lists adapters.
            ++queries_;
            *out = adapters_;
            // The lister reports success even with an empty list, so
            // WaitsTenSecondsAtMostForAnAdapter depends on the list being empty, not on a failed
            // query.
            return true;
        });
        perix::SetSleeper([this](int ms) { sleeps_.push_back(ms); });
    }
    void TearDown() override {
        // Clearing the hooks keeps these lambdas, which capture this, from being called after the
        // fixture is gone.
        perix::SetAdapterLister(nullptr);
        perix::SetSleeper(nullptr);
    }
    // Preloads a 32-byte buffer with a stored identifier, then returns the buffer's string on code
    // 0 and "error" otherwise. strncpy copies at most 31 bytes, so the last byte stays zero. size
    // defaults to 15, the size the identifier needs.
    std::string Query(const char* given, std::uint32_t size = 15, std::uint32_t* result = nullptr) {
        char buffer[32] = {};
        std::strncpy(buffer, given, sizeof(buffer) - 1);
        const std::uint32_t code = device_.Hard_GetUniqueID(buffer, &size);
        if (result) *result = code;
        return code == 0 ? std::string(buffer) : std::string("error");
    }

    std::vector<perix::NetworkAdapterInfo> adapters_;
    int queries_ = 0;
    std::vector<int> sleeps_;
    CPerix_PC device_;
};

// Fourteen characters need fifteen bytes with the terminator.
TEST_F(UniqueId, SizeQuery) {
    // A null buffer asks only for the size: 1 becomes 15, and queries_ staying 0 shows no adapter
    // was listed.
    std::uint32_t size = 1;
    EXPECT_EQ(device_.Hard_GetUniqueID(nullptr, &size), 0u);
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(queries_, 0);
}

// Identifiers are Pa followed by the address bytes in uppercase hex, so 00 1a 2b 3c 4d 5e gives
// Pa001A2B3C4D5E. The first field of each adapter is true for the adapters the case names call
// Ethernet.
TEST_F(UniqueId, ChoosesAnAdapter) {
    const perix::NetworkAdapterInfo wifi{false, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
    const perix::NetworkAdapterInfo eth1{true, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}};
    const perix::NetworkAdapterInfo eth2{true, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    struct {
        const char* name;
        std::vector<perix::NetworkAdapterInfo> adapters;
        const char* given;
        const char* expected;
    } cases[] = {
        {"empty buffer: first Ethernet", {wifi, eth1, eth2}, "", "Pa001A2B3C4D5E"},
        {"stored identifier kept", {wifi, eth1, eth2}, "PaAABBCCDDEEFF", "PaAABBCCDDEEFF"},
        {"unknown stored: last Ethernet", {eth1, eth2, wifi}, "Pa000000000001", "PaAABBCCDDEEFF"},
        {"no Ethernet: first other",
         {wifi, perix::NetworkAdapterInfo{false, {1, 2, 3, 4, 5, 6}}},
         "",
         "Pa021122334455"},
        {"short address padded", {perix::NetworkAdapterInfo{false, {0xAB, 0xCD}}}, "", "PaABCD00000000"},
    };
    for (const auto& c : cases) {
        // adapters_ is replaced for each case, and the lister copies it on every query.
        adapters_ = c.adapters;
        EXPECT_EQ(Query(c.given), c.expected) << c.name;
    }
}

// With an empty list the query fails with 1 after ten recorded sleeps of 1000 ms, ten seconds in
// all.
TEST_F(UniqueId, WaitsTenSecondsAtMostForAnAdapter) {
    std::uint32_t result = 0;
    EXPECT_EQ(Query("", 15, &result), "error");
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(sleeps_, std::vector<int>(10, 1000));
}

// Fourteen bytes hold the characters but not the terminator, so the call answers 1 and reports the
// 15 it needs. The first byte keeping its 'z' shows nothing was written.
TEST_F(UniqueId, ABufferTooSmallIsRefusedWithTheSizeNeeded) {
    adapters_ = {perix::NetworkAdapterInfo{true, {1, 2, 3, 4, 5, 6}}};
    char buffer[14];
    std::memset(buffer, 'z', sizeof(buffer));
    std::uint32_t size = sizeof(buffer);
    EXPECT_EQ(device_.Hard_GetUniqueID(buffer, &size), 1u);
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(buffer[0], 'z');
}

// ReadableSymbology starts at 0 and afterwards reads back the first argument given to
// Barcode_SetReadable, here 0x1F.
TEST(PcDevice, ReadableSymbologyIsStored) {
    CPerix_PC device;
    EXPECT_EQ(device.ReadableSymbology(), 0u);
    EXPECT_EQ(device.Barcode_SetReadable(0x1F, 2, 3, 4, Barcode_Validate{}), 0u);
    EXPECT_EQ(device.ReadableSymbology(), 0x1Fu);
}

}  // namespace
