// The views' scrolling, dragging, swipes and double clicks.

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/virtualkeys.h"
#include "shell/tovikbrowserview.h"

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Press, move in steps, release.
void stroke(QWidget* w, QPoint from, QPoint to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) mouse(w, QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace

TEST(View, ScrollRangeAndPageStep) {
    struct Case {
        int content, client;
        int range, pageStep;
        bool bar;
    };
    const Case cases[] = {
        {300, 400, 0, 400, false},                 // fits: nothing to scroll
        {405, 400, 20, 400 / 20 * 400 / 5, true},  // a small range counts as 20
        {600, 400, 200, 400 / 200 * 400 / 5, true},
        {1400, 400, 1000, 32, true},  // 400 / 1000 × 400 / 5: in fractions, not 0
    };
    for (const Case& c : cases) {
        CTovikBrowserView view(QStringLiteral("TovikBrowserView"), false, nullptr);
        view.resize(300, c.client);
        QWidget page;
        page.resize(300, c.content);
        view.SetPage(&page, c.content);
        EXPECT_EQ(view.ScrollRange(), c.range) << c.content;
        EXPECT_EQ(view.PageStep(), c.pageStep) << c.content;
        EXPECT_EQ(view.ScrollBarShown(), c.bar) << c.content;
        view.ScrollTo(100000);
        EXPECT_EQ(view.ScrollPosition(), c.range);
        EXPECT_EQ(page.y(), -c.range);
        view.SetScrollBarNever(true);
        EXPECT_FALSE(view.ScrollBarShown());
        view.SetPage(nullptr, 0);
    }
}

TEST(View, TrackClicksAndPageKeysMoveAPage) {
    CTovikBrowserView view(QStringLiteral("TovikBrowserView"), false, nullptr);
    view.resize(300, 400);
    QWidget page;
    page.resize(300, 1400);
    view.SetPage(&page, 1400);
    auto* bar = view.findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(view.ScrollBarShown());
    EXPECT_EQ(bar->pageStep(), view.PageStep()) << "the thumb keeps its size";

    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);  // a click below the thumb
    EXPECT_EQ(view.ScrollPosition(), CTovikBrowserView::kPageStep);
    QTest::keyClick(bar, Qt::Key_PageDown);
    EXPECT_EQ(view.ScrollPosition(), 2 * CTovikBrowserView::kPageStep);
    QTest::keyClick(bar, Qt::Key_PageUp);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view.ScrollPosition(), CTovikBrowserView::kPageStep + CTovikBrowserView::kLineStep);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);  // a click above the thumb
    EXPECT_EQ(view.ScrollPosition(), CTovikBrowserView::kLineStep);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view.ScrollPosition(), 0) << "clamped at the top";
    EXPECT_EQ(page.y(), 0);
    view.SetPage(nullptr, 0);
}

TEST(View, DragSwipeAndDoubleClick) {
    CTovikBrowserView view(QStringLiteral("TovikBrowserView"), false, nullptr);
    view.resize(300, 400);
    QWidget page;
    view.SetPage(&page, 1000);
    std::vector<std::uint32_t> keys;
    int doubleClicks = 0;
    view.onSwipeKey = [&](std::uint32_t vk) { keys.push_back(vk); };
    view.onDoubleClick = [&](QPoint) { ++doubleClicks; };

    stroke(&view, {100, 300}, {100, 200});  // drag up 100 pixels: the page scrolls down
    EXPECT_EQ(view.ScrollPosition(), 100);
    stroke(&view, {150, 100}, {150, 102});  // within the threshold: no scroll
    EXPECT_EQ(view.ScrollPosition(), 100);

    view.SetScrollEnabled(false);  // a shown status bar stops scrolling
    stroke(&view, {100, 300}, {100, 250});
    EXPECT_EQ(view.ScrollPosition(), 100);
    view.SetScrollEnabled(true);

    QThread::msleep(CTovikBrowserView::kDoubleClickMs + 50);  // keep strokes apart from double clicks
    stroke(&view, {200, 100}, {100, 110});                    // right to left
    QThread::msleep(CTovikBrowserView::kDoubleClickMs + 50);
    stroke(&view, {100, 100}, {200, 80});  // left to right
    QThread::msleep(CTovikBrowserView::kDoubleClickMs + 50);
    stroke(&view, {100, 100}, {130, 150});  // too steep: a drag, not a swipe
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{platform::VK_LEFT, platform::VK_RIGHT}));

    QThread::msleep(CTovikBrowserView::kDoubleClickMs + 50);
    stroke(&view, {50, 50}, {50, 50});
    stroke(&view, {60, 55}, {60, 55});
    EXPECT_EQ(doubleClicks, 1);
    QThread::msleep(CTovikBrowserView::kDoubleClickMs + 50);
    stroke(&view, {50, 50}, {50, 50});
    stroke(&view, {90, 50}, {90, 50});  // too far apart
    EXPECT_EQ(doubleClicks, 1);
    view.SetPage(nullptr, 0);
}

