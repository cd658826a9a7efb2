/*
 * Implements the page's text control. It keeps a value, a display text and an initial text, sizes
 * itself from the device's font cells, paints itself, and owns the process's one tool-tip pop-up.
 * A value beginning with "=" is resolved on a page and the result becomes the display text.
 * CalcSize computes the size for layout. Refresh measures again and resizes the widget in place,
 * and hands over to Create when the text has no width yet or is still invisible.
 */
#include "controls/controltext.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "controls/textdraw.h"
#include "page/pageaction.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"

namespace {

// A null text gives an empty view, and a negative length reads up to the terminator. Otherwise the
// view stops at the first NUL within `length` bytes, so "ab\0cd" with length 5 gives "ab".
std::string_view viewOf(const char* text, long length) {
    if (!text) return std::string_view();
    if (length < 0) return std::string_view(text);
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(length));
    return std::string_view(text, end ? static_cast<const char*>(end) - text : length);
}

// The one tool-tip pop-up of the process: white, borderless, never activated.
class ToolTipPopup : public QWidget {
  public:
    ToolTipPopup(QWidget* owner, const QString& text, const HFONT& font)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), text_(text), font_(font) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        if (font_) setFont(font_->qfont());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(palette().color(QPalette::WindowText));
        textdraw::Draw(painter, rect().adjusted(1, 1, -1, -1), text_,
                       textdraw::kWordBreak | textdraw::kEditControl | textdraw::kNoPrefix);
    }

  private:
    QString text_;
    HFONT font_;  // held for the pop-up's lifetime
};

// Window thread only, except that a pooled text handed out on the reader's thread compares itself
// with the owner when it is reset.
QPointer<ToolTipPopup> g_toolTip;
// CloseAnyToolTip clears this with an exchange, so the grab of the text it names is released at
// most once per opening.
std::atomic<CControlText*> g_toolTipOwner{nullptr};

}  // namespace

CControlText::CControlText(QWidget* parent, int kindNumber) : QWidget(parent), CControl(kindNumber, &record) {
    record.hwnd = this;
    setFocusPolicy(Qt::NoFocus);
    hide();
}

CControlText::~CControlText() {
    CloseToolTip();
    record.hwnd = nullptr;
}

void CControlText::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    // SetValue resolves on `page`, which may still be unset while the record is read, so the value
    // is resolved again on the owner page now that it is known.
    if (!valueText.empty() && valueText[0] == '=') {
        const std::string resolved = pageaction::ResolveOnPage(owner, valueText);
        SetText(resolved.c_str(), static_cast<long>(resolved.size()));
    }
}

std::string CControlText::WindowText() const {
    return tovik::ToMultibyte(displayText, pageaction::kValueBytes + 1);
}

// A reused text starts over. The pop-up goes only if this text opened it, and the zero size makes
// the next Refresh go through Create.
void CControlText::Reset() {
    CControl::Reset();
    CloseToolTip();
    valueText.clear();
    displayText.clear();
    initialText.clear();
    drawFormat = 0;
    alignment = 0;
    fillBack = 1;
    page = nullptr;
    CControl::width = 0;
    CControl::height = 0;
}

void CControlText::SetText(const char* text, long length) {
    displayText = tovik::ToWide(viewOf(text, length), kDisplayChars + 1);
}

void CControlText::SetInitialText(const char* text, long length) {
    initialText = tovik::ToWide(viewOf(text, length), kDisplayChars + 1);
}

void CControlText::SetValue(const char* text, long length) {
    valueText = tovik::CopyText(viewOf(text, length), -1, kValueBytes + 1);
    if (valueText.empty() || valueText[0] != '=') return;
    const std::string resolved = pageaction::ResolveOnPage(page, valueText);
    SetText(resolved.c_str(), static_cast<long>(resolved.size()));
}

void CControlText::ApplyCaption(std::string_view text) {
    if (kind == kKindText) SetText(text.data(), static_cast<long>(text.size()));
}

QFont CControlText::TextFont() const {
    return record.font ? record.font->qfont() : font();
}

std::uint32_t CControlText::PaintFormat() const {
    std::uint32_t format = drawFormat | textdraw::kNoPrefix;
    if (record.widthCells != 0) format |= textdraw::kWordBreak | textdraw::kEditControl;
    return format;
}

