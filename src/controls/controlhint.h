#pragma once
// Hint of a page: a signal pattern and a sound file for the device library. It plays when it is
// attached: at page start when no input names it, else when the input that names it completes an
// entry. The signal plays on the hint player's thread, never on the window's.

#include <cstdint>
#include <string>

#include "page/control.h"

class CTovikPage;

class CControlHint : public CControl {
  public:
    static constexpr std::size_t kSoundBytes = 100;

    CControlHint();

    void Reset() override;
    // Queues the signal with the hint player.
    void Attach(ControlPage* page) override;

    // The sound file as the device library gets it: empty for no name; otherwise the name inside
    // the cache folder ("a/b.wav" and "a\b.wav" name a sub-folder there); empty as well when the
    // name would lead out of it (an absolute path, "..").
    std::string SoundPath() const;

    // At page start: every hint of `page` that no input names as its completion or second hint
    // plays at once; the others wait for their input.
    static void StartPageHints(CTovikPage* page);

    std::uint8_t signalFlags = 0;
    std::uint8_t onTime = 0;  // tenths of a second
    std::uint8_t offTime = 0;
    std::uint8_t repeatCount = 0;
    std::string soundFile;
};
