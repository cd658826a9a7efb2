/*
 * Plays device hint signals through Hard_HintAction one at a time on a worker thread, in the order
 * they were queued. Play queues a signal and starts the worker when none is running; it refuses
 * the signal once kMaxWaiting are waiting. Stop empties the queue, wakes the worker and joins it,
 * then clears the stop flag so a later Play can start a new worker. WaitIdle waits until the queue
 * is empty and nothing is playing.
 */
#include "controls/hintplayer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "page/control.h"

namespace hintplayer {
namespace {

class Player {
  public:
    ~Player() { Stop(); }

    bool Play(const Signal& signal) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.size() >= kMaxWaiting) return false;
        waiting_.push_back(signal);
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { Run(); });
        }
        changed_.notify_all();
        return true;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.clear();
            stopping_ = true;
            changed_.notify_all();
        }
        // A Stop called on the worker itself only sets the flag, since a thread cannot join
        // itself.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        changed_.notify_all();
    }

    bool WaitIdle(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return waiting_.empty() && !playing_; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            const Signal signal = waiting_.front();
            waiting_.pop_front();
            playing_ = true;
            // The lock is dropped while the device plays, so Play, Stop and WaitIdle do not wait
            // for the signal to finish.
            lock.unlock();
            if (CPerix* device = ControlPerix()) {
                std::uint32_t result = 0;
                device->Hard_HintAction(signal.flags, signal.onTime, signal.offTime, signal.repeatCount,
                                        signal.soundPath.c_str(), &result);
            }
            lock.lock();
            playing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Signal> waiting_;
    bool playing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Player& player() {
    static Player instance;
    return instance;
}

}  // namespace

bool Play(const Signal& signal) {
    return player().Play(signal);
}

void Stop() {
    player().Stop();
}

bool WaitIdle(int ms) {
    return player().WaitIdle(ms);
}

}  // namespace hintplayer
