/*
 * Holds a data set: its text is split at the separator into items, which are published in the page
 * engine's value map under the set's name. Attach splits and registers. AddItem only extends the
 * text, so the items change on the next Attach.
 */
#include "controls/controldataset.h"

#include "page/texthelpers.h"
#include "page/tovikpage.h"

CControlDataset::CControlDataset() : CControl(kKindDataSet, nullptr) {}

void CControlDataset::Reset() {
    CControl::Reset();
    itemCount = 0;
    items.clear();
    setName.clear();
    separator.clear();
    text.clear();
}

std::vector<std::string> CControlDataset::SplitText(const std::string& text, const std::string& separator) {
    // A one-character separator is handed to the shared split helper. Longer separators are cut
    // here. For example "a;;b;;" with ";;" gives "a", "b" and a final empty piece. An empty
    // separator gives the whole text as one item, and an empty text gives none.
    if (separator.size() == 1) return tovik::Split(text, separator[0], kMaxItems);
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    if (separator.empty()) return {text};
    std::size_t from = 0;
    while (parts.size() < static_cast<std::size_t>(kMaxItems)) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return parts;
}

void CControlDataset::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    items = SplitText(text, separator);
    itemCount = static_cast<int>(items.size());
    Register();
}

void CControlDataset::AddItem(const std::string& value) {
    // The first item is appended with no separator in front. Later items get the separator, or ","
    // when none is set, and an empty separator then becomes ",". For example, adding "a" then "b"
    // to an empty set gives "a,b" with separator ",".
    if (!text.empty() || itemCount > 0) text += separator.empty() ? std::string(",") : separator;
    if (separator.empty()) separator = ",";
    text += value;
    ++itemCount;
}

void CControlDataset::Register() const {
    // A set with no name publishes nothing. Otherwise the items replace whatever the map entry
    // held.
    if (setName.empty()) return;
    if (std::vector<std::string>* entry = CTovikPage::ValueMapEntry(setName, true)) *entry = items;
}
