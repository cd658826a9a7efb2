/*
 * Draws and runs a radio button whose state is the `checked` field, not Qt's. The widget is made
 * non-checkable and non-exclusive, and Select clears `checked` on each other radio of the page
 * with the same group name. Choosing by mouse, by Space release or by Enter selects the radio and
 * runs its action text with kEventChosen on the owning page; only Choose also notifies the hooks.
 * Arrow and other keys go to choicewalk together with the group's usable members. CalcSize and
 * paintEvent use the same focusframe box side, so sizing and drawing agree on the circle and the
 * caption offset.
 */
#include "controls/controlradio.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "controls/choicehooks.h"
#include "controls/choicewalk.h"
#include "controls/focusframe.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace {

QColor colourOf(std::uint32_t value) {
    // Colours are stored as 0x00BBGGRR with red in the low byte: 0x0000FF is pure red.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

CControlRadio::CControlRadio(QWidget* parent) : QRadioButton(parent), CControl(kKindRadio, &record) {
    // record.hwnd points back at this widget until the destructor clears it.
    record.hwnd = this;
    setAutoExclusive(false);
    setCheckable(false);  // the state is `checked`, kept by the page's groups
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

CControlRadio::~CControlRadio() {
    record.hwnd = nullptr;
}

void CControlRadio::Reset() {
    CControl::Reset();
    caption.clear();
    groupName.clear();
    keep = false;
    key.clear();
    checked = false;
    scriptObject = nullptr;
}

std::string CControlRadio::CaptionText() const {
    return tovik::ToMultibyte(caption, 2 * 100 + 1);
}

CTovikPage* CControlRadio::OwnPage() const {
    // A radio that is not on a CTovikPage falls back to the current page.
    if (auto* own = dynamic_cast<CTovikPage*>(page)) return own;
    return CTovikPage::Current();
}

void CControlRadio::SetChecked(bool on) {
    // Checking goes through Select so the group stays exclusive; unchecking touches only this
    // button.
    if (on) {
        Select();
        return;
    }
    checked = false;
    update();
}

void CControlRadio::Select() {
    checked = true;
    update();
    // Exclusivity is per page: only radios on the owner, or on the current page when there is no
    // owner, are cleared, and each cleared radio is repainted.
    const ControlPage* owner = page ? page : ControlPage::Current();
    if (!owner) return;
    for (CControl* control : owner->Controls()) {
        if (control == this || control->kind != kKindRadio) continue;
        auto* other = static_cast<CControlRadio*>(control);
        if (other->checked && other->groupName == groupName) {
            other->checked = false;
            other->update();
        }
    }
}

void CControlRadio::Choose() {
    // An already checked radio is not selected again, but it still notifies and runs its action,
    // so choosing it twice runs the action twice.
    if (!checked) Select();
    Notify();
    CTovikPage* owner = OwnPage();
    if (!actionText.empty() && owner) {
        // RunAction is given a copy of the action text, which stays intact even if the action
        // changes this control's fields.
        const std::string text = actionText;
        owner->RunAction(this, text, kEventChosen);
    }
}

void CControlRadio::Notify() {
    SharedData* shared = SharedData::Instance();
    // While the shared busy state is 2, nothing is logged and the hooks are not told.
    if (shared && shared->BusyState() == 2) return;
    PageHooks::Get().LogEvent("TO_param", name, CaptionText());
    ChoiceHooks::Get().RadioChosen(this);
}

void CControlRadio::HandlePageKey(std::uint32_t message, std::uint32_t vk) {
    // Space acts on its release and Enter on its press; a Space press is swallowed so that holding
    // Space does not choose repeatedly.
    const bool spaceReleased = vk == platform::VK_SPACE && message == platform::WM_KEYUP;
    if (message != platform::WM_KEYDOWN && !spaceReleased) return;
    if (vk == platform::VK_SPACE && !spaceReleased) return;
    if (vk == platform::VK_RETURN || spaceReleased) {
        // The generation is taken before Select; Live then lets the action run only if this is
        // still the same, unreset control.
        const std::uint32_t generation = Generation();
        if (!checked) Select();
        if (!actionText.empty() && CControl::Live(static_cast<CControl*>(this), generation))
            if (CTovikPage* owner = OwnPage()) owner->RunAction(this, actionText, kEventChosen);
        return;
    }
    // Other keys walk the group. Members are the same-group radios of the page, leaving out
    // disabled or hidden ones except this radio itself.
    std::vector<CControl*> members;
    if (const ControlPage* owner = page ? page : ControlPage::Current()) {
        for (CControl* control : owner->Controls()) {
            if (control->kind != kKindRadio) continue;
            auto* radio = static_cast<CControlRadio*>(control);
            if (radio->groupName != groupName) continue;
            if (radio != this && (radio->record.disabled == 1 || radio->record.hidden == 1)) continue;
            members.push_back(radio);
        }
    }
    choicewalk::Walk(OwnPage(), this, members, vk, true);
}

void CControlRadio::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    if (!size) return;
    // A radio without a caption takes no room.
    if (caption.isEmpty()) {
        *size = QSize(0, 0);
        return;
    }
    std::uint16_t padding = 0, space = 0;
    // Padding and spacing come from the radio GUI parameters; when ControlPerix gives none, both
    // stay 0.
    if (CPerix* perix = ControlPerix())
        perix->Font_GetGUIParam(pageFontMode, record.fontSize, GUI_RADIO, nullptr, &padding, &space, nullptr,
                                nullptr);
    const QFont shown = record.font ? record.font->qfont() : font();
    const QFontMetrics metrics(shown);
    // A circle grown with its font moves the caption right by as much.
    const int side = focusframe::BoxSide(shown);
    // The extra width is measured against the caption position of a 20-pixel box: if
    // CaptionLeft(side) is 30 and CaptionLeft(20) is 26, the width grows by 4.
    const int grown = focusframe::CaptionLeft(side) - focusframe::CaptionLeft(20);
    *size =
        QSize(metrics.horizontalAdvance(caption) + padding + grown, std::max(side, metrics.height() + space));
}

void CControlRadio::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colourOf(PaintBack()));
    const QFont shown = record.font ? record.font->qfont() : font();
    // The circle in proportion to the caption, as the check boxes' box.
    const int side = focusframe::BoxSide(shown);
    // The circle is inset by a tenth of the side on each edge: a side of 20 gives a 16-pixel
    // circle starting 2 pixels in.
    const int inset = side / 10;
    const QRectF circle =
        QRectF(inset, (QWidget::height() - side) / 2 + inset, side - 2 * inset, side - 2 * inset);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), std::max(1, side / 20)));
    // While the button is down, the circle fills grey until release.
    painter.setBrush(isDown() ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::white));
    painter.drawEllipse(circle);
    if (checked) {
        // The dot is inset a quarter of the circle's width on each side, leaving half the
        // diameter: 8 pixels inside a 16-pixel circle.
        const qreal dot = circle.width() / 4;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(circle.adjusted(dot, dot, -dot, -dot));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(shown);
    painter.setPen(colourOf(PaintFore()));
    const int left = focusframe::CaptionLeft(side);
    // The caption starts where focusframe places it for this box side and is vertically centred;
    // its width never goes negative.
    painter.drawText(QRect(left, 0, std::max(0, QWidget::width() - left), QWidget::height()),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    // The focus frame uses the foreground colour and a line width taken from the font.
    if (hasFocus()) focusframe::Draw(painter, rect(), colourOf(PaintFore()), focusframe::Width(shown));
}

void CControlRadio::mousePressEvent(QMouseEvent* event) {
    // A press only shows the button as down; the choice is made on release.
    if (event->button() == Qt::LeftButton) setDown(true);
    event->accept();
}

void CControlRadio::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    setDown(false);
    // Releasing outside the button cancels it: the button goes back up and nothing is chosen.
    if (!rect().contains(event->pos())) return;
    if (CTovikPage* owner = OwnPage())
        if (owner->FocusedControl() != this) owner->SetFocusTo(this);
    Choose();
}

void CControlRadio::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // Space presses are swallowed so that QRadioButton does not act on them; the choice
        // happens on release.
        event->accept();
        return;
    }
    QRadioButton::keyPressEvent(event);
}

void CControlRadio::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeated releases are ignored, so holding Space chooses only once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        Choose();
        return;
    }
    QRadioButton::keyReleaseEvent(event);
}
