/*
 * Draws and runs a page combo box whose list definition is parsed into entries with a single
 * current index. The chosen entry is written into text controls of the page that refer to it, and
 * any action text runs. Entries are shown in a QListWidget created lazily in the parent widget
 * just under the box. Flags 4 ask the main window to show a separate picker, and flags 2 give a
 * box without a window. The usual order is LoadList, then DefaultEntry, then FillDropDown and
 * WriteBack, both in Create and in SetListDefinition. Clicks, Enter and the up and down keys
 * change or confirm the selection, logging it and notifying the choice hooks.
 */
#include "controls/controlcombobox.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QThread>
#include <algorithm>
#include <cstdlib>

#include "controls/choicehooks.h"
#include "controls/choicelists.h"
#include "controls/controltext.h"
#include "controls/focusframe.h"
#include "controls/textdraw.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace {

// Takes the low byte as red, the next as green and the third as blue.
QColor colourOf(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// A setting that reads "#invalid" is treated the same as an empty one.
std::string setting(const char* key) {
    std::string text = ControlSetting(key);
    return text == "#invalid" ? std::string() : text;
}

// Mode 2 is the default when the setting is empty or does not start with a number. strtol stops at
// the first non-digit, so "3x" reads as 3.
int guiMode() {
    const std::string value = setting("GUIMode");
    if (value.empty()) return 2;
    char* end = nullptr;
    const long mode = std::strtol(value.c_str(), &end, 10);
    return end == value.c_str() ? 2 : static_cast<int>(mode);
}

// An empty setting gives kColourUnset, so callers can tell that no colour was configured.
std::uint32_t settingColour(const char* key) {
    const std::string text = setting(key);
    return text.empty() ? kColourUnset : tovik::ParseConfigColour(text);
}

// These are the width in cells when the record gives none, the pixel width of the arrow strip at
// the right, and the rows shown by the drop-down when dropDownSize is 0.
constexpr int kDefaultWidthCells = 10;
constexpr int kArrowWidth = 16;
constexpr int kDefaultDropRows = 8;

}  // namespace

