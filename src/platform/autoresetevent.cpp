/*
 * Implements the self-resetting event: Set raises a flag under the mutex and wakes one sleeping
 * waiter. Wait tries to take the flag under the mutex, first at once, then by watching it without
 * the lock for up to kSpin, then by sleeping on the condition variable until the flag is taken or
 * the deadline passes. TickCount is a wrapping millisecond clock.
 */
#include "platform/autoresetevent.h"

#include <algorithm>
#include <thread>

namespace platform {
namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

// Everything a setter does happens under the mutex, so a waiter may destroy the event as soon as
// its wait returns (a taker always goes through the mutex too).
void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_.store(true, std::memory_order_relaxed);
    // Only registered sleepers need a notify; spinners see the flag through the atomic load. A
    // sleeper registers and tests under the same mutex, so no Set is missed between the two.
    if (sleepers_ > 0) cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_.store(false, std::memory_order_relaxed);
}

// The caller holds mutex_.
bool AutoResetEvent::TakeLocked() {
    if (!signalled_.load(std::memory_order_relaxed)) return false;
    signalled_.store(false, std::memory_order_relaxed);
    return true;
}

bool AutoResetEvent::Wait(std::uint32_t timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (TakeLocked()) return true;
    }
    // A zero timeout only polls.
    if (timeoutMs == 0) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    const auto spin = std::min<Clock::duration>(kSpin, std::chrono::milliseconds(timeoutMs));
    for (unsigned i = 1;; ++i) {
        if (signalled_.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (TakeLocked()) return true;
        }
        // The clock is read only every 64 rounds, to keep steady_clock calls rare.
        if (i % 64 == 0 && Clock::now() - started >= spin) break;
        cpuRelax();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleepers_;
    bool taken;
    if (timeoutMs == kInfinite) {
        cv_.wait(lock, [this] { return TakeLocked(); });
        taken = true;
    } else {
        // The deadline counts from the start of Wait, so spinning uses up part of the timeout.
        taken = cv_.wait_until(lock, started + std::chrono::milliseconds(timeoutMs),
                               [this] { return TakeLocked(); });
    }
    --sleepers_;
    return taken;
}

std::uint32_t TickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Wraps after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace platform
