/*
 * Shows one page widget as a child and scrolls it by moving it to minus the two scroll offsets;
 * the view itself draws only the hint shown while no page is on show. Every change of page, used
 * height, offset, size or scroll-bar ban ends in Relayout, which clamps both offsets, decides the
 * bars through NeededBars and Viewport, places them with their signals blocked, grows the page to
 * cover the viewport and keeps the border on top. Left-button presses, moves and releases give
 * drag scrolling, swipes sent on as arrow keys, and double clicks. LayOutViews computes where the
 * main window puts its four views.
 */
#include "shell/tovikbrowserview.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "platform/virtualkeys.h"

// Both bars are children of the view and start hidden; Relayout alone decides when they show and
// where they sit.
CTovikBrowserView::CTovikBrowserView(const QString& name, bool framed, QWidget* parent)
    : QWidget(parent), bar_(new QScrollBar(Qt::Vertical, this)), hbar_(new QScrollBar(Qt::Horizontal, this)) {
    setObjectName(name);
    setAutoFillBackground(true);
    SetFramed(framed);
    bar_->setSingleStep(kLineStep);
    bar_->hide();
    // Dragging the bar's thumb scrolls the page. A value equal to the present offset is passed
    // over.
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (value != position_) ScrollTo(value);
    });
    // The bar's page step sizes its thumb; a click in its track or Page Up/Down moves a page of
    // kPageStep pixels, as the keys do.
    connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // This signal comes before the slider's own page move is applied, so setting the slider
        // position here replaces a move by the bar's page step (the thumb's size) with one of
        // kPageStep. For example, at offset 300 a click below the thumb goes to 364.
        if (action == QAbstractSlider::SliderPageStepAdd)
            bar_->setSliderPosition(position_ + kPageStep);
        else if (action == QAbstractSlider::SliderPageStepSub)
            bar_->setSliderPosition(position_ - kPageStep);
    });
    hbar_->setObjectName(QStringLiteral("TovikHorizontalBar"));
    hbar_->setSingleStep(kLineStep);
    hbar_->hide();
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (value != hPosition_) ScrollAcrossTo(value);
    });
}

// Nothing is done when the state is unchanged. The border frame is made on the first framing only;
// after that it is just shown or hidden.
void CTovikBrowserView::SetFramed(bool framed) {
    if (framed == framed_) return;
    framed_ = framed;
    // A line over the page's edge, above the page's windows and passing the mouse through.
    if (framed && !border_) {
        border_ = new QFrame(this);
        border_->setObjectName(QStringLiteral("TovikViewBorder"));
        border_->setFrameStyle(QFrame::Box | QFrame::Plain);
        border_->setLineWidth(1);
        border_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette palette = border_->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        border_->setPalette(palette);
    }
    if (border_) border_->setVisible(framed);
    Relayout();
}

// Worked case: area 480x800 at the origin, head 40 and foot 60 give a head of (0,0,480,40), a foot
// at top 800-60 = 740 (bottom() is the last row, hence +1), and with shrinkMain a main of
// (0,40,480,700). The clamps keep the bars within the area: with a head of 900 in that area, the
// head is 800 high and the foot 0. A 300x200 dialog gives a popup at x 0+(480-300)/2 = 90 and y
// 40+(700-200)/2 = 290. A 600-wide dialog is cut to 480 at x 0.
ViewGeometry LayOutViews(const QRect& area, int headHeight, int footHeight, bool shrinkMain, QSize dialog) {
    ViewGeometry g;
    headHeight = std::clamp(headHeight, 0, area.height());
    footHeight = std::clamp(footHeight, 0, area.height() - headHeight);
    g.head = headHeight > 0 ? QRect(area.left(), area.top(), area.width(), headHeight) : QRect();
    g.foot = footHeight > 0 ? QRect(area.left(), area.bottom() + 1 - footHeight, area.width(), footHeight)
                            : QRect();
    g.main = shrinkMain ? area.adjusted(0, headHeight, 0, -footHeight) : area;
    g.popup = g.main;
    if (!dialog.isEmpty()) {
        // Larger than the dialog: the view shrinks by half the difference on each side.
        const int w = std::min(dialog.width(), g.main.width());
        const int h = std::min(dialog.height(), g.main.height());
        g.popup =
            QRect(g.main.left() + (g.main.width() - w) / 2, g.main.top() + (g.main.height() - h) / 2, w, h);
    }
    return g;
}

