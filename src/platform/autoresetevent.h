#pragma once
// An event that releases one waiter per Set and then resets itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class AutoResetEvent {
  public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
    // How long a wait watches the event before it sleeps: a hand-off that comes within it costs no
    // wake-up of the waiting thread.
    static constexpr std::chrono::microseconds kSpin{50};

    explicit AutoResetEvent(bool initiallySet = false) : signalled_(initiallySet) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was set within `timeoutMs` (kInfinite waits for ever); the event is
    // reset again by the wait that takes it.
    bool Wait(std::uint32_t timeoutMs = kInfinite);

  private:
    bool TakeLocked();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> signalled_;  // changed only under mutex_; read without it while spinning
    int sleepers_ = 0;             // under mutex_
};

// Monotonic milliseconds, wrapping like the terminal's tick counter.
std::uint32_t TickCount();

}  // namespace platform