// The box starts hidden, takes focus from Tab and clicks, and record.hwnd points back at the
// widget.
CControlCombobox::CControlCombobox(QWidget* parent) : QWidget(parent), CControl(kKindComboBox, &record) {
    record.hwnd = this;
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

CControlCombobox::~CControlCombobox() {
    delete dropDown_.data();
    record.hwnd = nullptr;
}

// defaultChosen_ is cleared so the next Create chooses the default again. firstFocus_ is set so
// the first focus after it is not reported.
void CControlCombobox::Reset() {
    CControl::Reset();
    // The reader resets controls it takes on its own thread: the window is left to Close there.
    if (QThread::currentThread() == thread()) ShowDropDown(false);
    listDefinition.clear();
    entries.clear();
    current = -1;
    defaultIndex.clear();
    startX = startY = scope = 0;
    pickerTitle.clear();
    titleAlign = 0;
    disabledEntries.clear();
    labelDigits = 0;
    listMarked = false;
    focusedLook = false;
    param.clear();
    keep = false;
    text.clear();
    attribute = 0;
    visibleItems = 0;
    dropDownSize = 0;
    scriptObject = nullptr;
    loaded_ = false;
    defaultChosen_ = false;
    firstFocus_ = true;
}

// Returns null while nothing is chosen (current -1) or when current is beyond the entries.
const CControlCombobox::Entry* CControlCombobox::Selected() const {
    if (current < 0 || current >= static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<std::size_t>(current)];
}

std::string CControlCombobox::Key() const {
    const Entry* entry = Selected();
    return entry ? entry->key : std::string();
}

std::string CControlCombobox::CaptionText() const {
    const Entry* entry = Selected();
    return entry ? tovik::ToMultibyte(entry->text, 2 * ItemRecord::kTextBytes + 1) : std::string();
}

// Returns false with no selection. Otherwise choicelists reads the named field of the chosen
// entry's item.
bool CControlCombobox::ItemField(std::string_view field, std::string* value) const {
    const Entry* entry = Selected();
    if (!entry) return false;
    return choicelists::ItemFieldText(entry->item, field, value);
}

CTovikPage* CControlCombobox::OwnPage() const {
    if (auto* own = dynamic_cast<CTovikPage*>(page)) return own;
    return CTovikPage::Current();
}

// ---- The list ----

void CControlCombobox::LoadList() {
    // loaded_ is set first, so Create does not parse the definition again. Flags 1 and 4 parse as
    // picker kinds, and flags 4 is also passed on separately.
    loaded_ = true;
    const bool pickerKind = record.flags == 1 || record.flags == 4;
    const choicelists::ListDefinition list =
        choicelists::ParseListDefinition(listDefinition, pickerKind, record.heightRows, record.flags == 4);
    startX = list.startX;
    startY = list.startY;
    scope = list.scope;
    pickerTitle = list.title;
    titleAlign = list.titleAlign;
    disabledEntries = list.disabled;
    labelDigits = list.labelDigits;
    entries.clear();
    entries.reserve(list.entries.size());
    for (const choicelists::ListEntry& source : list.entries) {
        Entry entry;
        entry.key = source.key;
        entry.text = tovik::ToWide(source.text, source.text.size() + 1);
        entry.disabled = source.disabled;
        entry.label = source.label;
        entry.item = source.item;
        entries.push_back(std::move(entry));
    }
    // A current index that no longer fits the new entries is dropped.
    if (current >= static_cast<int>(entries.size())) current = -1;
    // For flags 4, visibleItems is kept between 1 and 20 and never above the entry count. Example:
    // 0 with 7 entries becomes 20 and then 7.
    if (record.flags == 4) {
        const int count = static_cast<int>(entries.size());
        if (visibleItems == 0 || visibleItems > 20) visibleItems = 20;
        if (count > 0 && visibleItems > count) visibleItems = static_cast<std::uint8_t>(count);
    }
}

// Returns -1 for an empty list. A default starting with '=' or '{' is first computed as a page
// value and is used as written if that fails.
int CControlCombobox::DefaultEntry() const {
    const int count = static_cast<int>(entries.size());
    if (count == 0) return -1;
    std::string wanted = defaultIndex;
    if (!wanted.empty() && (wanted[0] == '=' || wanted[0] == '{')) {
        std::string value;
        if (pageaction::ComputeValue(page, wanted, &value)) wanted = value;
    }
    // "#n" counts from 1. Example: "#3" with 5 entries gives index 2, and "#9" or "#0" gives 0.
    if (!wanted.empty() && wanted[0] == '#') {
        const int n = std::atoi(wanted.c_str() + 1);
        return n >= 1 && n <= count ? n - 1 : 0;
    }
    // Otherwise the first entry with that key wins. When nothing matches the first entry is used.
    if (!wanted.empty())
        for (int i = 0; i < count; ++i)
            if (entries[static_cast<std::size_t>(i)].key == wanted) return i;
    return 0;
}

// Only text controls whose value text starts with '{' are candidates. Exactly "{name}" shows the
// caption, while other texts need a '.' and a successful WriteBackText for this entry. Only
// visible targets are redrawn.
void CControlCombobox::WriteBack() {
    const ControlPage* owner = page ? page : ControlPage::Current();
    const Entry* entry = Selected();
    if (!owner || !entry) return;
    const std::string bare = "{" + name + "}";
    for (CControl* control : owner->Controls()) {
        if (control->kind != kKindText) continue;
        auto* target = dynamic_cast<CControlText*>(control);
        if (!target || target->valueText.empty() || target->valueText[0] != '{') continue;
        std::string shown;
        if (target->valueText == bare) {
            shown = CaptionText();
        } else if (!choicelists::WriteBackText({&entry->item}, name, target->valueText, &shown) ||
                   target->valueText.find('.') == std::string::npos) {
            continue;
        }
        target->SetText(shown.c_str(), static_cast<long>(shown.size()));
        if (target->isVisible()) target->Refresh();
    }
}

// Selects without the log record or the choice hooks that ChangeSelection uses. Flags 2 and
// multi-row list kinds (flags 1 or 3 with more than one row) set listMarked. The drop-down row
// follows the selection except for those multi-row list kinds.
bool CControlCombobox::SelectEntry(int index, bool quiet) {
    if (index < 0 || index >= static_cast<int>(entries.size())) return false;
    const bool listKind = record.flags == 1 || record.flags == 3;
    if (record.flags == 2 || (listKind && record.heightRows > 1)) listMarked = true;
    current = index;
    if (dropDown_ && !(listKind && record.heightRows > 1)) dropDown_->setCurrentRow(index);
    WriteBack();
    update();
    // Unless quiet, UM_HIDE_PICKERS is posted to the main window.
    if (!quiet)
        if (SharedData* shared = SharedData::Instance())
            platform::PostMessage(shared->MainWindow(), platform::UM_HIDE_PICKERS, 0, 0);
    if (!actionText.empty())
        if (CTovikPage* owner = OwnPage()) owner->RunAction(this, std::string(actionText), kEventSelected);
    return true;
}

// Barcodes are searched over all entries before keys. A barcode on a later entry therefore wins
// over a key on an earlier one, and empty barcodes never match.
bool CControlCombobox::SelectByValue(const std::string& value) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ItemRecord& item = entries[i].item;
        if ((!item.barcode1.empty() && item.barcode1 == value) ||
            (!item.barcode2.empty() && item.barcode2 == value))
            return SelectEntry(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == value) return SelectEntry(static_cast<int>(i));
    return false;
}

