#pragma once
// One screen of the application: the controls built from one page stream, filed by kind, with the
// page's colours, font mode and kind. The reader fills it on the link's thread; showing, focus,
// keys and navigation run on the window thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "page/control.h"

class CTovikPage : public ControlPage {
  public:
    static constexpr std::size_t kNameBytes = 29;
    static constexpr std::size_t kTextBytes = 100;
    static constexpr std::size_t kActionBytes = 2048;
    // Page kinds.
    enum : std::uint8_t { kNormal = 1, kDialog = 2, kExecuted = 3, kCentredDialog = 4 };

    CTovikPage();
    ~CTovikPage() override;
    CTovikPage(const CTovikPage&) = delete;
    CTovikPage& operator=(const CTovikPage&) = delete;

    // A page object to fill.
    static CTovikPage* NewPage();
    // Returns the page's controls to the factory and gives the object back.
    static void Release(CTovikPage* page);

    // True while a page switch is under way; the reader waits before it builds the next page.
    static bool IsBusy();
    static void SetBusy(bool busy);

    // The font mode of the page read last, for every part that measures cells.
    static std::uint8_t CurrentFontMode();
    static void SetCurrentFontMode(std::uint8_t mode);

    // Files a control into the lists of its kind; 0.
    std::uint32_t AddControl(CControl* control);
    // Every control the page holds, each once, in the order it was added.
    const std::vector<CControl*>& Added() const { return added_; }
    // Returns every control to the factory (inner pages of holders with them) and empties the page.
    void ReleaseControls();

    // ControlPage
    std::uint8_t FontMode() const override { return fontMode; }
    std::uint32_t ForeColor() const override;
    std::uint32_t BackColor() const override;
    void WidenUsedArea(int right, int bottom) override;
    std::vector<CControl*> Controls() const override { return added_; }
    const ValueList* FindValueList(const std::string& listName) const override;
    bool CompareKeys(const std::string& inputName, std::vector<const char*>* keys) const override;

    CControl* holder = nullptr;  // the holder whose inner page this is
    std::vector<ValueList> values;
    std::uint8_t fontMode = 1;
    std::uint32_t backColor = kColourUnset;
    std::uint32_t foreColor = kColourUnset;
    std::string name;  // at most kNameBytes
    std::uint8_t kind = kNormal;
    std::uint8_t widthCells = 0;
    std::uint8_t heightRows = 0;
    std::string text;        // at most kTextBytes
    std::string actionText;  // at most kActionBytes
    int usedRight = 0;
    int usedBottom = 0;

    // The first control of each kind that a page holds once.
    CControl* splash = nullptr;
    CControl* message = nullptr;
    CControl* print = nullptr;
    CControl* compare = nullptr;
    CControl* menu = nullptr;

    std::vector<CControl*> allVisible, hints, settings, files, subPages, dataSets, dataOperations, grids,
        comboBoxes, checkBoxes, radios, inputs, buttons, images, comments, tipTexts, texts, tabOrder,
        richBoxes, frames, sqls, kind49, kind50, kind51;

  private:
    void Clear();
    // Every control the page was given, so that each goes back to the factory once, including
    // second controls of single kinds that the page does not use.
    std::vector<CControl*> added_;
};
