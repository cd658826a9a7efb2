#pragma once
// Plays the device library's signals (beeps, sound files, light, vibration) on a thread of its
// own, one after the other in the order they were asked for: a signal may last seconds, and the
// window must never wait for it.

#include <cstdint>
#include <string>

namespace hintplayer {

struct Signal {
    std::uint8_t flags = 0;
    std::uint8_t onTime = 0;  // tenths of a second
    std::uint8_t offTime = 0;
    std::uint8_t repeatCount = 0;
    std::string soundPath;  // empty: no sound file
};

// Most signals waiting at once; a signal asked for beyond them is dropped.
constexpr std::size_t kMaxWaiting = 32;

// Queues a signal for the device object of the shared data (any thread). False when it was
// dropped (too many waiting).
bool Play(const Signal& signal);
// Drops the signals still waiting and waits for the one playing (before the device object goes).
// A later Play starts the player again.
void Stop();
// Waits until nothing is waiting or playing; false when `ms` passed first (tests).
bool WaitIdle(int ms);

}  // namespace hintplayer
