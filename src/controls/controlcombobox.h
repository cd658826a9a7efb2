#pragma once
// Combo box of a page: its list definition and default entry as the page record gives them. The
// list is not built yet and the window stays hidden.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/itemrecord.h"
#include "controls/pendingwindow.h"

class CControlCombobox : public CPendingWindow {
    Q_OBJECT
  public:
    static constexpr std::size_t kListDefinitionBytes = 20700;

    struct Entry {
        std::string key;
        QString text;
        bool disabled = false;
        std::string label;  // number label for the picker's digit keys
        ItemRecord item;
    };

    explicit CControlCombobox(QWidget* parent);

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
    // Selects entry `index` (0 <= index < count); false and no change otherwise.
    bool SelectEntry(int index);
    // Selects the entry whose key equals `value`; false when there is none.
    bool SelectByValue(const std::string& value);
    // The selected value as scripts and commits read it; empty without a selection.
    std::string SelectedValue() const;
    // A new list definition (from a script): parsed into the entries, then the box is refreshed.
    void SetListDefinition(const std::string& definition);
    // A new default index (from a script), without a refresh.
    void SetDefaultIndex(const std::string& index);

    std::string listDefinition;
    std::vector<Entry> entries;
    int current = -1;          // index of the selected entry, -1 none
    std::string defaultIndex;  // "#n" or a value
    int startX = 0;
    int startY = 0;
    int scope = 0;
    std::string pickerTitle;
    int titleAlign = 0;
    std::vector<int> disabledEntries;
    bool focusedLook = false;
    std::string param;
    bool keep = false;
    std::string text;  // the record's text before an attribute byte
    std::uint8_t attribute = 0;
    std::uint8_t visibleItems = 0;
    std::uint8_t dropDownSize = 0;
    void* scriptObject = nullptr;
};
