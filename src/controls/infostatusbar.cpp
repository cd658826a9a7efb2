#include "controls/infostatusbar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

CInfoStatusBar* g_bar = nullptr;
int g_nextId = 1;
std::function<void(bool)> g_scrollHook;
std::function<bool()> g_leftAligned;
QString g_standing;
bool g_showingStanding = false;

QColor toColor(std::uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// WCAG relative luminance of a colour (0 black .. 1 white).
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The text colour where the text crosses the bar: its own colour while that reads well on the
// bar, else black or white, whichever stands out more.
QColor textOver(const QColor& text, const QColor& bar) {
    constexpr double kReadable = 4.5;
    if (contrast(text, bar) >= kReadable) return text;
    return contrast(Qt::white, bar) >= contrast(Qt::black, bar) ? QColor(Qt::white) : QColor(Qt::black);
}

void setScrolling(bool enabled) {
    if (g_scrollHook) g_scrollHook(enabled);
}

// Shown, kept in front of the views (the message layout stands across them), scrolling of the
// view under it paused.
void show(bool repaintNow) {
    if (g_bar->isVisible()) {
        if (repaintNow)
            g_bar->repaint();
        else
            g_bar->update();
    } else {
        g_bar->show();
    }
    g_bar->raise();
    setScrolling(false);
}

// The operations below need the bar; a call without it is a programming error, reported and skipped.
bool exists() {
    if (!g_bar) qWarning("status bar used before it was created");
    return g_bar != nullptr;
}

}  // namespace

CInfoStatusBar::CInfoStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InfoStatusBar%1").arg(g_nextId++));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CInfoStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, toColor(backColor));
    QRect barRect;
    if (percent > 0) {
        // Values above 100 give a bar wider than the window; the window cuts it.
        const int right = static_cast<int>(percent) * client.width() / 100;
        barRect = QRect(0, 3, right, client.height() - 3);
        painter.fillRect(barRect, toColor(barColor));
    }
    if (font) painter.setFont(font->qfont());
    const bool left = g_leftAligned && g_leftAligned();
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | (left ? Qt::AlignLeft : Qt::AlignHCenter);
    // Drawn twice: in its own colour on the background, in a readable one over the bar.
    const QColor ink = toColor(textColor);
    painter.setClipRegion(QRegion(client).subtracted(barRect));
    painter.setPen(ink);
    painter.drawText(client, flags, text);
    if (!barRect.isEmpty()) {
        painter.setClipRect(barRect);
        painter.setPen(textOver(ink, toColor(barColor)));
        painter.drawText(client, flags, text);
    }
}

CInfoStatusBar* StatusBar() {
    return g_bar;
}

void CreateStatusBar(QWidget* parent) {
    delete g_bar;
    g_bar = new CInfoStatusBar(parent);
    g_bar->hide();
    const QRect area = parent ? parent->rect() : QRect();
    g_bar->setGeometry(0, area.bottom() + 1 - g_bar->height, g_bar->width, g_bar->height);
}

void ConfigureStatusBar(CPerix* device) {
    if (!g_bar || !device) return;
    HFONT font;
    std::uint32_t width = 0, height = 0, back = 0, bar = 0;
    device->Widget_CustomProgressBar(&font, &width, &height, &back, &bar);
    g_bar->font = font;
    g_bar->backColor = back ? back : CInfoStatusBar::kDefaultBackColor;
    g_bar->barColor = bar ? bar : CInfoStatusBar::kDefaultBarColor;
    QWidget* parent = g_bar->parentWidget();
    g_bar->width =
        width ? static_cast<int>(width) : (parent ? parent->width() : CInfoStatusBar::kDefaultWidth);
    g_bar->height = height ? static_cast<int>(height) : CInfoStatusBar::kDefaultHeight;
    PlaceStatusBar();
}

void PlaceStatusBar() {
    if (!g_bar || !g_bar->parentWidget()) return;
    const QRect area = g_bar->parentWidget()->rect();
    g_bar->setGeometry(0, area.bottom() + 1 - g_bar->height, g_bar->width, g_bar->height);
    if (g_bar->isVisible()) g_bar->raise();
}

void HideStatusBar() {
    if (!exists()) return;
    g_bar->text.clear();
    g_bar->percent = 0;
    setScrolling(true);
    if (!g_standing.isEmpty()) {
        g_bar->text = g_standing;
        g_showingStanding = true;
        g_bar->show();
        g_bar->raise();
        g_bar->update();
        return;
    }
    g_showingStanding = false;
    g_bar->hide();
}

void SetStatusStandingText(const QString& text) {
    g_standing = text;
    if (!g_bar) return;
    // Another text on show keeps the bar; the standing line comes when it goes.
    if (g_showingStanding || !g_bar->isVisible()) HideStatusBar();
}

QString StatusStandingText() {
    return g_standing;
}

void SetStatusPercent(std::uint16_t percent) {
    if (!exists()) return;
    g_showingStanding = false;
    g_bar->percent = percent;
    show(false);
}

void SetStatusTextAndPercent(const QString& text, std::uint16_t percent) {
    if (!exists()) return;
    g_showingStanding = false;
    g_bar->percent = percent;
    g_bar->text = text;
    show(false);
}

void SetStatusText(const QString& text) {
    if (!exists()) return;
    g_showingStanding = false;
    g_bar->text = text;
    show(true);
}

void StatusMessageLayout() {
    if (!exists()) return;
    g_bar->savedTextColor = g_bar->textColor;
    g_bar->savedBackColor = g_bar->backColor;
    g_bar->textColor = 0xFFFFFF;
    g_bar->backColor = 0x808080;
    const int bottom = g_bar->parentWidget() ? g_bar->parentWidget()->rect().bottom() + 1 : 0;
    g_bar->setGeometry(0, (bottom - g_bar->height) / 2, g_bar->width, g_bar->height);
}

void StatusProgressLayout() {
    if (!exists()) return;
    g_bar->textColor = g_bar->savedTextColor;
    g_bar->backColor = g_bar->savedBackColor;
    const int bottom = g_bar->parentWidget() ? g_bar->parentWidget()->rect().bottom() + 1 : 0;
    g_bar->setGeometry(0, bottom - g_bar->height, g_bar->width, g_bar->height);
}

void DestroyStatusBar() {
    delete g_bar;
    g_bar = nullptr;
    g_showingStanding = false;
}

void SetStatusBarScrollHook(std::function<void(bool)> hook) {
    g_scrollHook = std::move(hook);
}

void SetStatusBarLeftAlignedSource(std::function<bool()> source) {
    g_leftAligned = std::move(source);
}
