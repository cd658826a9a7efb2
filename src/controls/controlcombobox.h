#pragma once
// Combo box of a page: a drop-down list whose entries carry a key, a text and an item record. The
// box draws its chosen entry itself; its open list is a plain list window on the page that the
// page's keys drive (the box keeps the focus), until the full-screen picker takes that part over.
// A combo box with record flags 2 has no window on the page; flags 4 is chosen in the picker.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/itemrecord.h"
#include "page/control.h"

class CTovikPage;
class QListWidget;

class CControlCombobox : public QWidget, public CControl {
    Q_OBJECT
  public:
    static constexpr std::size_t kListDefinitionBytes = 20700;
    static constexpr std::size_t kScriptDefinitionBytes = 262143;
    static constexpr int kEventSelected = 5;
    static constexpr int kEventSelectionChanged = 12;

    struct Entry {
        std::string key;
        QString text;
        bool disabled = false;
        std::string label;  // number label for the picker's digit keys
        ItemRecord item;
    };

    explicit CControlCombobox(QWidget* parent);
    ~CControlCombobox() override;

    // Loads the list when it is not loaded yet, selects the default entry, then places the box
    // (flags 2: stays hidden).
    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Close() override;
    void Reset() override;
    bool AsksForFocus() const override { return (attribute & 2) != 0; }
    // The selected entry: its text, key and item fields (none without a selection).
    std::string WindowText() const override { return CaptionText(); }
    std::string GroupName() const override { return param; }
    bool Keep() const override { return keep; }
    std::string Key() const override;
    std::string CaptionText() const override;
    bool ItemField(std::string_view field, std::string* value) const override;
    const Entry* Selected() const;

    // Reads `listDefinition` into the entries, tags and number labels.
    void LoadList();
    // Selects entry `index` (0 <= index < count; false and no change otherwise): the page texts that
    // name the box show the entry, a selection that is not quiet hides open pickers, and the action
    // text runs with event 5.
    bool SelectEntry(int index, bool quiet = false);
    // Selects the first entry whose barcode1 or barcode2, else whose key, equals `value`; false
    // when there is none.
    bool SelectByValue(const std::string& value);
    // The selected value as scripts and commits read it; empty without a selection.
    std::string SelectedValue() const;
    // A new list definition (from a script): parsed into the entries, then the box is refreshed.
    void SetListDefinition(const std::string& definition);
    // A new default index (from a script), without a refresh.
    void SetDefaultIndex(const std::string& index);
    // The entry that `defaultIndex` names ("#n" from 1, else the first whose key equals it), else
    // the first entry; -1 for an empty list.
    int DefaultEntry() const;

    // Keys the page hands over: Enter opens or confirms, Left and Right open, Up and Down (while
    // open) move the selection.
    void HandlePageKey(std::uint32_t message, std::uint32_t key);
    bool DroppedDown() const;
    void ShowDropDown(bool show);

    ControlProps record;
    std::string listDefinition;
    std::vector<Entry> entries;
    int current = -1;          // index of the selected entry, -1 none
    std::string defaultIndex;  // "#n" or a value
    int startX = 0;
    int startY = 0;
    int scope = 0;
    std::string pickerTitle;
    int titleAlign = 0;
    std::vector<int> disabledEntries;  // entry numbers from 1
    int labelDigits = 0;
    bool listMarked = false;  // a choice was made in a list (kept values count it)
    bool focusedLook = false;
    std::string param;
    bool keep = false;
    std::string text;  // the record's text before an attribute byte
    std::uint8_t attribute = 0;
    std::uint8_t visibleItems = 0;
    std::uint8_t dropDownSize = 0;
    void* scriptObject = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    CTovikPage* OwnPage() const;
    // The page's texts that name this box show the selected entry.
    void WriteBack();
    // A change of the selection from the open list: by the mouse it confirms and moves on.
    void ChangeSelection(int index, bool byMouse);
    void FillDropDown();
    int EntryHeight() const;

    QPointer<QListWidget> dropDown_;  // a window of the page canvas, which may go first
    bool loaded_ = false;
    bool defaultChosen_ = false;
    bool firstFocus_ = true;  // the first focus gain after the page was shown calls no listener
};
