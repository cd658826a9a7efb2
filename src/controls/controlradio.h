#pragma once
// Radio button of a page. Buttons with the same group name on a page exclude each other; the
// button keeps its state itself (not Qt's exclusive groups, which would join every radio of the
// page) and draws the standard radio look in its own colours.

#include <QRadioButton>
#include <QString>
#include <string>

#include "page/control.h"

class CTovikPage;

class CControlRadio : public QRadioButton, public CControl {
    Q_OBJECT
  public:
    static constexpr int kEventChosen = 5;

    explicit CControlRadio(QWidget* parent);
    ~CControlRadio() override;

    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Reset() override;
    std::string WindowText() const override { return CaptionText(); }
    bool Checked() const override { return checked; }
    // Checking a radio selects it in its group; unchecking clears it alone.
    void SetChecked(bool on) override;
    std::string GroupName() const override { return groupName; }
    bool Keep() const override { return keep; }
    std::string Key() const override { return key; }
    std::string CaptionText() const override;

    // Checks this button and unchecks every other checked radio of the page in the same group.
    void Select();
    // The user chose the button (mouse, Space, Enter): selected when it was not yet, then the
    // action text runs with event 5.
    void Choose();
    // The click notification: the log record and the listener (not while the browser is busy).
    void Notify();
    // Keys the page hands over: Enter chooses, arrows walk the group.
    void HandlePageKey(std::uint32_t message, std::uint32_t key);

    ControlProps record;
    QString caption;
    std::string groupName;
    bool keep = false;  // the record wrote the group name with a leading "#"
    std::string key;
    bool checked = false;
    void* scriptObject = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    CTovikPage* OwnPage() const;
};