std::string CControlCombobox::SelectedValue() const {
    return Key();
}

// current is cleared before LoadList, so no stale index survives into the new entries. The default
// of the new list is then chosen, shown and written back.
void CControlCombobox::SetListDefinition(const std::string& definition) {
    listDefinition = tovik::CopyText(definition, -1, kScriptDefinitionBytes + 1);
    current = -1;
    LoadList();
    current = DefaultEntry();
    FillDropDown();
    WriteBack();
    update();
}

void CControlCombobox::SetDefaultIndex(const std::string& index) {
    // The default is copied within a bound of 10 + 1. It is read only by DefaultEntry.
    defaultIndex = tovik::CopyText(index, -1, 10 + 1);
}

// ---- Window ----

void CControlCombobox::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore,
                              std::uint32_t defaultBack) {
    // firstFocus_ is set so the focus-in that follows creation does not reach ComboFocusChanged.
    firstFocus_ = true;
    if (!loaded_ && !listDefinition.empty()) LoadList();
    // The default is chosen once: a re-layout (mode, visible, disable) keeps the operator's choice.
    if (!defaultChosen_) {
        current = DefaultEntry();
        defaultChosen_ = true;
    }
    WriteBack();
    // Flags 2 writes back its default but only resolves its look and stays hidden.
    if (record.flags == 2) {
        ResolveLook(pageFontMode, defaultFore, defaultBack);
        hide();
        return;
    }
    // In GUI mode 2, a single-row box with unset colours gets a white background (0xFFFFFF) and
    // black text.
    if (guiMode() == 2 && record.heightRows == 0) {
        if (record.backColor == kColourUnset) record.backColor = 0xFFFFFF;
        if (record.foreColor == kColourUnset) record.foreColor = 0x000000;
    }
    CControl::Create(pageFontMode, defaultFore, defaultBack);
    FillDropDown();
}

void CControlCombobox::Close() {
    ShowDropDown(false);
    CControl::Close();
}

// Uses the larger of the configured GUI font height and the font's own line height, so an entry is
// never clipped.
int CControlCombobox::EntryHeight() const {
    std::uint16_t fontHeight = 0;
    if (CPerix* perix = ControlPerix())
        perix->Font_GetGUIParam(pageFontMode_, record.fontSize, GUI_COMBOBOX, nullptr, nullptr, nullptr,
                                &fontHeight, nullptr);
    const QFontMetrics metrics(record.font ? record.font->qfont() : font());
    return std::max<int>(fontHeight, metrics.height());
}

void CControlCombobox::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    if (!size) return;
    // Falls back to 8 by 16 pixel cells when no font source is available.
    perix::Size cell{8, 16};
    std::uint8_t rowGap = 0;
    std::uint16_t padding = 0, space = 0;
    if (CPerix* perix = ControlPerix()) {
        perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);
        perix->Font_GetGUIParam(pageFontMode, record.fontSize, GUI_COMBOBOX, nullptr, &padding, &space,
                                nullptr, nullptr);
    }
    int cells = record.widthCells;
    // For flags 4 without a set width, the longest entry's byte length is used, never below 10.
    // Example: a longest entry of 14 bytes with 8-pixel cells gives 112 pixels.
    if (cells == 0 && record.flags == 4) {
        int longest = 0;
        for (const Entry& entry : entries)
            longest = std::max(longest, static_cast<int>(tovik::ToMultibyte(entry.text, 4 * 100 + 1).size()));
        cells = std::max(longest, kDefaultWidthCells);
    }
    if (cells == 0) cells = kDefaultWidthCells;
    *size = QSize(cells * cell.cx, EntryHeight() + space + 2);
}

