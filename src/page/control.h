#pragma once
// The base of every page control, visible or not, and the common property record that heads it.
//
// A control's plain fields may be written by the page-stream reader on the link's thread while the
// page is built; its window is touched only on the window thread (Create, Close, Refresh ...).
// Window controls derive from a QWidget class first and from CControl second.

#include <QSize>
#include <QString>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "perix/perix.h"

class QObject;
class QWidget;
class CControl;
class ConfigSource;

// Objects that posted messages name. Each live object has a generation that changes whenever it is
// given back for reuse, and a deleted object has none, so a message posted before that finds no
// object instead of a reused or freed one. Keyed by address; any thread.
class LiveObjects {
  public:
    // Registers an object with a fresh generation and returns it.
    std::uint32_t Add(const void* object);
    void Remove(const void* object);
    // A fresh generation for a live object (0 when it is not registered).
    std::uint32_t Renew(const void* object);
    // 0 when the object is not live.
    std::uint32_t Generation(const void* object) const;
    bool IsLive(const void* object, std::uint32_t generation) const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::uint32_t> live_;
};

// Kind numbers of the controls; page-stream record types use the same numbers.
enum ControlKind : int {
    kKindNone = 0,
    kKindText = 1,
    kKindButton = 2,
    kKindInput = 3,
    kKindSplash = 4,
    kKindSelect = 5,
    kKindHint = 6,
    kKindPrint = 7,
    kKindSetting = 8,
    kKindMessage = 9,
    kKindMenu = 10,
    kKindFile = 11,
    kKindImage = 12,
    kKindCompare = 17,
    kKindSubPage = 20,
    kKindDataSet = 26,
    kKindComment = 27,
    kKindDataOperate = 28,
    kKindGrid = 39,
    kKindSql = 48,
    kKind49 = 49,  // kinds 49..51 have pools but no class: nothing ever fills them
    kKind50 = 50,
    kKind51 = 51,
    kKindRadio = 241,
    kKindCheckBox = 242,
    kKindComboBox = 243,
    kKindRichBox = 244,
    kKindFrame = 245,
};

// Colours are 0x00BBGGRR; this value means "not set, the page's default applies".
constexpr std::uint32_t kColourUnset = 0xFF000000u;

// The common property record of a control.
struct ControlProps {
    static constexpr std::uint8_t kFlagSwapColours = 2;  // draw with back and fore colour exchanged

    std::uint8_t flags = 0;
    std::uint8_t fontSize = 0;  // font index given to Font_GetFont
    std::uint8_t col = 0;
    std::uint8_t row = 0;
    std::uint32_t backColor = 0;
    std::uint32_t foreColor = 0;
    std::uint16_t widthCells = 0;  // 0 = natural width of the kind
    std::uint16_t heightRows = 0;  // 0 = natural height
    std::uint8_t xOffset = 0;      // tenths of a cell, see DecodeOffset
    std::uint8_t yOffset = 0;
    std::uint8_t disabled = 0;
    std::uint8_t hidden = 0;
    QWidget* hwnd = nullptr;  // the control's window; set once when the window is made
    HFONT font;               // obtained in Create

    // Every field to 0 except the window and the font.
    void Clear();
};

// Tenths of a cell from an offset byte: 1..9 to the right or down, 129..137 (128 - v) to the left or
// up; anything else is no shift.
int DecodeOffset(std::uint8_t value);

// A named list of texts owned by a page (its value lists).
struct ValueList {
    std::string name;
    std::vector<std::string> items;
};

// The side of a page that its controls see. The page object implements it.
class ControlPage {
  public:
    virtual ~ControlPage() = default;

    virtual std::uint8_t FontMode() const = 0;
    virtual std::uint32_t ForeColor() const = 0;  // default text colour, already resolved
    virtual std::uint32_t BackColor() const = 0;  // default background, already resolved
    // Grows the used area to include the right and bottom edge of a shown control.
    virtual void WidenUsedArea(int right, int bottom) = 0;
    // Vertical scroll position of the view that shows the page.
    virtual int VerticalScroll() const { return 0; }
    // The page's controls in record order.
    virtual std::vector<CControl*> Controls() const = 0;
    virtual const ValueList* FindValueList(const std::string& name) const = 0;
    // The comparison control's key list for an input; false when the page has no comparison control.
    virtual bool CompareKeys(const std::string& inputName, std::vector<const char*>* keys) const = 0;

