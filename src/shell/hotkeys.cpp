/*
 * Keeps a short history of pressed key codes and turns configured hot-key texts into HotKey
 * records: chords matched against held keys, or sequences matched against the history. KeyHistory
 * writes into the upper half of a sixteen-slot array and folds the newest eight down when it
 * fills, so at least eight codes can always be compared. One parser serves chords and sequences
 * alike: it checks the action number, collects up to three key characters and cuts the text.
 * HotKeyModule keeps the chords, and Match tests them in list order.
 */
#include "shell/hotkeys.h"

#include <algorithm>
#include <cctype>

#include "page/texthelpers.h"

namespace shell {

// Once index 15 is written, next_ reaches 16 and indices 8..15 are copied down to 0..7, so the
// next write lands at 8 with the eight newest codes just below it; between calls next_ stays
// within 8..15.
void KeyHistory::Add(std::uint32_t code) {
    codes_[next_++] = code;
    if (next_ > 15) {
        std::copy(codes_.begin() + 8, codes_.end(), codes_.begin());
        next_ = 8;
    }
}

// Slots 0..7 start at zero and next_ is at least 8, so sequences of up to eight codes can be
// checked even before eight keys were added, against those zeros.
bool KeyHistory::EndsWith(const std::uint32_t* sequence, std::size_t length) const {
    if (length == 0 || length > next_) return false;
    return std::equal(sequence, sequence + length, codes_.begin() + static_cast<long>(next_ - length));
}

// Because next_ never falls below 8, a request for up to eight codes always gets that many,
// zero-filled at first; count is only clamped when it exceeds next_.
std::vector<std::uint32_t> KeyHistory::Newest(std::size_t count) const {
    count = std::min(count, next_);
    return std::vector<std::uint32_t>(codes_.begin() + static_cast<long>(next_ - count),
                                      codes_.begin() + static_cast<long>(next_));
}

void KeyHistory::Clear() {
    codes_.fill(0);
    next_ = 8;
}

namespace {

// "action:keys:text". `sequence`: the keys follow a "#", keep their order and may repeat.
bool parseDefinition(const std::string& definition, bool sequence, HotKey* hotKey) {
    if (definition.empty() || definition == "#invalid") return false;
    const size_t first = definition.find(':');
    if (first == std::string::npos) return false;
    const size_t second = definition.find(':', first + 1);
    const std::string action = definition.substr(0, first);
    // At most four digits keeps std::stoi from throwing or overflowing; a sign or a space before
    // the number is refused.
    if (action.empty() || !std::all_of(action.begin(), action.end(), ::isdigit) || action.size() > 4)
        return false;
    HotKey result;
    result.action = std::stoi(action);
    // Only these four action numbers are accepted; any other number makes the whole definition
    // invalid.
    if (result.action != 1 && result.action != 2 && result.action != 97 && result.action != 100) return false;
    size_t keysStart = first + 1;
    if (sequence) {
        if (keysStart >= definition.size() || definition[keysStart] != '#') return false;
        ++keysStart;
    }
    // Without a second colon the keys run to the end of the definition and the text stays empty.
    const std::string keys =
        definition.substr(keysStart, second == std::string::npos ? std::string::npos : second - keysStart);
    // Example: "1:#ABA:page" read as a sequence gives keys "ABA", while "1:ABA:page" read as a
    // chord gives "AB".
    for (char c : keys) {
        if (c == ' ') continue;
        if (!std::isprint(static_cast<unsigned char>(c))) continue;
        if (!sequence && result.keys.find(c) != std::string::npos) continue;
        // Checked after the skips, so a fourth key ends the list, while spaces, unprintable
        // characters and, for chords, repeated characters never count toward the three.
        if (result.keys.size() == 3) break;
        result.keys.push_back(c);
    }
    if (result.keys.empty()) return false;
    if (second != std::string::npos) {
        // Leading spaces and control bytes of the text are dropped before it is copied.
        size_t start = second + 1;
        while (start < definition.size() && static_cast<unsigned char>(definition[start]) <= ' ') ++start;
        result.text = tovik::CopyText(std::string_view(definition).substr(start), -1, 4097);
    }
    *hotKey = std::move(result);
    return true;
}

}  // namespace

bool ParseHotKey(const std::string& definition, HotKey* hotKey) {
    return parseDefinition(definition, false, hotKey);
}

bool IsHotKeySequence(const std::string& definition) {
    const size_t first = definition.find(':');
    return first != std::string::npos && first + 1 < definition.size() && definition[first + 1] == '#';
}

bool ParseHotKeySequence(const std::string& definition, HotKey* hotKey) {
    return parseDefinition(definition, true, hotKey);
}

void HotKeyModule::Load(const std::vector<std::string>& definitions) {
    hotKeys_.clear();
    for (const std::string& definition : definitions) {
        HotKey hotKey;
        // Sequence definitions are skipped here; the router reads a sequence from Hot_Key on each
        // key down.
        if (IsHotKeySequence(definition) || !ParseHotKey(definition, &hotKey)) continue;
        // A chord is a set of keys: "AB" and "BA" are the same list.
        auto sorted = [](std::string keys) {
            std::sort(keys.begin(), keys.end());
            return keys;
        };
        auto same = std::find_if(hotKeys_.begin(), hotKeys_.end(),
                                 [&](const HotKey& h) { return sorted(h.keys) == sorted(hotKey.keys); });
        // A replacement keeps the earlier entry's position and still happens when the list is
        // full; a new chord beyond kMaxDefinitions is dropped.
        if (same != hotKeys_.end())
            *same = std::move(hotKey);
        else if (hotKeys_.size() < kMaxDefinitions)
            hotKeys_.push_back(std::move(hotKey));
    }
}

const HotKey* HotKeyModule::Match(const std::function<bool(std::uint32_t)>& isDown) const {
    if (disabled_) return nullptr;
    auto held = [&](char shortcut) {
        for (std::uint32_t vk = 1; vk < 256; ++vk)
            if (tovik::TranslateKey(vk) == static_cast<unsigned char>(shortcut) && isDown(vk)) return true;
        return false;
    };
    // Definitions are tested in load order, so when two chords are held the earlier one wins: "AB"
    // loaded before "ABC" fires while A, B and C are down.
    for (const HotKey& hotKey : hotKeys_)
        if (std::all_of(hotKey.keys.begin(), hotKey.keys.end(), held)) return &hotKey;
    return nullptr;
}

}  // namespace shell
