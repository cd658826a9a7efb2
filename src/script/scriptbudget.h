#pragma once
// The budget of every entry into the engine: processor time of the window thread and growth of
// the process's memory, watched by a thread of its own that interrupts a script over either. A
// termination request (SIGTERM) ends any running script and refuses new ones. Inside the script
// host only; window thread unless said otherwise.

#include <jsapi.h>

#include <cstddef>
#include <string>

namespace scriptbudget {

enum class Cause { kNone, kTime, kMemory, kTermination };

struct Limits {
    int seconds = 5;      // processor time of one entry
    int megabytes = 256;  // growth of the process while it runs; also the engine's heap maximum
};

// Starts the watchdog for `cx` on the calling (window) thread; Stop ends and joins it.
void Start(JSContext* cx, const Limits& limits);
void Stop();

// One entry into the engine. An entry made while none runs (or while the running one waits in
// a box) starts a budget of its own; nested entries share their caller's.
class Entry {
  public:
    explicit Entry(const Limits& limits);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    // True when the script must not run: the program is ending, or the budget it would share
    // is already spent.
    bool Refused() const { return refused_; }
    // After the call: what ended the budget this entry started (kNone for a nested entry or
    // when nothing did), and where the script stood then.
    Cause Ended(std::string* file, unsigned* line) const;

  private:
    bool refused_ = false;
    bool owner_ = false;
};

// While a box waits for the operator inside a script, its time does not count.
class Pause {
  public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

  private:
    bool active_ = false;
};

// Async-signal-safe: the program was asked to end.
void NoteTermination();
bool TerminationNoted();
// Forgets a noted termination (a new engine after a test's).
void ClearTermination();

// The message of the error box for a budget that ran out.
std::string CauseText(Cause cause, const Limits& limits);

}  // namespace scriptbudget