void CControlText::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    // A picker text is marked hidden before sizing, so it is measured but never shown on the page.
    if (valueText == kPickerTextValue) record.hidden = 1;
    drawFormat = textdraw::FormatOfAlignment(alignment);
    const QFont font = TextFont();

    CPerix* perix = ControlPerix();
    std::uint16_t gap = 0;
    // Font mode 5 gets no top gap. Otherwise the device's gap above GUI text for this font size is
    // added to each height below.
    if (pageFontMode != 5 && perix) perix->Font_GetGUIGapTop(pageFontMode, record.fontSize, GUI_TEXT, &gap);
    perix::Size cell;
    std::uint8_t rowGap = 0;
    if (perix) perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);

    int w = 0;
    QSize measured;
    if (record.widthCells != 0) {
        w = record.widthCells * cell.cx;
        measured = textdraw::Measure(font, displayText, PaintFormat(), w);
    } else {
        measured = textdraw::Measure(font, displayText, drawFormat | textdraw::kNoPrefix, 0);
        w = measured.width();
    }

    int h = cell.cy + gap;
    if (record.heightRows != 0) {
        h = record.heightRows * cell.cy + gap;
    } else if (measured.height() > 0 && measured.height() > cell.cy) {
        if (measured.width() > w && w > 0) {
            // The device's font height, whatever its sign.
            const int fontHeight = record.font ? record.font->logFont().height : QFontMetrics(font).height();
            // For example, a 300x16 measurement in a 100-pixel box with a 20-pixel font takes the
            // else branch: (300/100 + 1) * 16 = 64, plus the gap.
            if (measured.height() > fontHeight)
                h = measured.height() + fontHeight + gap;
            else
                h = (measured.width() / w + 1) * measured.height() + gap;
        } else {
            h = measured.height() + gap;
        }
    }
    if (size) *size = QSize(w, h);
}

void CControlText::AdjustPlacement(perix::Point* point) {
    const int scroll = page ? page->VerticalScroll() : 0;
    if (scroll > 0) point->y -= scroll;
}

void CControlText::RelayoutOn(ControlPage* target) {
    if (!page) page = target;
    Refresh();
}

void CControlText::Refresh() {
    const std::uint8_t mode = page ? page->FontMode() : pageFontMode_;
    // A zero width means the text was never sized, so Create builds it with the record's own
    // colours.
    if (CControl::width == 0) {
        Create(mode, record.foreColor, record.backColor);
        return;
    }
    if (page) {
        if (record.hidden == 1) {
            hide();
            return;
        }
        show();
    }
    if (!isVisible()) {
        if (page)
            Create(mode, page->ForeColor(), page->BackColor());
        else
            Create(mode, record.foreColor, record.backColor);
        return;
    }

    CPerix* perix = ControlPerix();
    perix::Size cell;
    std::uint8_t rowGap = 0;
    if (perix) perix->Font_GetRowSize(mode, &cell, &rowGap);
    const QFont font = TextFont();
    int w = 0;
    QSize measured;
    if (record.widthCells != 0) {
        w = record.widthCells * cell.cx;
        const int fontHeight = QFontMetrics(font).height();
        // Here the wrap width is half the font height, rounded up, per cell. A 15-pixel font over
        // 10 cells gives 8 * 10 = 80, while the widget gets widthCells * cell.cx as its width.
        measured =
            textdraw::Measure(font, displayText, PaintFormat(), (fontHeight + 1) / 2 * record.widthCells);
    } else {
        measured = textdraw::Measure(font, displayText, drawFormat | textdraw::kNoPrefix, 0);
        w = measured.width();
    }
    const int h =
        record.heightRows != 0 ? record.heightRows * cell.cy : std::max<int>(cell.cy, measured.height());

    const QRect old = geometry();
    CControl::width = w;
    CControl::height = h;
    setGeometry(old.x(), old.y(), w, h);
    // When the text shrinks, the parent repaints the strip the text no longer covers, so the old
    // text's tail does not stay on screen.
    if (w < old.width() && parentWidget())
        parentWidget()->update(old.x() + w, old.y(), old.width() - w, old.height());
    update();
}