// A page being replaced is hidden, not deleted. The new page is reparented, shown and scrolled to
// its top-left corner. The bars are raised because the newly parented page would otherwise cover
// them. onPageSet is told only when a page is set, not when it is cleared.
void CTovikBrowserView::SetPage(QWidget* page, int contentHeight) {
    if (page_ && page_ != page) page_->hide();
    page_ = page;
    position_ = 0;
    hPosition_ = 0;
    if (page_) {
        page_->setParent(this);
        page_->show();
        bar_->raise();
        hbar_->raise();
    }
    SetContentHeight(contentHeight);
    if (page_ && onPageSet) onPageSet();
}

void CTovikBrowserView::SetContentHeight(int contentHeight) {
    contentHeight_ = contentHeight;
    MeasureContentWidth();
    Relayout();
}

// Qt's childrenRect leaves out hidden children. right()+1 turns the last column into a width:
// children ending at x 599 give 600.
void CTovikBrowserView::MeasureContentWidth() {
    // Shown windows only: the page's pooled and hidden ones take no room.
    contentWidth_ = page_ ? std::max(0, page_->childrenRect().right() + 1) : 0;
}

// The vertical bar is decided against the full height. The horizontal one is then decided against
// the width the vertical bar leaves, and a horizontal bar's height can in turn call for a vertical
// one. View 480x800 with 16-pixel bars: content 470x790 needs neither bar. Content 490x790 needs
// the horizontal bar (490 > 480), and then the vertical one too (790 > 800-16).
void CTovikBrowserView::NeededBars(bool* vertical, bool* horizontal) const {
    const int barWidth = bar_->sizeHint().width();
    const int barHeight = hbar_->sizeHint().height();
    bool v = contentHeight_ > height();
    bool h = contentWidth_ > width() - (v ? barWidth : 0);
    if (h && !v) v = contentHeight_ > height() - barHeight;
    *vertical = v;
    *horizontal = h;
}

// With the bar banned the whole view is the viewport, whatever the content's size.
QSize CTovikBrowserView::Viewport() const {
    if (scrollNever_) return size();
    bool v = false, h = false;
    NeededBars(&v, &h);
    return QSize(std::max(0, width() - (v ? bar_->sizeHint().width() : 0)),
                 std::max(0, height() - (h ? hbar_->sizeHint().height() : 0)));
}

int CTovikBrowserView::HorizontalRange() const {
    return std::max(0, contentWidth_ - Viewport().width());
}

bool CTovikBrowserView::HorizontalBarShown() const {
    return !scrollNever_ && HorizontalRange() > 0;
}

void CTovikBrowserView::ScrollAcrossTo(int position) {
    hPosition_ = std::clamp(position, 0, HorizontalRange());
    Relayout();
}

void CTovikBrowserView::SetScrollBarNever(bool never) {
    scrollNever_ = never;
    Relayout();
}

// Any positive overflow under 20 pixels is raised to 20. Content 805 high in an 800-high viewport
// gives a range of 20, not 5.
int CTovikBrowserView::ScrollRange() const {
    const int range = contentHeight_ - Viewport().height();
    if (range <= 0) return 0;
    return std::max(range, 20);
}

// The value only sizes the bar's thumb in Relayout; keys and track clicks use kPageStep. For a
// viewport 800 high and a range of 1600: 800/1600*800/5 = 80. With nothing to scroll it is the
// view's height.
int CTovikBrowserView::PageStep() const {
    const int range = ScrollRange();
    if (range <= 0) return height();
    // In fractions: in whole numbers the first quotient is 0 as soon as the page is twice the view.
    const double client = Viewport().height();
    return static_cast<int>(client / range * client / 5.0);
}

bool CTovikBrowserView::ScrollBarShown() const {
    return !scrollNever_ && ScrollRange() > 0;
}

void CTovikBrowserView::ScrollTo(int position) {
    position_ = std::clamp(position, 0, ScrollRange());
    Relayout();
}

