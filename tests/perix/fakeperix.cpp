// A device library for the host's tests: the PC device that also records what it is asked and
// can be told to fail an operation. Built in several variants (see fakeperix_control.h).

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "perix/pc/cperix_pc.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One journal serves the whole library: the calls in arrival order, the names told to fail, and
// the text handed out by FakePerix_CallLog. The mutex guards all three.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::string text;
};

// A function-local static is built on first use, so recording works from constructors, destructors
// and the exported functions regardless of initialisation order.
Journal& TheJournal() {
    static Journal journal;
    return journal;
}

// Records a call; true when it is to fail.
bool Record(const char* name) {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.calls.emplace_back(name);
    // The call is logged even when it is to fail, so tests see failed attempts as well.
    return j.failing.count(name) > 0;
}

// Each override logs a label and then either answers 1 or forwards to the PC device. The host
// therefore gets the device's normal behaviour unless a test asked for a failure.
class FakePerix : public CPerix_PC {
  public:
    // The destructor logs "~CPerix", so a test can check that the object it obtained was
    // destroyed.
    ~FakePerix() override { Record("~CPerix"); }

// The label is separate from the method name, so overloads sharing a name, such as
// Shell_RegisterNotifyMsg and Network_Init, get distinct log entries and can be failed one at a
// time.
#define FAKE_OP(label, name, params, args) \
    std::uint32_t name params override {   \
        if (Record(label)) return 1;       \
        return CPerix_PC::name args;       \
    }
// Void operations cannot report failure, so they log under their own name and always forward.
#define FAKE_VOID(name, params, args) \
    void name params override {       \
        Record(#name);                \
        CPerix_PC::name args;         \
    }

    FAKE_VOID(Shell_DlgInit, (HWND w), (w))
    FAKE_VOID(Shell_DlgOnActiveApp, (HWND w, int a), (w, a))
    FAKE_VOID(Shell_DlgUninit, (HWND w), (w))
    FAKE_OP("Shell_RegisterNotifyMsg/msg", Shell_RegisterNotifyMsg,
            (ShellNotifyProc * h, std::uint32_t* m, std::uint32_t* c), (h, m, c))
    FAKE_OP("Shell_RegisterNotifyMsg/key", Shell_RegisterNotifyMsg,
            (KeyNotifyProc * h, std::uint32_t* m, std::uint32_t* c), (h, m, c))
    FAKE_OP("Font_Init", Font_Init, (HWND w), (w))
    FAKE_OP("Font_Renew", Font_Renew, (HWND w, const char16_t* f), (w, f))
    FAKE_OP("Font_SizeRenew", Font_SizeRenew, (int s, HWND w), (s, w))
    FAKE_OP("Font_Uninit", Font_Uninit, (), ())
    FAKE_OP("Font_SetGUIMode", Font_SetGUIMode, (GUIMode m), (m))
    FAKE_OP("Font_SetCordinateOrgin", Font_SetCordinateOrgin, (POINT p, CordinateOrgin k), (p, k))
    FAKE_OP("Keyboard_Init", Keyboard_Init, (HWND w, int* f), (w, f))
    FAKE_OP("Keyboard_Uninit", Keyboard_Uninit, (), ())
    FAKE_OP("Keyboard_OnActiveApp", Keyboard_OnActiveApp, (void* i, HWND t, int a), (i, t, a))
    FAKE_OP("Hard_GetUniqueID", Hard_GetUniqueID, (char* b, std::uint32_t* s), (b, s))
    FAKE_OP("Hard_HintInit", Hard_HintInit, (), ())
    FAKE_OP("Hard_HintUninit", Hard_HintUninit, (), ())
    FAKE_OP("Hard_HintAction", Hard_HintAction, (HintAction a), (a))
    FAKE_OP("Hard_StopCamera", Hard_StopCamera, (), ())
    FAKE_OP("Hard_StopCameraScan", Hard_StopCameraScan, (), ())
    FAKE_OP("Hard_GPSInit", Hard_GPSInit, (std::uint32_t i), (i))
    FAKE_OP("Hard_GPSUninit", Hard_GPSUninit, (), ())
    FAKE_OP("Hard_BuzzerInit", Hard_BuzzerInit, (std::uint32_t v, std::uint32_t p), (v, p))
    FAKE_OP("Hard_SetTouchPanelEnable", Hard_SetTouchPanelEnable, (int e), (e))
    FAKE_OP("Barcode_Init", Barcode_Init, (ReadCallback cb, HWND w), (cb, w))
    FAKE_OP("Barcode_SetScanMode", Barcode_SetScanMode, (int m), (m))
    FAKE_OP("Barcode_SetBuzzerFrequency", Barcode_SetBuzzerFrequency, (int f), (f))
    FAKE_OP("Barcode_RegisterNotifyMsg", Barcode_RegisterNotifyMsg,
            (BarcodeNotifyProc * h, std::uint32_t* m, std::uint32_t* c), (h, m, c))
    FAKE_OP("Barcode_Uninit", Barcode_Uninit, (), ())
    FAKE_OP("Barcode_SetParam", Barcode_SetParam, (const _Barcode_Set* s), (s))
    FAKE_OP("Network_Init/4", Network_Init, (std::uint32_t p, std::uint32_t& a, int o, std::uint32_t r),
            (p, a, o, r))
    FAKE_OP("Network_Init/0", Network_Init, (), ())
    FAKE_OP("Network_Uninit", Network_Uninit, (), ())
    FAKE_OP("SIP_CustomDisplayMode", SIP_CustomDisplayMode, (std::uint32_t * m), (m))
    FAKE_OP("Ime_ChangeFocus", Ime_ChangeFocus, (_FocusData * f), (f))
    FAKE_OP("HotKey_RegisterWarmboot", HotKey_RegisterWarmboot, (std::uint32_t * k, std::uint32_t* c), (k, c))
    FAKE_OP("HotKey_RegisterExitApp", HotKey_RegisterExitApp, (std::uint32_t * k, std::uint32_t* c), (k, c))
    FAKE_OP("HotKey_RegisterForceWiFi", HotKey_RegisterForceWiFi, (std::uint32_t * k, std::uint32_t* c),
            (k, c))
    FAKE_OP("Power_SuspendDevice", Power_SuspendDevice, (), ())
    FAKE_OP("Power_EnablePowerKey", Power_EnablePowerKey, (), ())
    FAKE_OP("Power_DisablePowerKey", Power_DisablePowerKey, (), ())
    FAKE_OP("Power_EnableAutoPowerOff", Power_EnableAutoPowerOff, (int e), (e))
    FAKE_OP("Power_GetAutoPowerOffTimer", Power_GetAutoPowerOffTimer, (std::uint32_t * a, std::uint32_t* b),
            (a, b))
    FAKE_OP("Power_SetAutoPowerOffTimer", Power_SetAutoPowerOffTimer, (std::uint32_t s), (s))
    FAKE_OP("Rfid_Init", Rfid_Init, (ReadCallback cb, HWND w), (cb, w))
    FAKE_OP("Rfid_Uninit", Rfid_Uninit, (), ())
    FAKE_OP("Rfid_SysSet", Rfid_SysSet, (std::uint32_t i, std::uint32_t v), (i, v))
#undef FAKE_OP
#undef FAKE_VOID

    using CPerix_PC::Widget_CustomBatchMsg;
    // The batch notices' restyling, by element: "Widget_CustomBatchMsg/ELEMENT".
    std::uint32_t Widget_CustomBatchMsg(CustomIndex index, std::uint8_t data, std::uint32_t* a,
                                        std::uint32_t* b, std::uint8_t c, std::uint8_t d) override {
        // The element index is part of the label, so a test can fail one element's restyling. The
        // using-declaration above keeps the base class's other overloads of this name callable,
        // since an override would otherwise hide them.
        const std::string label =
            "Widget_CustomBatchMsg/" + std::to_string(static_cast<std::uint32_t>(index));
        if (Record(label.c_str())) return 1;
        return CPerix_PC::Widget_CustomBatchMsg(index, data, a, b, c, d);
    }

    using CPerix_PC::Hard_HintAction;
    // A page's signal, with its flags and sound file: "Hard_HintAction/signal FLAGS PATH".
    std::uint32_t Hard_HintAction(std::uint8_t flags, std::uint8_t on, std::uint8_t off, std::uint8_t count,
                                  const char* path, std::uint32_t* result) override {
        // A null path is logged as empty. The flags print in decimal because std::to_string
        // receives the promoted integer, not a character.
        const std::string label =
            "Hard_HintAction/signal " + std::to_string(flags) + " " + std::string(path ? path : "");
        if (Record(label.c_str())) return 1;
        return CPerix_PC::Hard_HintAction(flags, on, off, count, path, result);
    }

    KEY_OPERATION Keyboard_Monitor(std::uint32_t* m, std::uint32_t* k, std::intptr_t* d,
                                   _FocusData* f) override {
        // A failing monitor consumes the key instead of answering 1.
        if (Record("Keyboard_Monitor")) return KEY_CONSUMED;
        return CPerix_PC::Keyboard_Monitor(m, k, d, f);
    }
};

// At most N-1 characters are copied and the rest is zero-filled, so the field always ends in 0.
// With N of 4, "fake" becomes "fak" followed by a terminator.
template <std::size_t N>
void CopyText(char16_t (&field)[N], const char16_t* text) {
    std::size_t i = 0;
    for (; i + 1 < N && text[i] != 0; ++i) field[i] = text[i];
    for (; i < N; ++i) field[i] = 0;
}

}  // namespace