// Where the views go: bars take their strips (the main view gives them up only for bars that
// shrink it), and an open dialog is centred over the main view, never larger than it.
TEST(View, BarsAndDialogLayout) {
    struct Case {
        const char* label;
        int head, foot;
        bool shrink;
        QSize dialog;
        QRect main, popup, head_, foot_;
    };
    const QRect area(0, 0, 480, 600);
    const Case cases[] = {
        {"nothing open", 0, 0, false, QSize(), area, area, QRect(), QRect()},
        {"head and foot bars", 40, 60, true, QSize(), QRect(0, 40, 480, 500), QRect(0, 40, 480, 500),
         QRect(0, 0, 480, 40), QRect(0, 540, 480, 60)},
        {"bars that do not shrink the page", 40, 60, false, QSize(), area, area, QRect(0, 0, 480, 40),
         QRect(0, 540, 480, 60)},
        {"a centred dialog", 0, 0, false, QSize(200, 100), area, QRect(140, 250, 200, 100), QRect(), QRect()},
        {"odd differences round down", 0, 0, false, QSize(201, 101), area, QRect(139, 249, 201, 101), QRect(),
         QRect()},
        {"a dialog over a page with bars", 40, 60, true, QSize(200, 100), QRect(0, 40, 480, 500),
         QRect(140, 240, 200, 100), QRect(0, 0, 480, 40), QRect(0, 540, 480, 60)},
        {"a dialog larger than the page", 0, 0, false, QSize(900, 80), area, QRect(0, 260, 480, 80), QRect(),
         QRect()},
        {"bars taller than the area", 500, 400, true, QSize(), QRect(0, 500, 480, 0), QRect(0, 500, 480, 0),
         QRect(0, 0, 480, 500), QRect(0, 500, 480, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ViewGeometry g = LayOutViews(area, c.head, c.foot, c.shrink, c.dialog);
        EXPECT_EQ(g.main, c.main);
        EXPECT_EQ(g.popup, c.popup);
        EXPECT_EQ(g.head, c.head_);
        EXPECT_EQ(g.foot, c.foot_);
    }
}

// A framed view draws its border over the page it shows; the border goes when the frame is taken
// away (a sub-page filling the page area, a bar).
TEST(View, FrameIsDrawnOverThePage) {
    QWidget window;
    window.resize(200, 100);
    CTovikBrowserView view(QStringLiteral("TovikBrowserPopupView"), true, &window);
    view.setGeometry(10, 10, 120, 60);
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::yellow);
    page->setPalette(palette);
    page->resize(120, 60);
    view.SetPage(page, 60);
    window.show();
    for (bool framed : {true, false, true}) {
        SCOPED_TRACE(framed);
        view.SetFramed(framed);
        EXPECT_EQ(view.Framed(), framed);
        const QImage image = view.grab().toImage();
        const QColor edge = framed ? QColor(Qt::black) : QColor(Qt::yellow);
        for (QPoint at : {QPoint(0, 0), QPoint(119, 30), QPoint(60, 59)})
            EXPECT_EQ(QColor(image.pixel(at)), edge) << at.x() << "," << at.y();
        EXPECT_EQ(QColor(image.pixel(60, 30)), QColor(Qt::yellow));
    }
}

// A page wider than the view scrolls across as well; each bar leaves the other's strip free, and
// a page that fits shows neither.
TEST(View, APageWiderThanTheViewScrollsBothWays) {
    struct Case {
        const char* label;
        QSize page;  // the used area of the page's windows
        bool down, across;
    };
    const Case cases[] = {
        {"fits", QSize(280, 380), false, false},
        {"wider only", QSize(600, 200), false, true},
        {"taller only", QSize(250, 900), true, false},
        {"both", QSize(600, 900), true, true},
        {"wide enough to need the bar below, which then makes it too tall", QSize(320, 395), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CTovikBrowserView view(QStringLiteral("TovikBrowserView"), false, nullptr);
        view.resize(300, 400);
        QWidget page;
        auto* control = new QWidget(&page);
        control->setGeometry(QRect(QPoint(0, 0), c.page));
        view.SetPage(&page, c.page.height());
        EXPECT_EQ(view.ContentWidth(), c.page.width());
        EXPECT_EQ(view.ScrollBarShown(), c.down);
        EXPECT_EQ(view.HorizontalBarShown(), c.across);
        const QSize viewport = view.Viewport();
        auto* across = view.findChild<QScrollBar*>(QStringLiteral("TovikHorizontalBar"));
        ASSERT_NE(across, nullptr);
        EXPECT_EQ(across->isVisibleTo(&view), c.across);
        if (c.across) {
            EXPECT_EQ(view.HorizontalRange(), c.page.width() - viewport.width());
            EXPECT_EQ(across->geometry().bottom(), 399);
            EXPECT_EQ(across->width(), viewport.width());
        }
        view.ScrollAcrossTo(100000);
        view.ScrollTo(100000);
        EXPECT_EQ(page.x(), -view.HorizontalRange());
        EXPECT_EQ(page.y(), -view.ScrollRange());
        // The page's background fills the view whatever the page's own size.
        EXPECT_GE(page.width(), viewport.width());
        EXPECT_GE(page.height(), viewport.height());
        view.SetPage(nullptr, 0);
    }
}
