/*
 * Draws and runs a page check box and the list check box variant, which keeps its options in
 * memory and has no window of its own. Boxes that share a group name are found by scanning the
 * owning page's controls. That scan gives the group's limits, its checked count and its members
 * for arrow walking. A click or a released Space goes through Toggle, which refuses any change
 * that would pass the group's maximum, moves focus, flips the state, notifies the choice listener
 * and runs the action text. List boxes instead take scans: a match chooses an option and WriteBack
 * copies the chosen items into text controls and, with keep set, into page variables.
 */
#include "controls/controlcheckbox.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/choicehooks.h"
#include "controls/choicelists.h"
#include "controls/choicewalk.h"
#include "controls/controltext.h"
#include "controls/focusframe.h"
#include "controls/refusaltext.h"
#include "controls/statusnotice.h"
#include "controls/textdraw.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "page/valueref.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace {

// Takes the low byte as red, the next as green and the third as blue, so 0x0000FF gives pure red
// and 0xFF0000 pure blue.
QColor colourOf(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

// The box starts hidden and takes focus from both Tab and clicks. record.hwnd points back at the
// widget.
CControlCheckbox::CControlCheckbox(QWidget* parent) : QWidget(parent), CControl(kKindCheckBox, &record) {
    record.hwnd = this;
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

// Clears the back pointer so the record no longer refers to a destroyed widget.
CControlCheckbox::~CControlCheckbox() {
    record.hwnd = nullptr;
}

// Returns every field to its unset state, with -1 for both limits meaning no limit, so the control
// can be filled again from scratch.
void CControlCheckbox::Reset() {
    CControl::Reset();
    caption.clear();
    checked = false;
    focused = false;
    groupName.clear();
    keep = false;
    minChecked = -1;
    maxChecked = -1;
    key.clear();
    listText1.clear();
    listText2.clear();
    options.clear();
    choiceOrder.clear();
    optionSource.clear();
    listText.clear();
    multiSelect = false;
    listTitle.clear();
    optionQuery.clear();
    inGrid = false;
    scriptObject = nullptr;
}

// The caption is converted to multibyte text within a bound of 2 * 100 + 1.
std::string CControlCheckbox::CaptionText() const {
    return tovik::ToMultibyte(caption, 2 * 100 + 1);
}

// Only the minimum goes to the refusal text. The maximum is read by the same call but not used
// here.
void CControlCheckbox::ExplainRefusal() {
    int minimum = -1, maximum = -1;
    GroupLimits(&minimum, &maximum);
    statusnotice::Show(refusaltext::ForGroup(this, minimum));
}

// This box's own limits come first. Only limits it leaves at -1 are filled, each from the first
// member in page order that sets one. Example: this box has max 3, another member has min 1 and
// max 5, which gives min 1 and max 3.
void CControlCheckbox::GroupLimits(int* minimum, int* maximum) const {
    // Any member that states a limit gives it to the group.
    *minimum = minChecked;
    *maximum = maxChecked;
    // When the box has no page of its own, the current page is used. With neither, only the box's
    // own limits apply.
    const ControlPage* owner = page ? page : ControlPage::Current();
    if (!owner) return;
    for (const CControl* control : owner->Controls()) {
        if (control->kind != kKindCheckBox) continue;
        const auto* box = static_cast<const CControlCheckbox*>(control);
        if (box->groupName != groupName) continue;
        if (*minimum < 0 && box->minChecked >= 0) *minimum = box->minChecked;
        if (*maximum < 0 && box->maxChecked >= 0) *maximum = box->maxChecked;
    }
}

// Mode 1 counts this box in its toggled state. Example: three members with this one and one other
// checked give 2 in mode 0 and 1 in mode 1.
int CControlCheckbox::GroupCount(int mode) const {
    const ControlPage* owner = page ? page : ControlPage::Current();
    int count = 0;
    bool self = false;
    if (owner) {
        for (const CControl* control : owner->Controls()) {
            if (control->kind != kKindCheckBox) continue;
            const auto* box = static_cast<const CControlCheckbox*>(control);
            if (box->groupName != groupName) continue;
            if (box == this) self = true;
            const bool on = box == this && mode == 1 ? !box->checked : box->checked;
            if (on) ++count;
        }
    }
    // A box that is not among the page's controls still counts its own state once, so the result
    // never leaves it out.
    if (!self && (mode == 1 ? !checked : checked)) ++count;
    return count;
}

// Example: maximum 2, two other members checked and this one unchecked, so GroupCount(1) is 3 and
// the toggle is refused. Without a maximum (-1) it never refuses, and unchecking can never pass a
// maximum.
bool CControlCheckbox::WouldPassMaximum() const {
    int minimum = -1, maximum = -1;
    GroupLimits(&minimum, &maximum);
    return maximum >= 0 && GroupCount(1) > maximum;
}

// Uses the box's own page when that page is a CTovikPage, and otherwise falls back to the current
// one.
CTovikPage* CControlCheckbox::OwnPage() const {
    if (auto* own = dynamic_cast<CTovikPage*>(page)) return own;
    return CTovikPage::Current();
}

// Changes only the state and the drawing. There is no log record, limit check, listener or action.
void CControlCheckbox::SetChecked(bool on) {
    checked = on;
    update();
}

void CControlCheckbox::Toggle() {
    if (WouldPassMaximum()) return;
    PageHooks::Get().LogEvent("TO_param", name, CaptionText());
    CTovikPage* owner = OwnPage();
    // Moving the focus can reset or destroy this box. The generation taken before the move is
    // checked with Live, and the click is dropped if the box is no longer the same control.
    if (owner && owner->FocusedControl() != this) {
        const std::uint32_t generation = Generation();
        owner->SetFocusTo(this);
        if (!CControl::Live(static_cast<CControl*>(this), generation)) return;
    } else if (isVisible()) {
        setFocus(Qt::MouseFocusReason);
    }
    checked = !checked;
    update();
    const std::uint32_t generation = Generation();
    // The listener may also reset the box, so Live is checked again before the action runs.
    ChoiceHooks::Get().CheckedChanged(this, checked);
    if (!CControl::Live(static_cast<CControl*>(this), generation)) return;
    if (!actionText.empty() && owner) {
        // The action runs on a copy, so the text stays the same even if the action changes the
        // box. Event 5 follows a check and 6 an uncheck.
        const std::string text = actionText;
        owner->RunAction(this, text, checked ? kEventChecked : kEventUnchecked);
    }
}

// List boxes are left out. Disabled or hidden boxes are also left out, except this box itself, so
// a walk always has a starting point.
std::vector<CControlCheckbox*> CControlCheckbox::Members() const {
    std::vector<CControlCheckbox*> members;
    const ControlPage* owner = page ? page : ControlPage::Current();
    if (!owner) return members;
    for (CControl* control : owner->Controls()) {
        if (control->kind != kKindCheckBox) continue;
        auto* box = static_cast<CControlCheckbox*>(control);
        if (box->groupName != groupName || box->IsList()) continue;
        if (box != this && (box->record.disabled == 1 || box->record.hidden == 1)) continue;
        members.push_back(box);
    }
    return members;
}

void CControlCheckbox::HandlePageKey(std::uint32_t message, std::uint32_t vk) {
    // Space toggles as a click does, when it is released (as on every desktop).
    if (vk == platform::VK_SPACE) {
        if (message == platform::WM_KEYUP) Toggle();
        return;
    }
    // All other keys act only on key-down.
    if (message != platform::WM_KEYDOWN) return;
    CTovikPage* owner = OwnPage();
    // Enter flips the state within the maximum and runs the action. Unlike Toggle, it does not
    // log, move focus or call the listener.
    if (vk == platform::VK_RETURN) {
        if (WouldPassMaximum()) return;
        checked = !checked;
        update();
        if (!actionText.empty() && owner) {
            const std::string text = actionText;
            owner->RunAction(this, text, checked ? kEventChecked : kEventUnchecked);
        }
        return;
    }
    const std::vector<CControlCheckbox*> members = Members();
    std::vector<CControl*> walk(members.begin(), members.end());
    bool leaveAllowed = true;
    int minimum = -1, maximum = -1;
    GroupLimits(&minimum, &maximum);
    // Arrow walking may leave the group only while the checked count meets a positive minimum.
    // Example: minimum 1 with nothing checked keeps the walk inside the group.
    if (minimum > 0 && GroupCount(0) < minimum) leaveAllowed = false;
    choicewalk::Walk(owner, this, walk, vk, leaveAllowed);
}

// ---- List check boxes ----

void CControlCheckbox::LoadOptions() {
    // A title is kept unless the definition brings its own. The query is always replaced, and
    // every option starts unchosen with an empty choice order.
    const choicelists::OptionDefinition definition = choicelists::ParseOptionDefinition(optionSource);
    if (!definition.title.empty()) listTitle = definition.title;
    optionQuery = definition.query;
    options.clear();
    choiceOrder.clear();
    for (const ItemRecord& item : definition.options) options.push_back(Option{item, false});
}

// A single-choice list clears all earlier choices first. Choosing an option that is already chosen
// does not add it to the order again. Example: a multi-select list choosing 3 and then 1 gives the
// order [3, 1].
bool CControlCheckbox::ChooseOption(int index) {
    if (index < 0 || index >= static_cast<int>(options.size())) return false;
    if (!multiSelect) {
        for (Option& option : options) option.chosen = false;
        choiceOrder.clear();
    }
    Option& option = options[static_cast<std::size_t>(index)];
    if (!option.chosen) {
        option.chosen = true;
        choiceOrder.push_back(index);
    }
    return true;
}

// Indexes outside the current options are skipped. The pointers point into options and stay valid
// only until options changes.
std::vector<const ItemRecord*> CControlCheckbox::ChosenItems() const {
    std::vector<const ItemRecord*> items;
    for (int index : choiceOrder)
        if (index >= 0 && index < static_cast<int>(options.size()))
            items.push_back(&options[static_cast<std::size_t>(index)].item);
    return items;
}

// Each text control of the page is offered the chosen items. WriteBackText decides whether the
// control's value text refers to this box and what text it then shows.
void CControlCheckbox::WriteBack() {
    const std::vector<const ItemRecord*> items = ChosenItems();
    if (items.empty()) return;
    const ControlPage* owner = page ? page : ControlPage::Current();
    if (owner) {
        for (CControl* control : owner->Controls()) {
            if (control->kind != kKindText) continue;
            auto* text = dynamic_cast<CControlText*>(control);
            std::string shown;
            if (!text || !choicelists::WriteBackText(items, name, text->valueText, &shown)) continue;
            text->SetText(shown.c_str(), static_cast<long>(shown.size()));
            text->Refresh();
        }
    }
    if (!keep) return;
    std::string value;
    // With keep set, the bare name and each item field name (as name.field) become page variables,
    // each filled in the same way as a "{name}" or "{name.field}" text.
    choicelists::WriteBackText(items, name, "{" + name + "}", &value);
    pageaction::SetVariable(name, value);
    for (const std::string& field : choicelists::ItemFieldNames()) {
        choicelists::WriteBackText(items, name, "{" + name + "." + field + "}", &value);
        pageaction::SetVariable(name + "." + field, value);
    }
}

// A plain box only ever becomes checked here, through SetChecked, so no limit, log or action
// applies. A list box loads its options on first use if needed. The first option whose key, or a
// non-empty barcode, equals the data is chosen.
bool CControlCheckbox::TakeScan(const std::string& data) {
    if (!IsList()) {
        if (data != key) return false;
        SetChecked(true);
        return true;
    }
    if (options.empty() && !optionSource.empty()) LoadOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const ItemRecord& item = options[i].item;
        if (item.key == data || (!item.barcode1.empty() && item.barcode1 == data) ||
            (!item.barcode2.empty() && item.barcode2 == data)) {
            ChooseOption(static_cast<int>(i));
            WriteBack();
            return true;
        }
    }
    return false;
}

// ---- Window ----

void CControlCheckbox::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore,
                              std::uint32_t defaultBack) {
    // A list box only resolves its colours and fonts and loads its options, then stays hidden,
    // since it has no window.
    if (IsList()) {
        ResolveLook(pageFontMode, defaultFore, defaultBack);
        if (options.empty() && !optionSource.empty()) LoadOptions();
        hide();
        return;
    }
    CControl::Create(pageFontMode, defaultFore, defaultBack);
}

