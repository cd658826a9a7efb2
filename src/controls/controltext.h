#pragma once
// A piece of text on the page. It takes no focus; a left click opens the process's one tool-tip
// pop-up with the text when "ToolTip_Text" is 1, and the next click anywhere closes it.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

#include "page/control.h"

class CControlText : public QWidget, public CControl {
    Q_OBJECT
  public:
    static constexpr std::size_t kValueBytes = 100;
    static constexpr std::size_t kDisplayChars = 200;
    // A text with this value is shown inside the combo box picker, never on the page.
    static constexpr const char* kPickerTextValue = "dlgcomboxtext";

    explicit CControlText(QWidget* parent, int kind = kKindText);
    ~CControlText() override;

    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Reset() override;
    // A value beginning with "=" is resolved on the page and shown (window thread).
    void Attach(ControlPage* page) override;
    std::string WindowText() const override;

    // Text in the program's code page (length -1: up to the terminator), converted without repainting.
    // A text that needs more than kDisplayChars characters leaves the display text empty.
    void SetText(const char* text, long length = -1);
    void SetInitialText(const char* text, long length = -1);
    // Keeps at most kValueBytes; a value beginning with "=" is resolved on the text's page and shown.
    void SetValue(const char* text, long length = -1);
    // Lays the text out again and repaints it after its text, colours or visibility changed.
    void Refresh();
    void CloseToolTip();
    // The main window closes the open pop-up, whichever text opened it, on any key press.
    static void CloseAnyToolTip();
    static bool ToolTipOpen();

    // Where the tool-tip pop-up goes on a screen of `screen`, for a text of `length` bytes clicked at
    // `click`, with the text's top and bottom edge (screen coordinates).
    static QRect ToolTipGeometry(QSize screen, int fontHeight, int length, QPoint click, int textTop,
                                 int textBottom);

    ControlProps record;
    std::string valueText;
    QString displayText;
    QString initialText;
    std::uint32_t drawFormat = 0;
    std::uint8_t alignment = 0;
    std::uint32_t fillBack = 1;  // 0: the page's background shows through

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void RelayoutOn(ControlPage* page) override;
    void AdjustPlacement(perix::Point* point) override;
    void ApplyCaption(std::string_view text) override;
    // The font the text is drawn and measured in.
    QFont TextFont() const;
    // Draw flags of the paint: alignment, no prefix, word breaks when a width is given.
    std::uint32_t PaintFormat() const;
};
