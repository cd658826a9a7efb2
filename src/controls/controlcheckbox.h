#pragma once
// Check box of a page, or a list check box (flags 2) whose options are chosen in a list picker and
// which has no window of its own. Boxes with the same group name form a group whose limits of
// checked boxes (-1: none) any member may state. The box draws itself: a 20 x 20 box at the left,
// the caption 25 pixels in, a focus rectangle round the whole.

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "controls/itemrecord.h"
#include "page/control.h"

class CTovikPage;

class CControlCheckbox : public QWidget, public CControl {
    Q_OBJECT
  public:
    static constexpr int kMaxOptions = 100;
    static constexpr std::size_t kOptionSourceBytes = 2048;
    static constexpr int kBoxSize = 20;
    static constexpr int kCaptionLeft = 25;
    enum Event : int { kEventChecked = 5, kEventUnchecked = 6 };

    struct Option {
        ItemRecord item;
        bool chosen = false;
    };

    explicit CControlCheckbox(QWidget* parent);
    ~CControlCheckbox() override;

    // A list check box makes no window; the options of its definition are read here.
    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Reset() override;
    bool IsList() const { return record.flags == 2; }
    std::string WindowText() const override { return CaptionText(); }
    bool Checked() const override { return checked; }
    // Scripts, actions and the button that acts on the focus: the state changes and is redrawn.
    void SetChecked(bool on) override;
    std::string GroupName() const override { return groupName; }
    bool Keep() const override { return keep; }
    std::string Key() const override { return key; }
    std::string CaptionText() const override;
    void GroupLimits(int* minimum, int* maximum) const override;
    // A commit refused for the group's minimum: the status bar says how many must be checked.
    void ExplainRefusal() override;

    // Checked members of the group: as they are (mode 0) or after this box toggled (mode 1).
    int GroupCount(int mode) const;
    // The click: refused silently above the group's maximum; else the log record, the focus, the
    // state, the listener and the action text (event 5 or 6).
    void Toggle();
    // Keys the page hands over: Enter toggles (no log, no listener), Space (released) toggles as a
    // click does, arrows walk the group.
    void HandlePageKey(std::uint32_t message, std::uint32_t key);

    // List check boxes: reads the option definition into `options` and `listTitle`.
    void LoadOptions();
    // Chooses option `index` (a single-choice list gives up its earlier choice); false out of range.
    bool ChooseOption(int index);
    // The chosen options in choice order.
    std::vector<const ItemRecord*> ChosenItems() const;
    // Writes the chosen options into the page's texts that name this box, and with the keep flag
    // into variables; nothing while no option is chosen.
    void WriteBack();
    // A scan given to this box: a list check box chooses the option whose key or barcode equals it,
    // any other box is checked when its key equals it. False when nothing matched.
    bool TakeScan(const std::string& data);

    ControlProps record;
    QString caption;
    bool checked = false;
    bool focused = false;
    std::string groupName;
    bool keep = false;
    int minChecked = -1;
    int maxChecked = -1;
    std::string key;
    std::string listText1;  // the record's two texts that a list button takes
    std::string listText2;
    std::vector<Option> options;
    std::vector<int> choiceOrder;
    std::string optionSource;
    std::string listText;      // a list check box's list text as written
    bool multiSelect = false;  // the list text begins with "2"
    std::string listTitle;
    std::string optionQuery;  // a "{=sql..." option definition, filled by the data controls
    bool inGrid = false;      // read while a grid group was open
    void* scriptObject = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    CTovikPage* OwnPage() const;
    // The enabled, visible members of the group in page order.
    std::vector<CControlCheckbox*> Members() const;
    bool WouldPassMaximum() const;
};
