/*
 * Runs a body again and again on one thread that sleeps on a condition variable between runs.
 * Resume sets a pending flag and wakes the thread. Loop clears the flag and runs the body with the
 * mutex released. Stop sets a stop flag that ends the loop and also turns the body's stopRequested
 * predicate true.
 */
#include "platform/parkedworker.h"

namespace platform {

ParkedWorker::ParkedWorker(Body body) : body_(std::move(body)) {}

ParkedWorker::~ParkedWorker() {
    Stop();
}

void ParkedWorker::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    pending_ = true;
    // The thread is created under the mutex, so Loop cannot look at pending_ until Resume has
    // returned. Several Resumes before Loop takes the flag collapse into one run.
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    cv_.notify_all();
}

void ParkedWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ParkedWorker::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

unsigned ParkedWorker::Runs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
}

void ParkedWorker::Loop() {
    const std::function<bool()> stopRequested = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    };
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return pending_ || stop_; });
        if (stop_) return;
        pending_ = false;
        running_ = true;
        // Released for the body, because stopRequested takes this same mutex.
        lock.unlock();
        body_(stopRequested);
        lock.lock();
        running_ = false;
        ++runs_;
        cv_.notify_all();
    }
}

}  // namespace platform
