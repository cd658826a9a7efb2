#pragma once
// A worker thread that sleeps between runs: each Resume runs the body once more, then the
// thread parks again. It stands in for a thread that suspends itself after each run.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class ParkedWorker {
  public:
    // The body receives a predicate that turns true once Stop was called, so long waits can end early.
    using Body = std::function<void(const std::function<bool()>& stopRequested)>;

    explicit ParkedWorker(Body body);
    ~ParkedWorker();  // stops and joins
    ParkedWorker(const ParkedWorker&) = delete;
    ParkedWorker& operator=(const ParkedWorker&) = delete;

    // Starts the thread on first use. A Resume while the body runs queues one more run.
    void Resume();
    // Ends the thread after the current run (if any); later Resumes do nothing.
    void Stop();
    bool Running() const;   // true while the body runs
    unsigned Runs() const;  // completed runs

  private:
    void Loop();

    Body body_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    bool pending_ = false;
    bool stop_ = false;
    bool running_ = false;
    unsigned runs_ = 0;
};

}  // namespace platform
