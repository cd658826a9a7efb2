#pragma once
// Key sequences and hot keys of the main window: the history of recent key codes that the exit
// and device sequences are matched against, and the configured hot-key chords.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shell {

// Sixteen codes with a write index that starts at 8; past 15 the newest 8 move to the front.
class KeyHistory {
  public:
    void Add(std::uint32_t code);
    // True when the newest codes equal `sequence` (empty never matches).
    bool EndsWith(const std::uint32_t* sequence, std::size_t length) const;
    // The newest `count` codes, oldest first; fewer when the ring holds fewer since the last fold.
    std::vector<std::uint32_t> Newest(std::size_t count) const;
    void Clear();

  private:
    std::array<std::uint32_t, 16> codes_{};
    std::size_t next_ = 8;
};

struct HotKey {
    int action = 0;    // 1 load page, 2 sub-request, 97 settings menu, 100 About
    std::string keys;  // up to 3 distinct printable shortcut characters
    std::string text;  // the action's argument, at most 4096 bytes
};

// Reads "action:keys:text"; false for an empty or invalid definition ("#invalid" counts as empty).
bool ParseHotKey(const std::string& definition, HotKey* hotKey);

// A "#" right after the first colon makes the definition a key sequence typed one key after the
// other ("1:#AB:page") instead of a chord.
bool IsHotKeySequence(const std::string& definition);
// Reads a sequence definition: up to 3 keys after the "#", in order, repeats allowed.
bool ParseHotKeySequence(const std::string& definition, HotKey* hotKey);

class HotKeyModule {
  public:
    static constexpr std::size_t kMaxDefinitions = 4;

    // The four configured texts (Hot_Key, Hot_Key_1..3); a later one with the same keys replaces
    // an earlier one. Sequence definitions are no chords and are left out.
    void Load(const std::vector<std::string>& definitions);
    const std::vector<HotKey>& Definitions() const { return hotKeys_; }
    void SetDisabled(bool disabled) { disabled_ = disabled; }

    // The first definition all of whose keys are down, or null. `isDown` tells whether a virtual
    // key is held; a shortcut character stands for every key code that translates to it.
    const HotKey* Match(const std::function<bool(std::uint32_t virtualKey)>& isDown) const;

  private:
    std::vector<HotKey> hotKeys_;
    bool disabled_ = false;
};

}  // namespace shell