    // The page on show; set by the page engine on the window thread.
    static ControlPage* Current();
    static void SetCurrent(ControlPage* page);
};

// The plain fields of a button that the page object reads and, while a dialog covers the page,
// empties and restores. The button class derives from it; the page reaches it through AsButton.
struct ButtonFields {
    // Link markers that make the button open a picker.
    static constexpr const char* kComboPickerUrl = "comboboxdialog";
    static constexpr const char* kCheckListUrl = "checkboxdialog";

    QString caption;
    std::string targetName;  // the key character and shortcut text
    std::string url;
    std::uint8_t buttonType = 0;
    std::uint8_t typeParam = 0;
    CControl* ownerMenu = nullptr;  // the menu that made the button
};

class CControl {
  public:
    static constexpr std::size_t kNameBytes = 100;
    static constexpr std::size_t kActionBytes = 2048;

    CControl(int kind, ControlProps* props);
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // Virtual operations in their fixed order.
    // Places and shows the window (window thread).
    virtual void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack);
    virtual void Close();
    virtual void Attach(ControlPage* page);
    virtual void Stop();
    virtual QWidget* GetHwnd() const;
    virtual void Reset();
    // Natural size in pixels; kinds that are placed must override it.
    virtual void CalcSize(std::uint8_t pageFontMode, QSize* size);

    // What the page object reads of the kinds' own fields; it knows no class but this one.
    // The control asks for the focus when its page is shown (inputs, combo boxes, buttons).
    virtual bool AsksForFocus() const { return false; }
    // Whether a scan is taken while this control has the focus (an input whose scan settings allow it).
    virtual bool ScanAllowed() const { return false; }
    // Input fields: the record's input type and input mode.
    virtual std::uint8_t InputType() const { return 0; }
    virtual std::uint8_t InputMode() const { return 0; }
    // Selects: the number of options.
    virtual int OptionCount() const { return 0; }
    // Sub-page holders: the sub-page's name, and the inner page whose controls go back with the
    // holder's page (a holder that owns its page keeps the object itself).
    virtual std::string SubName() const { return {}; }
    virtual ControlPage* TakeInnerPage() { return nullptr; }
    // File controls: the mode (1 download, 101 FTP download, 2 and 102 upload, else copy or move)
    // and the file name.
    virtual int FileMode() const { return 0; }
    virtual QString FileName() const { return {}; }
    // Images: the file shown.
    virtual QString ImageFile() const { return {}; }
    // Buttons: their fields; null for every other kind.
    virtual ButtonFields* AsButton() { return nullptr; }
    virtual const ButtonFields* AsButton() const { return nullptr; }

    // What action texts, value references, StoreValues and Commit read and change. Texts are in
    // the program's code page; kinds answer what they have, the defaults say "nothing there".
    // The text a reference by the bare name gives and Commit sends: a text's or button's caption,
    // an input's text, a combo box's selected text.
    virtual std::string WindowText() const { return {}; }
    // Inputs: their text and value (StoreValues, computed values).
    virtual void SetWindowText(std::string_view) {}
    // Check boxes and radios.
    virtual bool Checked() const { return false; }
    virtual void SetChecked(bool) {}
    // The name StoreValues keeps a control under (an input's or combo box's param, a check box's or
    // radio's group name) and whether the page record wrote it with a leading "#".
    virtual std::string GroupName() const { return {}; }
    virtual bool Keep() const { return false; }
    // Check boxes and radios: key and caption; combo boxes: the selected entry's key and text.
    virtual std::string Key() const { return {}; }
    virtual std::string CaptionText() const { return {}; }
    // "name.field" references: a combo box's item fields of its selected entry, an input's
    // "original"; false when the kind has no such field.
    virtual bool ItemField(std::string_view /*field*/, std::string* /*value*/) const { return false; }
    // Inputs: the value definition as the page wrote it; whether the text passed its check
    // ("ischeck7ok"); taking over the text being edited, false when it fails its check.
    virtual std::string ValueDefinition() const { return {}; }
    virtual bool CheckPassed() const { return false; }
    virtual bool TakeOverText() { return true; }
    // A commit was refused at this control (it has the focus now): it tells the operator why.
    virtual void ExplainRefusal() {}
    // Check boxes: the group's limits of checked boxes (-1: none).
    virtual void GroupLimits(int* minimum, int* maximum) const {
        *minimum = -1;
        *maximum = -1;
    }
    // Flags that actions set and the kinds give their meaning: an input's NG flag, a data
    // operation's enable flag. False when the kind has no such flag.
    enum class ActionFlag { kNg, kEnable };
    virtual bool SetActionFlag(ActionFlag, bool /*on*/) { return false; }
    // Sql controls: identifier, row count and result code; false for other kinds.
    virtual bool SqlValues(std::string* /*id*/, int* /*count*/, int* /*result*/) const { return false; }
    // Sql controls: the result file written (or appended) to `path`, already inside the cache folder.
    virtual bool WriteResultFile(const std::string& /*path*/, bool /*append*/) { return false; }

    // Re-lays out the control on `page` (null: the current page; without one nothing happens).
    void Relayout(ControlPage* page = nullptr);
    void Enable(bool enable);
    void Move(int x, int y, int w, int h, bool repaint);
    void ClearProps();
    // Display text of a text, caption of a button; other kinds ignore it.
    void SetCaption(std::string_view text);

    void SetName(std::string_view text);        // cut at kNameBytes
    void SetActionText(std::string_view text);  // cut at kActionBytes
    // Fore and back colour as painted: exchanged when the record asks for it.
    std::uint32_t PaintFore() const;
    std::uint32_t PaintBack() const;

    // The generation that posted messages naming this control carry; it changes when the control
    // goes back to the factory or is handed out again.
    std::uint32_t Generation() const;
    // Makes messages already posted for this control stale.
    void Renew();
    // The control at `control` when it still lives with that generation, else null.
    static CControl* Live(const void* control, std::uint32_t generation);

    ControlPage* page = nullptr;
    ControlProps* props;
    int kind;
    std::uint32_t reserved = 0;
    std::string name;        // at most kNameBytes
    std::string actionText;  // at most kActionBytes
    int width = 0;           // pixels, from CalcSize
    int height = 0;

  protected:
    // Create's first steps: unset colours take the defaults, the font comes from the device library.
    void ResolveLook(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack);
    // Create for a kind whose drawing is not built yet: colours and font, the window stays hidden.
    void CreateHidden(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack);
    // The kind's own re-layout; the base creates the control again with its own colours.
    virtual void RelayoutOn(ControlPage* page);
    virtual void ApplyCaption(std::string_view text);
    // Whether the window goes below its siblings (frames and images) or above the earlier ones.
    virtual bool PlacedBelow() const { return false; }
    // Last say over the window's position before it is placed.
    virtual void AdjustPlacement(perix::Point*) {}

    std::uint8_t pageFontMode_ = 1;  // of the last Create
};