// Disabled entries stay listed but can be neither clicked into use nor selected.
void CControlCombobox::FillDropDown() {
    if (!dropDown_) return;
    dropDown_->clear();
    for (const Entry& entry : entries) {
        auto* item = new QListWidgetItem(entry.text, dropDown_);
        if (entry.disabled) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    if (current >= 0) dropDown_->setCurrentRow(current);
}

bool CControlCombobox::DroppedDown() const {
    return dropDown_ && dropDown_->isVisible();
}

// Opening needs a parent and at least one entry. Closing only hides the list and keeps it for
// later.
void CControlCombobox::ShowDropDown(bool show) {
    if (!show) {
        if (dropDown_) dropDown_->hide();
        return;
    }
    QWidget* holder = parentWidget();
    if (!holder || entries.empty()) return;
    // The list lives in the parent so it can lie over sibling controls. It is built again if the
    // box has moved to another parent. NoFocus keeps the keyboard on the box itself.
    if (!dropDown_ || dropDown_->parentWidget() != holder) {
        delete dropDown_.data();
        dropDown_ = new QListWidget(holder);
        dropDown_->setFocusPolicy(Qt::NoFocus);
        dropDown_->setObjectName(QStringLiteral("comboDropDown"));
        // A click on an enabled row goes through ChangeSelection as a mouse choice.
        connect(dropDown_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            const int row = dropDown_->row(item);
            if (row >= 0 && !entries[static_cast<std::size_t>(row)].disabled) ChangeSelection(row, true);
        });
    }
    dropDown_->setFont(record.font ? record.font->qfont() : font());
    FillDropDown();
    // Example: 20 entries with dropDownSize 0 show 8 rows, and 3 entries show 3. The list sits
    // just below the box at the same width.
    const int rows =
        std::min<int>(static_cast<int>(entries.size()), dropDownSize ? dropDownSize : kDefaultDropRows);
    const int rowHeight = std::max(EntryHeight(), dropDown_->sizeHintForRow(0));
    dropDown_->setGeometry(x(), y() + QWidget::height(), QWidget::width(),
                           rows * rowHeight + 2 * dropDown_->frameWidth());
    dropDown_->raise();
    dropDown_->show();
}

void CControlCombobox::ChangeSelection(int index, bool byMouse) {
    // A key that gives the current or an out-of-range index does nothing. A mouse click goes on
    // even on the current entry, so the choice is still confirmed and the list closed.
    if (index < 0 || index >= static_cast<int>(entries.size()) || index == current) {
        if (!byMouse) return;
    }
    const std::uint32_t generation = Generation();
    current = index;
    if (dropDown_) dropDown_->setCurrentRow(index);
    WriteBack();
    update();
    PageHooks::Get().LogEvent("TO_param", name, CaptionText());
    CTovikPage* owner = OwnPage();
    // When the action reports true, nothing more happens. A keyboard change also stops after the
    // action.
    if (!actionText.empty() && owner &&
        owner->RunAction(this, std::string(actionText), kEventSelectionChanged))
        return;
    // A mouse choice then notifies the hooks, closes the list and moves focus forward as Tab
    // would. Live is checked against the generation taken at the start, and the rest is dropped if
    // the box changed meanwhile.
    if (!byMouse || !CControl::Live(static_cast<CControl*>(this), generation)) return;
    ChoiceHooks::Get().ComboItemSelected(this);
    if (!CControl::Live(static_cast<CControl*>(this), generation)) return;
    ShowDropDown(false);
    if (owner && owner->FocusedControl() == this) owner->MoveFocus(platform::VK_TAB, true);
}