// The text is rebuilt on every call, so the returned pointer is only good until the next call.
FAKE_EXPORT const char* FakePerix_CallLog() {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.text.clear();
    for (const auto& call : j.calls) j.text += call + "\n";
    return j.text.c_str();
}

FAKE_EXPORT void FakePerix_Fail(const char* name) {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.failing.insert(name);
}

// The log and the failures are both cleared, so a test starts with nothing recorded and nothing
// failing.
FAKE_EXPORT void FakePerix_Reset() {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.calls.clear();
    j.failing.clear();
}

#ifndef FAKE_NO_EXPORT
// The info record is filled first. The bad-size variant then sets a size of 384, and the
// bad-version variant sets interface version 0.5.14; both hand out one static object. The null
// variant gives no object, and the normal build gives a heap object whose destruction is logged as
// "~CPerix".
FAKE_EXPORT CPerix* GetPerixObj(PerixInfo* info) {
    // This call is logged only; its fail flag is ignored, so it cannot be made to fail.
    Record("GetPerixObj");
    info->cbSize = kPerixInfoSize;
    CopyText(info->interfaceVersion, kPerixInterfaceVersion);
    CopyText(info->libraryVersion, u"fake");
    CopyText(info->description, u"Fake device for tests\r\n");
#if defined(FAKE_BAD_SIZE) || defined(FAKE_BAD_VERSION)
#ifdef FAKE_BAD_SIZE
    info->cbSize = 384;
#else
    CopyText(info->interfaceVersion, u"0.5.14");
#endif
    // A rejected object is never destroyed by the host, so it is not on the heap.
    static FakePerix rejected;
    return &rejected;
#elif defined(FAKE_NULL_OBJECT)
    return nullptr;
#else
    return new FakePerix();
#endif
}
#endif