// Messages to the main window that name a control. Each carries the control's generation, and the
// window thread takes the control back with the matching function, which gives null for a control
// released or deleted since the post; such a message is dropped. Posts are false when the message
// could not go.
// UM_BUTTON_ACTION: wParam generation, lParam button.
bool PostButtonAction(QObject* mainWindow, CControl* button);
CControl* ButtonActionControl(std::uintptr_t wParam, std::intptr_t lParam);
// UM_RUN_ACTION: wParam control, lParam the event in its low 32 bits and the generation above.
bool PostRunAction(QObject* mainWindow, CControl* control, int event);
CControl* RunActionControl(std::uintptr_t wParam, std::intptr_t lParam, int* event);
// UM_SHOW_COMBO_LIST and UM_SHOW_CHECK_LIST: wParam control, lParam generation.
bool PostShowComboList(QObject* mainWindow, CControl* comboBox);
bool PostShowCheckList(QObject* mainWindow, CControl* checkBox);
CControl* ListControl(std::uintptr_t wParam, std::intptr_t lParam);

// Settings that controls read: "HalfRowMode" (default 1) and "ToolTip_Text" (default 0).
void SetControlConfig(ConfigSource* config);
bool HalfRowMode();
bool ToolTipTextEnabled();
// A setting as controls read it ("#invalid" or empty when not set).
std::string ControlSetting(const std::string& key);
ConfigSource* ControlConfig();

// The device object of the process, or null.
CPerix* ControlPerix();