void CControlText::paintEvent(QPaintEvent*) {
    if (record.hidden == 1) {
        // A hidden text draws nothing and hides itself through a queued call, after this paint
        // event has finished.
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
        return;
    }
    QPainter painter(this);
    painter.setFont(TextFont());
    if (fillBack) painter.fillRect(rect(), textdraw::ColourOf(PaintBack()));
    painter.setPen(textdraw::ColourOf(PaintFore()));
    textdraw::Draw(painter, rect(), displayText, PaintFormat());
}

QRect CControlText::ToolTipGeometry(QSize screen, int fontHeight, int length, QPoint click, int textTop,
                                    int textBottom) {
    const bool smallScreen = screen.width() == 480 || screen.width() == 320;
    const int charWidth = std::max(1, smallScreen ? fontHeight / 2 - 1 : fontHeight / 2);
    const int perLine = std::max(1, (screen.width() - 4) / charWidth);
    // Lines round up. On an 800-pixel screen with a 20-pixel font, a character is 10 pixels and a
    // line holds 79, so 100 bytes need 2 lines: w = 792, h = 44, x = 4.
    const int lines = length / perLine + (length % perLine ? 1 : 0);
    const int w = lines <= 1 ? length * charWidth + 2 : perLine * charWidth + 2;
    const int h = lines * fontHeight + lines + 2;

    int x = 0;
    // A single line goes right of the click if it fits within 2 pixels of the edge. Otherwise it
    // goes left of the click when the click is in the right half, or against the right edge.
    // Several lines are centred.
    if (lines <= 1) {
        if (screen.width() - 2 >= click.x() + w)
            x = click.x();
        else if (click.x() > screen.width() / 2)
            x = std::max(2, click.x() - w);
        else
            x = screen.width() - w - 2;
    } else {
        x = (screen.width() - w) / 2;
    }
    int y = 0;
    if (screen.height() - 2 >= textBottom + h)
        y = textBottom;
    else if (textBottom > screen.height() / 2)
        y = std::max(2, textTop - h);
    else
        y = screen.height() - h - 2;
    return QRect(x, y, w, h);
}

void CControlText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !ToolTipTextEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (g_toolTip) {
        // The capture brings the next click here, wherever it lands: it only closes the pop-up.
        CloseAnyToolTip();
        return;
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(800, 600);
    const bool smallScreen = screenSize.width() == 480 || screenSize.width() == 320;
    HFONT font;
    if (CPerix* perix = ControlPerix()) {
        // Small screens pass 2 and 4 to Font_GetFont, others pass 1 and 1. A non-zero result drops
        // the font, and Qt's default font is used.
        if (perix->Font_GetFont(smallScreen ? 2 : 1, smallScreen ? 4 : 1, &font,
                                static_cast<GUICtlKind>(0)) != 0)
            font = HFONT();
    }
    const QFont popupFont = font ? font->qfont() : QFont();
    // A logical height that is not positive falls back to Qt's metrics for the pop-up font.
    const int fontHeight =
        font && font->logFont().height > 0 ? font->logFont().height : QFontMetrics(popupFont).height();

    const std::string bytes =
        tovik::CopyText(tovik::ToMultibyte(displayText, kDisplayChars * 4 + 1), -1, kValueBytes + 1);
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const QRect where = ToolTipGeometry(screenSize, fontHeight, static_cast<int>(bytes.size()),
                                        event->globalPos(), topLeft.y(), topLeft.y() + QWidget::height());

    SharedData* data = SharedData::Instance();
    QWidget* owner = data ? qobject_cast<QWidget*>(data->MainWindow()) : nullptr;
    g_toolTip = new ToolTipPopup(owner, tovik::ToWide(bytes, kValueBytes + 1), font);
    g_toolTipOwner = this;
    g_toolTip->setGeometry(where);
    g_toolTip->show();
    grabMouse();
}

void CControlText::CloseToolTip() {
    // Only the text that opened the pop-up closes it, so resetting any other text leaves it open.
    if (g_toolTipOwner == this) CloseAnyToolTip();
}

void CControlText::CloseAnyToolTip() {
    // The grab is released first and then the pop-up is deleted. The QPointer turns null, so
    // ToolTipOpen reports false, and deleting when nothing is open does nothing.
    if (CControlText* owner = g_toolTipOwner.exchange(nullptr)) owner->releaseMouse();
    delete g_toolTip.data();
}

bool CControlText::ToolTipOpen() {
    return !g_toolTip.isNull();
}
