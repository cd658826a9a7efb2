// List definitions of combo boxes and option definitions of list check boxes, from pages and
// scripts: parsing ends without a crash, labels keep their size and every entry stays within the
// item limits; the write-back texts of what was read end too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/choicelists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the combo box's kind and its page height.
    const bool picker = data[0] & 1;
    const bool numeric = data[0] & 2;
    const int pageRows = data[0] >> 2;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const choicelists::ListDefinition list =
        choicelists::ParseListDefinition(text, picker, pageRows, numeric);
    if (list.labelDigits < 0 || list.labelDigits > 2) std::abort();
    std::vector<const ItemRecord*> items;
    for (const choicelists::ListEntry& entry : list.entries) {
        if (entry.label.size() > 2 || entry.item.key.size() > ItemRecord::kShortBytes ||
            entry.item.id.size() > ItemRecord::kShortBytes ||
            entry.item.svalue.size() > ItemRecord::kTextBytes)
            std::abort();
        items.push_back(&entry.item);
    }
    for (int n : list.disabled)
        if (n < 1 || n > choicelists::kMaxDisabledNumber) std::abort();

    const choicelists::OptionDefinition options = choicelists::ParseOptionDefinition(text);
    if (static_cast<int>(options.options.size()) > choicelists::kMaxOptions) std::abort();
    for (const ItemRecord& option : options.options) items.push_back(&option);

    // The definition itself as a text's value: "{name...}" references of every form.
    std::string shown;
    choicelists::WriteBackText(items, "n", text.substr(0, 100), &shown);
    choicelists::WriteBackText(items, "n", "{n.key:" + std::to_string(size % 7) + "}", &shown);
    return 0;
}
