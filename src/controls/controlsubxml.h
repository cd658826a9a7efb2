#pragma once
// Sub-page holder: a named sub-page, bar or dialog of a page with the look of its inner page, as
// the page record gives it. Showing the inner page is not built yet.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "page/control.h"

class CControlSubxml : public CControl {
  public:
    static constexpr std::size_t kSubNameBytes = 100;
    static constexpr std::size_t kParametersBytes = 4096;
    // The holder that the reader makes for a dialog page.
    static constexpr const char* kDialogHolderName = "xml_dialog_name";

    CControlSubxml();

    void Reset() override;
    std::string SubName() const override { return subName; }
    ControlPage* TakeInnerPage() override { return std::exchange(innerPage, nullptr); }

    // Shows the inner page over the holder's page in the popup view.
    void Open();
    // Ends the open sub-page or dialog and returns to the page below.
    void Leave();
    // Shows the inner page as the head or foot bar.
    void ShowHead();
    void ShowFoot();
    // Keeps the link that opens the sub-page (at most kParametersBytes - 1 bytes).
    void SetParameters(const std::string& link);
    // The input name whose value a text of `valueText` shows, from the kept link's query.
    std::string MapParameter(const std::string& valueText) const;
    // The holder whose page the popup view shows, or none.
    static CControlSubxml* OpenHolder();

    // The page the holder shows; the page engine gives each holder its own.
    ControlPage* innerPage = nullptr;
    std::uint8_t attribute = 0;
    std::uint8_t dialogKind = 0;
    std::uint8_t widthCells = 0;
    std::uint8_t heightRows = 0;
    std::string subName;
    std::string parameters;
    // The inner page's font mode and colours from the record.
    std::uint8_t innerFontMode = 1;
    std::uint32_t innerForeColor = kColourUnset;
    std::uint32_t innerBackColor = kColourUnset;

    // Set at every sub-page record: true when its dialog kind is 5 (bars).
    static std::atomic<bool> barsEnabled;
    static std::atomic<bool> barsShown;
};
