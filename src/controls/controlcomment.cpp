/*
 * Binds a comment text to the input named by `inputName` and shows, for a value that input
 * completes, the text at the same position as the matching key. Attach clears the old binding and
 * calls Bind for every other page control with that name; each successful Bind also adds the
 * comment to that input's `comments`. The input's completion later calls ShowTextFor. `keys`
 * points into the page's value lists, so a binding holds only while those lists stay as they are.
 */
#include "controls/controlcomment.h"

#include "controls/controlinput.h"

CControlComment::CControlComment(QWidget* parent) : CControlText(parent, kKindComment) {}

void CControlComment::Reset() {
    CControlText::Reset();
    entryCount = 0;
    keys.clear();
    textList = nullptr;
    keyListName.clear();
    textListName.clear();
    inputName.clear();
}

void CControlComment::Attach(ControlPage* owner) {
    page = owner;
    // Colours go back to unset and the shown text is cleared before binding, so a comment that
    // binds to nothing shows nothing of an earlier page.
    record.foreColor = kColourUnset;
    record.backColor = kColourUnset;
    displayText.clear();
    entryCount = 0;
    keys.clear();
    textList = nullptr;
    if (!owner) return;
    for (CControl* control : owner->Controls()) {
        // Every control with the input's name is tried, so two controls with that name bind the
        // comment twice; the second Bind replaces the first one's keys.
        if (!control || control == this || control->name != inputName) continue;
        if (Bind(control)) {
            if (auto* input = dynamic_cast<CControlInput*>(control)) input->comments.push_back(this);
        }
    }
}

bool CControlComment::Bind(CControl*) {
    // The keys come from the named key list when one is given, else from the page's comparison
    // keys for the input. Either way the text list must have exactly as many items as there are
    // keys. For example, 3 keys and 3 texts bind with `entryCount` 3. 600 keys are cut to 500, and
    // the text list must then hold exactly 500 items.
    if (textListName.empty() || inputName.empty()) return false;
    std::vector<const char*> found;
    const ValueList* texts = page->FindValueList(textListName);
    if (!keyListName.empty()) {
        const ValueList* keyList = page->FindValueList(keyListName);
        if (!keyList || !texts) return false;
        for (const std::string& item : keyList->items) found.push_back(item.c_str());
    } else {
        if (!page->CompareKeys(inputName, &found) || !texts || found.empty()) return false;
    }
    if (found.size() > static_cast<std::size_t>(kMaxEntries)) found.resize(kMaxEntries);
    if (texts->items.size() != found.size()) return false;
    keys = std::move(found);
    entryCount = static_cast<int>(keys.size());
    textList = texts;
    return true;
}

// Index 0 is the first text. It pairs with `keys[0]`.
const char* CControlComment::TextAt(int index) const {
    if (!textList || index < 0 || index >= entryCount) return nullptr;
    return textList->items[static_cast<std::size_t>(index)].c_str();
}

// The scan is linear and exact, so the first of two equal keys always wins.
bool CControlComment::ShowTextFor(const std::string& value) {
    for (int i = 0; i < entryCount; ++i) {
        if (value == keys[static_cast<std::size_t>(i)]) {
            SetText(TextAt(i), -1);
            Refresh();
            return true;
        }
    }
    return false;
}
