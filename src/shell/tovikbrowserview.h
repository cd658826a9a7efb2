#pragma once
// A view of the main window: it shows one page and scrolls it, vertically and, for a page wider
// than the view, horizontally. Dragging scrolls, a horizontal swipe becomes an arrow key, two
// quick releases a double click.

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>

class QFrame;
class QScrollBar;

class CTovikBrowserView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLineStep = 32;
    static constexpr int kPageStep = 64;
    static constexpr int kDragThreshold = 2;
    static constexpr int kSwipeDistance = 40;
    static constexpr int kDoubleClickMs = 240;
    static constexpr int kDoubleClickDistance = 20;

    // `framed`: the popup, head and foot views have a border.
    CTovikBrowserView(const QString& name, bool framed, QWidget* parent);

    // The popup, head and foot views lose their border while a sub-page or bar fills them.
    void SetFramed(bool framed);
    bool Framed() const { return framed_; }

    // The page's window becomes a child of the view; `contentHeight` is the page's used height.
    // The used width is where its right-most shown window ends.
    void SetPage(QWidget* page, int contentHeight);
    QWidget* Page() const { return page_; }
    // The page's used height changed (and its windows may have moved: the width is measured again);
    // the scroll position stays where it can.
    void SetContentHeight(int contentHeight);
    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    // The configuration can ban the scroll bar ("Page.scrollbar" 2).
    void SetScrollBarNever(bool never);
    // Paused while the status bar is shown.
    void SetScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool ScrollEnabled() const { return scrollEnabled_; }

    int ScrollPosition() const { return position_; }
    int ScrollRange() const;  // 0: nothing to scroll
    int PageStep() const;
    bool ScrollBarShown() const;
    void ScrollTo(int position);
    void ScrollBy(int delta) { ScrollTo(position_ + delta); }
    // Across: the same for a page wider than the view.
    int HorizontalPosition() const { return hPosition_; }
    int HorizontalRange() const;  // 0: nothing to scroll
    bool HorizontalBarShown() const;
    void ScrollAcrossTo(int position);
    // What the page can be seen through: the view less the bars it shows.
    QSize Viewport() const;
    // Told after every change of the view's size and after each new page (the window's zoom
    // follows a fitting page).
    std::function<void()> onResized;
    std::function<void()> onPageSet;

    // A swipe produces a Left (right to left) or Right arrow key press, as a virtual-key code.
    std::function<void(std::uint32_t virtualKey)> onSwipeKey;
    std::function<void(QPoint)> onDoubleClick;
    // What the view says while it shows no page (which keys lead on); empty: nothing. Asked at
    // each paint.
    std::function<QString()> emptyHint;
    // The text drawn now: the hint while no page is on show in this view, else empty.
    QString ShownHint() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Relayout();
    void MeasureContentWidth();
    // Which bars the content needs in a view of this size.
    void NeededBars(bool* vertical, bool* horizontal) const;

    QScrollBar* bar_;
    QScrollBar* hbar_;
    int contentWidth_ = 0;
    int hPosition_ = 0;
    bool framed_ = false;
    QPointer<QFrame> border_;
    QPointer<QWidget> page_;
    int contentHeight_ = 0;
    int position_ = 0;
    bool scrollNever_ = false;
    bool scrollEnabled_ = true;

    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressPoint_;
    int pressPosition_ = 0;
    bool haveRelease_ = false;
    QPoint lastRelease_;
    QElapsedTimer sinceRelease_;
};

// Where the views go in the area that the status bar leaves. Bars (head at the top, foot at the
// bottom, `headHeight` / `footHeight` pixels, 0 for none) take their strips; with `shrinkMain` the
// main view gives those strips up. An open dialog of `dialog` pixels (empty: a sub-page that fills
// the page area) is centred over the main view and never larger than it.
struct ViewGeometry {
    QRect main, popup, head, foot;
};
ViewGeometry LayOutViews(const QRect& area, int headHeight, int footHeight, bool shrinkMain, QSize dialog);