// Both offsets are clamped first, since a smaller view or page can shrink the ranges. The bar
// values are set with signals blocked so that valueChanged does not call back into ScrollTo. The
// vertical bar takes the strip right of the viewport and the horizontal one the strip below it, so
// the corner stays empty when both show. The page is only ever enlarged, never shrunk. The border
// is raised last so that it stays above the page and the bars.
void CTovikBrowserView::Relayout() {
    position_ = std::clamp(position_, 0, ScrollRange());
    hPosition_ = std::clamp(hPosition_, 0, HorizontalRange());
    const QSize viewport = Viewport();
    const bool showBar = ScrollBarShown();
    const bool showAcross = HorizontalBarShown();
    bar_->setVisible(showBar);
    hbar_->setVisible(showAcross);
    if (showBar) {
        bar_->setGeometry(viewport.width(), 0, width() - viewport.width(), viewport.height());
        QSignalBlocker block(bar_);
        bar_->setRange(0, ScrollRange());
        bar_->setPageStep(std::max(PageStep(), 1));
        bar_->setValue(position_);
    }
    if (showAcross) {
        hbar_->setGeometry(0, viewport.height(), viewport.width(), height() - viewport.height());
        QSignalBlocker block(hbar_);
        hbar_->setRange(0, HorizontalRange());
        hbar_->setPageStep(std::max(viewport.width(), 1));
        hbar_->setValue(hPosition_);
    }
    if (page_) {
        page_->move(-hPosition_, -position_);
        // The page's background reaches every edge of the view, however the view grew.
        const QSize fill(std::max(contentWidth_, viewport.width()),
                         std::max(contentHeight_, viewport.height()));
        if (page_->width() < fill.width() || page_->height() < fill.height())
            page_->resize(page_->size().expandedTo(fill));
    }
    if (border_ && framed_) {
        border_->setGeometry(rect());
        border_->raise();
    }
}

// A page only counts as on show while it is still this view's child and not hidden. The QPointer
// is null once the page is deleted. With no emptyHint set, the text is empty.
QString CTovikBrowserView::ShownHint() const {
    const bool pageShown = page_ && page_->parentWidget() == this && !page_->isHidden();
    return pageShown || !emptyHint ? QString() : emptyHint();
}

// The base paint draws the autofilled background first. The hint is then centred and word-wrapped,
// 8 pixels inside every edge.
void CTovikBrowserView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QString hint = ShownHint();
    if (hint.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

void CTovikBrowserView::resizeEvent(QResizeEvent*) {
    Relayout();
    if (onResized) onResized();
}

// A wheel notch is 120 units and scrolls kLineStep (32) pixels. An event under 120 units moves
// nothing, because the division truncates. A horizontal delta wins over a vertical one. Scrolling
// up (positive delta) lowers the offset.
void CTovikBrowserView::wheelEvent(QWheelEvent* event) {
    if (!scrollEnabled_) return;
    // A sideways wheel, or the wheel with Shift held, scrolls across.
    const bool across = event->angleDelta().x() != 0 || (event->modifiers() & Qt::ShiftModifier);
    const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
    const int steps = delta / 120;
    if (steps != 0) {
        if (across)
            ScrollAcrossTo(hPosition_ - steps * kLineStep);
        else
            ScrollBy(-steps * kLineStep);
    }
    event->accept();
}

// Only the left button starts a press. Its point and the offset at that moment are the base of the
// drag.
void CTovikBrowserView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressPoint_ = event->pos();
    pressPosition_ = position_;
}

// Travel of up to kDragThreshold (2) pixels is not a drag. Once dragging, the offset is the press
// offset minus the pointer's travel: from offset 300, dragging down 50 pixels gives 250. While
// scrolling is disabled the drag is still noted but nothing moves.
void CTovikBrowserView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    const int dy = event->pos().y() - pressPoint_.y();
    if (!dragging_ && std::abs(dy) > kDragThreshold) dragging_ = true;
    if (dragging_ && scrollEnabled_) ScrollTo(pressPosition_ - dy);
}

// A release counts as a swipe when it travels more than 40 pixels across and under 40 down: a move
// to the left sends VK_LEFT. A second release within 240 ms and 20 pixels of the last one is a
// double click, and it clears the stored release so that a third release starts a new pair. Drags
// and swipes count as releases too.
void CTovikBrowserView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    const QPoint move = event->pos() - pressPoint_;
    if (std::abs(move.x()) > kSwipeDistance && std::abs(move.y()) < kSwipeDistance && onSwipeKey)
        onSwipeKey(move.x() < 0 ? platform::VK_LEFT : platform::VK_RIGHT);

    const QPoint here = event->pos();
    if (haveRelease_ && sinceRelease_.elapsed() <= kDoubleClickMs &&
        std::abs(here.x() - lastRelease_.x()) <= kDoubleClickDistance &&
        std::abs(here.y() - lastRelease_.y()) <= kDoubleClickDistance) {
        haveRelease_ = false;
        if (onDoubleClick) onDoubleClick(here);
        return;
    }
    haveRelease_ = true;
    lastRelease_ = here;
    sinceRelease_.start();
}
