#pragma once
// Check box of a page, or a list check box (flags 2) whose options are chosen in a list picker.
// It holds what the page record gives; the box itself is not built yet and stays hidden.

#include <QString>
#include <string>
#include <vector>

#include "controls/itemrecord.h"
#include "controls/pendingwindow.h"

class CControlCheckbox : public CPendingWindow {
    Q_OBJECT
  public:
    static constexpr int kMaxOptions = 100;
    static constexpr std::size_t kOptionSourceBytes = 2048;

    struct Option {
        ItemRecord item;
        bool chosen = false;
    };

    explicit CControlCheckbox(QWidget* parent);

    void Reset() override;
    bool IsList() const { return record.flags == 2; }
    std::string WindowText() const override { return CaptionText(); }
    bool Checked() const override { return checked; }
    void SetChecked(bool on) override { checked = on; }
    std::string GroupName() const override { return groupName; }
    bool Keep() const override { return keep; }
    std::string Key() const override { return key; }
    std::string CaptionText() const override;
    void GroupLimits(int* minimum, int* maximum) const override;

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
    bool inGrid = false;  // read while a grid group was open
    void* scriptObject = nullptr;
};