// Without a caption the size is just the square box. Otherwise the width is the caption's advance
// plus padding, shifted by the difference between the font's caption offset and the fixed 25, and
// the height is at least the box side.
void CControlCheckbox::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    if (!size) return;
    const QFont shown = record.font ? record.font->qfont() : font();
    const int side = focusframe::BoxSide(shown);
    if (caption.isEmpty()) {
        *size = QSize(side, side);
        return;
    }
    std::uint16_t padding = 0, space = 0;
    if (CPerix* perix = ControlPerix())
        perix->Font_GetGUIParam(pageFontMode, record.fontSize, GUI_CHECKBOX, nullptr, &padding, &space,
                                nullptr, nullptr);
    const QFontMetrics metrics(shown);
    // A box grown with its font moves the caption right by as much.
    const int w = metrics.horizontalAdvance(caption) + padding + focusframe::CaptionLeft(side) - kCaptionLeft;
    const int h = std::max(side, metrics.height() + space);
    *size = QSize(w, h);
}

void CControlCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colourOf(PaintBack()));
    const QFont shown = record.font ? record.font->qfont() : font();
    // The box and its tick in proportion to the caption (the 20-pixel box of the smallest text).
    const int side = focusframe::BoxSide(shown);
    // Positions come in twentieths of the side. With side 20 the inset is 2, the border pen 1 and
    // the tick pen 2, and the tick runs from (5,10) to (8,14) to (15,5). Antialiasing is used only
    // above 20.
    const int inset = side / 10;
    // The box is centred vertically in the widget.
    const QRect box(0, (QWidget::height() - side) / 2, side, side);
    painter.fillRect(box.adjusted(inset, inset, -inset, -inset), Qt::white);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), std::max(1, side / 20)));
    painter.drawRect(box.adjusted(inset, inset, -inset - 1, -inset - 1));
    if (checked) {
        painter.setRenderHint(QPainter::Antialiasing, side > 20);
        painter.setPen(QPen(Qt::black, std::max(2, side / 10)));
        auto at = [&box, side](int x, int y) {
            return QPoint(box.left() + x * side / 20, box.top() + y * side / 20);
        };
        painter.drawLine(at(5, 10), at(8, 14));
        painter.drawLine(at(8, 14), at(15, 5));
    }
    painter.setFont(shown);
    painter.setPen(colourOf(PaintFore()));
    const int left = focusframe::CaptionLeft(side);
    // The caption starts at the font's caption offset and gets the rest of the width, never less
    // than zero.
    const QRect text(left, 0, std::max(0, QWidget::width() - left), QWidget::height());
    textdraw::Draw(painter, text, caption,
                   textdraw::kLeft | textdraw::kVCenter | textdraw::kSingleLine | textdraw::kNoPrefix);
    // The focus frame follows the focused flag, which the focus events keep.
    if (focused) focusframe::Draw(painter, rect(), colourOf(PaintFore()), focusframe::Width(shown));
}

void CControlCheckbox::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the toggle comes with the release
}

// Double clicks are swallowed so they do not toggle a second time. The release still toggles.
void CControlCheckbox::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void CControlCheckbox::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A release outside the widget does nothing, so dragging off the box cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) Toggle();
}

// Both focus handlers only keep the flag that paintEvent reads and ask for a redraw.
void CControlCheckbox::focusInEvent(QFocusEvent* event) {
    focused = true;
    update();
    QWidget::focusInEvent(event);
}

void CControlCheckbox::focusOutEvent(QFocusEvent* event) {
    focused = false;
    update();
    QWidget::focusOutEvent(event);
}
