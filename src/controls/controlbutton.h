#pragma once
// Push button of a page. It draws itself in the look of the "GUIMode" setting (1 and 99 flat,
// 2 bevelled, 3 colour strips, 4 shared images) and a click runs, in order: the busy check, the
// script listener, the action text, batch types, a "name?..." sub-page link, the comparison
// check, then the action of its type.

#include <QImage>
#include <QPushButton>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "page/control.h"

class CTovikPage;

class CControlButton : public QPushButton, public CControl, public ButtonFields {
    Q_OBJECT
  public:
    static constexpr std::size_t kCaptionChars = 100;
    static constexpr std::size_t kTargetBytes = 100;
    static constexpr std::size_t kUrlBytes = 4096;
    static constexpr std::size_t kImageNameBytes = 100;
    static constexpr std::uint32_t kDisabledCaption = 0x6D6D6D;
    static constexpr std::uint32_t kDarkGrey = 0x323232;
    static constexpr std::size_t kSoftKeyInputs = 16;
    // Shared looks by state.
    enum State : int { kNormal = 0, kFocus = 1, kHover = 2, kPress = 3 };

    explicit CControlButton(QWidget* parent);
    ~CControlButton() override;

    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Reset() override;
    bool AsksForFocus() const override { return typeParam == 2; }
    ButtonFields* AsButton() override { return this; }
    const ButtonFields* AsButton() const override { return this; }
    std::string WindowText() const override;
    // Sets the four state image names from a background field that names a file ("ok.bmp" gives
    // "ok_normal.bmp", "ok_focus.bmp", "ok_hover.bmp", "ok_press.bmp"); false when it is no file name.
    bool SetImageNames(const std::string& field);

    // Runs the click sequence (window thread).
    void Click();
    // Applies `disabled` and `hidden` to the window.
    void RefreshButton();

    // The look of one state, with the settings in force; what paintEvent draws.
    void DrawItem(QPainter& painter, bool pressedState, bool focusedState, bool hoveredState);

    // The focus colour of GUI mode 2 for a "ButtonFocusBgColor" value: "#RRGGBB" or a web colour
    // name (any case); `darkened` for an empty or unknown value. Colours are 0x00BBGGRR.
    static std::uint32_t FocusColour(const std::string& value, std::uint32_t darkened);
    // Each channel × 0.7, truncated; all three 0 gives kDarkGrey.
    static std::uint32_t Darkened(std::uint32_t colour);
    // The colour strip of GUI mode 3 for a state, 1 × 39 pixels.
    static QImage Strip(State state);
    // The shared images of GUI mode 4: "dizorodu_button_<state>.jpg" from the cache folder,
    // loaded when one is empty. Replacing one (a download, any thread) holds the images' lock;
    // drawing takes a copy under the lock and paints after it is released.
    static void LoadSharedImages();
    static void ReplaceSharedImage(State state, const QImage& image);
    static QImage SharedImage(State state);
    static const char* SharedImageFile(State state);
    // The type-41 button that the page's Enter handling chose to commit with (or none).
    static void MarkCommitButton(CControl* button);

    ControlProps record;
    // caption, targetName, url, buttonType, typeParam and ownerMenu come from ButtonFields.
    std::uint8_t alignment = 0;
    std::uint8_t hovered = 0;
    std::uint8_t pressed = 0;
    std::uint8_t trackMouse = 1;
    void* scriptObject = nullptr;
    int pageStyle = -1;                     // the entry number for buttons made by a menu
    std::array<std::string, 4> imageNames;  // normal, focus, hover, press

  protected:
    void ApplyCaption(std::string_view text) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    CTovikPage* OwnPage() const;
    // Step 7 of a click; `subPage` is the holder that a "name?..." link found, or null.
    void RunTypeAction(CTovikPage* page, CControl* subPage);
    void CommitTo(CTovikPage* page, CControl* subPage, int flag);
    std::uint32_t CaptionFormat() const;
};
