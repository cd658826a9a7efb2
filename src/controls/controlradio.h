#pragma once
// Radio button of a page: caption, group and key as the page record gives them. The button is not
// built yet and stays hidden.

#include <QString>
#include <string>

#include "controls/pendingwindow.h"

class CControlRadio : public CPendingWindow {
    Q_OBJECT
  public:
    explicit CControlRadio(QWidget* parent);

    void Reset() override;
    std::string WindowText() const override { return CaptionText(); }
    bool Checked() const override { return checked; }
    void SetChecked(bool on) override { checked = on; }
    std::string GroupName() const override { return groupName; }
    bool Keep() const override { return keep; }
    std::string Key() const override { return key; }
    std::string CaptionText() const override;

    QString caption;
    std::string groupName;
    bool keep = false;  // the record wrote the group name with a leading "#"
    std::string key;
    bool checked = false;
    void* scriptObject = nullptr;
};
