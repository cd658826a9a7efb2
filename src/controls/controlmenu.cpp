/*
 * Turns a menu record into page buttons. On the first attach to a CTovikPage, Attach acquires one
 * button per entry (at most kMaxEntries) from the factory, lays it out from the menu's fields and
 * the entry's position, and adds it to the page. HotKeyOf, CaptionOf and ButtonWidth derive each
 * button's key, caption and shared width from `numbering` and the entries. ApplyEntry copies the
 * parts a script may change, so RefreshEntry can reapply them to the button the entry remembers.
 * Reset clears everything, including the built flag, so the next attach builds afresh.
 */
#include "controls/controlmenu.h"

#include <algorithm>

#include "controls/controlbutton.h"
#include "page/controlfactory.h"
#include "page/tovikpage.h"

namespace {

// Cells a caption takes: a wide (East Asian) character two, any other one.
int cellsOf(const QString& caption) {
    int cells = 0;
    for (const QChar c : caption) {
        if (c.isLowSurrogate()) continue;
        const ushort u = c.unicode();
        // The low half of a surrogate pair is skipped, so a pair counts two cells once; "1.ABC"
        // gives 5 cells, and three characters from the listed ranges give 6.
        const bool wide = c.isHighSurrogate() || (u >= 0x1100 && u <= 0x115F) ||
                          (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
                          (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
        cells += wide ? 2 : 1;
    }
    return cells;
}

}  // namespace

CControlMenu::CControlMenu() : CControl(kKindMenu, nullptr) {}

void CControlMenu::Reset() {
    CControl::Reset();
    for (Entry& entry : entries) entry = Entry();
    entryCount = 0;
    flags = fontSize = col = 0;
    backColor = foreColor = kColourUnset;
    menuRow = menuWidth = extraWidth = numbering = 0;
    built_ = false;
}

std::string CControlMenu::HotKeyOf(int index) const {
    const Entry& entry = entries[static_cast<std::size_t>(index)];
    // An entry's own hot key wins over any numbering.
    if (!entry.hotKey.empty()) return entry.hotKey;
    const int number = index + 1;
    // Past nine entries numbering 2 has no key: index 9 (number 10) returns an empty string.
    if (numbering == 2) return number <= 9 ? std::to_string(number) : std::string();
    if (numbering == 3) return (number <= 9 ? "@0" : "@") + std::to_string(number);
    return {};
}

QString CControlMenu::CaptionOf(int index) const {
    const QString& text = entries[static_cast<std::size_t>(index)].text;
    // Index 2 with text "Save" gives "3.Save"; the cut to the button's caption limit happens here,
    // so ButtonWidth measures only what is shown.
    const QString caption = numbering == 1 ? text : QStringLiteral("%1.%2").arg(index + 1).arg(text);
    return caption.left(static_cast<int>(CControlButton::kCaptionChars));
}

std::uint16_t CControlMenu::ButtonWidth() const {
    const int count = std::min(entryCount, kMaxEntries);
    // Automatic width is 2 cells up to nine entries and 3 from ten on, plus extraWidth; 12 entries
    // with extraWidth 4 give 7.
    int cells = menuWidth ? menuWidth : (count > 9 ? 3 : 2) + extraWidth;
    // A button never cuts its caption short: the record's width counts the text without its
    // number, and a wide character as one cell.
    for (int i = 0; i < count; ++i) cells = std::max(cells, cellsOf(CaptionOf(i)));
    // The result is capped at 255 cells.
    return static_cast<std::uint16_t>(std::min(cells, 255));
}

void CControlMenu::ApplyEntry(int index, CControlButton* button) const {
    const Entry& entry = entries[static_cast<std::size_t>(index)];
    button->url = entry.url.substr(0, CControlButton::kUrlBytes);
    button->caption = CaptionOf(index);
    button->record.disabled = entry.disabled;
    button->record.hidden = entry.hidden;
}

void CControlMenu::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    auto* target = dynamic_cast<CTovikPage*>(owner);
    // built_ makes later attaches do nothing, so buttons are not added twice; an owner that is not
    // a CTovikPage gets no buttons and leaves built_ unset.
    if (!target || built_) return;
    built_ = true;
    const int count = std::min(entryCount, kMaxEntries);
    const std::uint16_t width = ButtonWidth();
    // In half-row mode an entry without its own row steps two rows, so index 2 lands at menuRow +
    // 4.
    const int rowStep = HalfRowMode() ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto* button = dynamic_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
        if (!button) break;  // no button to be had: the entries so far stay
        Entry& entry = entries[static_cast<std::size_t>(i)];
        ControlProps& r = button->record;
        r.flags = flags;
        r.fontSize = fontSize;
        // Column 0 means column 1; row 0 means a row taken from the entry's index. The row is
        // clamped to 255 because it is stored in a byte.
        r.col = entry.col ? entry.col : 1;
        r.row = static_cast<std::uint8_t>(std::min(menuRow + (entry.row ? entry.row : i * rowStep), 255));
        r.backColor = backColor;
        r.foreColor = foreColor;
        r.heightRows = 1;
        r.widthCells = width;
        r.xOffset = r.yOffset = 0;
        button->targetName = HotKeyOf(i).substr(0, CControlButton::kTargetBytes);
        button->buttonType = 2;
        button->typeParam = 0;
        button->pageStyle = i + 1;
        button->actionText.clear();
        button->ownerMenu = this;
        ApplyEntry(i, button);
        // The entry keeps its button so that RefreshEntry can find it later.
        entry.button = button;
        target->AddControl(button);
    }
}

void CControlMenu::RefreshEntry(int index) {
    // Indexes outside the built entries are ignored.
    if (index < 0 || index >= std::min(entryCount, kMaxEntries)) return;
    auto* button = dynamic_cast<CControlButton*>(entries[static_cast<std::size_t>(index)].button);
    if (!button) return;
    ApplyEntry(index, button);
    auto* owner = dynamic_cast<CTovikPage*>(page);
    // Redraws only when the button is still on this menu's page and that page is being shown.
    if (owner && owner->Shown() && button->page == owner) button->RefreshButton();
}
