#pragma once
// The PC build of the device: measured fonts emulate a terminal's cell grid; keypad digits are
// digits; the hardware families it lacks answer "not available".

#include <cstdint>
#include <memory>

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

    std::uint32_t ReadableSymbology() const { return readable_; }

    // Seams: the language is the system's unless set; fonts are Qt's unless a maker is given.
    void SetLanguage(perix::Language language) { language_ = language; }
    using CPerix::SetFontMaker;

  private:
    struct Enlarged;

    void BuildStandard(int pageMode, bool measure, const char16_t* sample, const char16_t* face);
    void BuildCompact(int pageMode, bool measure, const char16_t* sample, const char16_t* face);
    // Puts back the records that the enlarged mode changed.
    void UndoEnlarged();

    std::uint32_t readable_ = 0;
    perix::Language language_;
    std::unique_ptr<Enlarged> enlarged_;
};
