#include "controls/controlcombobox.h"

#include <cstdio>

#include "page/texthelpers.h"

CControlCombobox::CControlCombobox(QWidget* parent) : CPendingWindow(parent, kKindComboBox) {}

void CControlCombobox::Reset() {
    CControl::Reset();
    listDefinition.clear();
    entries.clear();
    current = -1;
    defaultIndex.clear();
    startX = startY = scope = 0;
    pickerTitle.clear();
    titleAlign = 0;
    disabledEntries.clear();
    focusedLook = false;
    param.clear();
    keep = false;
    text.clear();
    attribute = 0;
    visibleItems = 0;
    dropDownSize = 0;
    scriptObject = nullptr;
}

const CControlCombobox::Entry* CControlCombobox::Selected() const {
    if (current < 0 || current >= static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<std::size_t>(current)];
}

std::string CControlCombobox::Key() const {
    const Entry* entry = Selected();
    return entry ? entry->key : std::string();
}

std::string CControlCombobox::CaptionText() const {
    const Entry* entry = Selected();
    return entry ? tovik::ToMultibyte(entry->text, 2 * ItemRecord::kTextBytes + 1) : std::string();
}

bool CControlCombobox::ItemField(std::string_view field, std::string* value) const {
    const Entry* entry = Selected();
    if (!entry) return false;
    const ItemRecord& item = entry->item;
    auto number = [](int n) { return std::to_string(n); };
    if (field == "id") {
        *value = item.id;
    } else if (field == "key") {
        *value = item.key;
    } else if (field == "lvalue") {
        *value = item.lvalue;
    } else if (field == "svalue") {
        *value = item.svalue;
    } else if (field == "barcode1") {
        *value = item.barcode1;
    } else if (field == "barcode2") {
        *value = item.barcode2;
    } else if (field == "flg") {
        char text[80];
        std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", item.flg[0], item.flg[1], item.flg[2], item.flg[3],
                      item.flg[4]);
        *value = text;
    } else if (field.size() == 4 && field.substr(0, 3) == "flg" && field[3] >= '1' && field[3] <= '5') {
        *value = number(item.flg[static_cast<std::size_t>(field[3] - '1')]);
    } else if (field.size() == 5 && field.substr(0, 4) == "text" && field[4] >= '1' && field[4] <= '5') {
        *value = item.text[static_cast<std::size_t>(field[4] - '1')];
    } else {
        return false;
    }
    return true;
}

// Filled in with the combo box itself.
bool CControlCombobox::SelectEntry(int index) {
    if (index < 0 || index >= static_cast<int>(entries.size())) return false;
    current = index;
    return true;
}

bool CControlCombobox::SelectByValue(const std::string& value) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key == value) return SelectEntry(static_cast<int>(i));
    }
    return false;
}

std::string CControlCombobox::SelectedValue() const {
    return Key();
}

void CControlCombobox::SetListDefinition(const std::string& definition) {
    listDefinition = definition;
}

void CControlCombobox::SetDefaultIndex(const std::string& index) {
    defaultIndex = index;
}