void CControlCombobox::HandlePageKey(std::uint32_t message, std::uint32_t vk) {
    using namespace platform;
    if (message != WM_KEYDOWN) return;
    switch (vk) {
        // The first Enter opens the list. Enter with the list open confirms the current entry,
        // notifies the hooks, closes the list and tabs on.
        case VK_RETURN: {
            if (!DroppedDown()) {
                ShowDropDown(true);
                return;
            }
            PageHooks::Get().LogEvent("IN_param", name, CaptionText());
            const std::uint32_t generation = Generation();
            ChoiceHooks::Get().ComboItemSelected(this);
            if (!CControl::Live(static_cast<CControl*>(this), generation)) return;
            ShowDropDown(false);
            if (CTovikPage* owner = OwnPage())
                if (owner->FocusedControl() == this) owner->MoveFocus(VK_TAB, true);
            return;
        }
        case VK_LEFT:
        case VK_RIGHT:
            if (!DroppedDown()) ShowDropDown(true);
            return;
        case VK_UP:
        case VK_DOWN: {
            // Steps over disabled entries and stops at either end without wrapping. With nothing
            // chosen, Down goes to the first enabled entry and Up does nothing.
            const int step = vk == VK_UP ? -1 : 1;
            for (int i = current + step; i >= 0 && i < static_cast<int>(entries.size()); i += step) {
                if (entries[static_cast<std::size_t>(i)].disabled) continue;
                ChangeSelection(i, false);
                break;
            }
            return;
        }
        default:
            return;
    }
}

void CControlCombobox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::uint32_t fore = PaintFore(), back = PaintBack();
    QColor foreColour = colourOf(fore), backColour = colourOf(back);
    // The focused look uses the configured focus colours, or the palette's highlight colours when
    // these are unset.
    if (focusedLook) {
        const std::uint32_t focusFore = settingColour("InputFocusFgColor");
        const std::uint32_t focusBack = settingColour("InputFocusBgColor");
        foreColour =
            focusFore != kColourUnset ? colourOf(focusFore) : palette().color(QPalette::HighlightedText);
        backColour = focusBack != kColourUnset ? colourOf(focusBack) : palette().color(QPalette::Highlight);
    }
    // The whole widget is filled with the normal background, then the field to the left of the
    // arrow strip with the possibly focused one.
    painter.fillRect(rect(), colourOf(back));
    const QRect field = rect().adjusted(1, 1, -1 - kArrowWidth, -1);
    painter.fillRect(field, backColour);
    painter.setPen(QColor(0x8C, 0x96, 0xA0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (const Entry* entry = Selected()) {
        painter.setFont(record.font ? record.font->qfont() : font());
        painter.setPen(foreColour);
        textdraw::Draw(painter, field.adjusted(3, 0, 0, 0), entry->text,
                       textdraw::kLeft | textdraw::kVCenter | textdraw::kSingleLine | textdraw::kNoPrefix);
    }
    // The drop arrow.
    const int cx = QWidget::width() - 1 - kArrowWidth / 2, cy = QWidget::height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourOf(fore));
    painter.drawPolygon(
        QPolygon(QVector<QPoint>{QPoint(cx - 4, cy - 2), QPoint(cx + 4, cy - 2), QPoint(cx, cy + 3)}));
    if (focusedLook)
        focusframe::Draw(painter, rect(), colourOf(fore),
                         focusframe::Width(record.font ? record.font->qfont() : font()));
}

void CControlCombobox::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Only the left button acts. The box takes the page's focus before the list opens.
    if (event->button() != Qt::LeftButton) return;
    CTovikPage* owner = OwnPage();
    if (owner && owner->FocusedControl() != this) owner->SetFocusTo(this);
    // Flags 4 posts a request for the separate list to the main window instead of using the
    // drop-down.
    if (record.flags == 4) {
        if (SharedData* shared = SharedData::Instance()) PostShowComboList(shared->MainWindow(), this);
        return;
    }
    ShowDropDown(!DroppedDown());
}

void CControlCombobox::focusInEvent(QFocusEvent* event) {
    focusedLook = true;
    update();
    QWidget::focusInEvent(event);
    // The first focus after creation or reset only changes the look and is not reported to the
    // hooks.
    if (firstFocus_) {
        firstFocus_ = false;
        return;
    }
    ChoiceHooks::Get().ComboFocusChanged(this, true);
}

// Losing focus closes the drop-down and clears firstFocus_, so every later focus change is
// reported.
void CControlCombobox::focusOutEvent(QFocusEvent* event) {
    focusedLook = false;
    firstFocus_ = false;
    ShowDropDown(false);
    update();
    QWidget::focusOutEvent(event);
    ChoiceHooks::Get().ComboFocusChanged(this, false);
}
