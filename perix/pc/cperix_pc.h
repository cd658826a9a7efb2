#pragma once
// The PC build of the device: measured fonts emulate a terminal's cell grid; keypad digits are
// digits; the hardware families it lacks answer "not available".

#include <cstdint>
#include <memory>
#include <string>

#include "perix/pc/pcinput.h"
#include "perix/pc/pcsound.h"
#include "perix/perix.h"

namespace perix {

// Primary language of the system, which picks the sample text and face of the cell fonts.
enum class Language { Chinese, Japanese, Other };
Language SystemLanguage();

// Windows face names the pages' metrics are made for, and the installed faces that stand in for
// them with the same cell proportions.
void InstallFaceSubstitutions();

}  // namespace perix

class CPerix_PC : public CPerix {
  public:
    CPerix_PC();
    ~CPerix_PC() override;

    using CPerix::Font_Tovik2Pixel;
    using CPerix::Hard_HintAction;
    using CPerix::Network_Init;
    using CPerix::Shell_RegisterNotifyMsg;
    using CPerix::Widget_CustomBatchMsg;

    std::uint32_t Font_Init(HWND window) override;
    std::uint32_t Font_Renew(HWND window, const char16_t* face) override;
    std::uint32_t Font_SizeRenew(int selector, HWND window) override;
    std::uint32_t Font_Uninit() override;
    std::uint32_t Font_SetGUIMode(GUIMode mode) override;

    KEY_OPERATION Keyboard_Monitor(std::uint32_t* message, std::uint32_t* key, std::intptr_t* keyData,
                                   _FocusData* focus) override;
    std::uint32_t Hard_GetUniqueID(char* buffer, std::uint32_t* size) override;
    std::uint32_t Barcode_SetReadable(std::uint32_t readable, std::uint32_t a, std::uint32_t b,
                                      std::uint32_t c, Barcode_Validate validate) override;
    std::uint32_t HotKey_RegisterExitApp(std::uint32_t* keys, std::uint32_t* count) override;

    std::uint32_t Hard_HintAction(std::uint8_t flags, std::uint8_t onTime, std::uint8_t offTime,
                                  std::uint8_t count, const char* path, std::uint32_t* result) override;
    std::uint32_t Hard_HintAction(HintAction action) override;
    std::uint32_t Ime_ChangeFocus(_FocusData* focus) override;
    std::uint32_t Barcode_Init(ReadCallback callback, HWND window) override;
    std::uint32_t Barcode_Uninit() override;

    // The developer's scan without a scanner: Alt+F12 opens a box for the code, which the reader
    // callback then reports as a scan of an unknown symbology.
    static constexpr std::uint32_t kDeveloperScanKey = 0x7B;  // F12, with Alt held
    // Reports a decoded code through the reader callback; false when none is registered.
    bool ReportScan(std::uint32_t symbology, const std::string& code);

    std::uint32_t ReadableSymbology() const { return readable_; }

    // Seams: the language is the system's unless set; fonts are Qt's unless a maker is given.
    void SetLanguage(perix::Language language) { language_ = language; }
    using CPerix::SetFontMaker;
    // Sounds go to ALSA unless a sink is given; the input method is Qt's unless a port is given;
    // the developer's scan asks with a box unless a prompt is given.
    void SetSoundSink(std::unique_ptr<perix::SoundSink> sink) { sound_ = std::move(sink); }
    void SetInputMethod(std::unique_ptr<perix::InputMethodPort> port) { inputMethod_ = std::move(port); }
    void SetScanPrompt(perix::ScanPrompt prompt) { scanPrompt_ = std::move(prompt); }

  private:
    struct Enlarged;

    void BuildStandard(int pageMode, bool measure, const char16_t* sample, const char16_t* face);
    void BuildCompact(int pageMode, bool measure, const char16_t* sample, const char16_t* face);
    // Puts back the records that the enlarged mode changed.
    void UndoEnlarged();

    std::uint32_t readable_ = 0;
    perix::Language language_;
    std::unique_ptr<Enlarged> enlarged_;
    std::unique_ptr<perix::SoundSink> sound_;
    std::unique_ptr<perix::InputMethodPort> inputMethod_;
    perix::ScanPrompt scanPrompt_;
    ReadCallback reader_ = nullptr;
};
