#include "script/scriptbudget.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <js/Interrupt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace scriptbudget {
namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> g_terminate{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr auto kTick = std::chrono::milliseconds(20);

// The budget of one outermost entry (or of one made while its caller waits in a box).
struct Frame {
    std::uint64_t sequence = 0;
    long long startCpu = -1;  // nanoseconds of the window thread's processor time; taken by the
                              // watchdog at its first look, as the memory is
    long long excluded = 0;   // time spent paused
    long long pausedAt = 0;
    bool paused = false;
    long long startResident = -1;  // bytes; taken by the watchdog at its first look
    Limits limits;
    Cause cause = Cause::kNone;
    std::string file;
    unsigned line = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread watchdog;
    bool running = false;
    bool stopping = false;
    bool idle = false;
    JSContext* cx = nullptr;
    clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID;
    std::vector<Frame> frames;
    std::uint64_t sequence = 0;
};

State& state() {
    static State s;
    return s;
}

long long cpuNow(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Resident bytes of the process (0 when unknown).
long long residentBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    long long total = 0, resident = 0;
    if (std::sscanf(text, "%lld %lld", &total, &resident) != 2) return 0;
    return resident * static_cast<long long>(::sysconf(_SC_PAGESIZE));
}

void watch() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::uint64_t seen = 0;
    while (!s.stopping) {
        if (s.frames.empty()) {
            // Sleeps for good only after a tick without entries: many short calls in a row wake
            // it once, not once each.
            if (s.sequence == seen) {
                s.idle = true;
                s.wake.wait(lock);
                s.idle = false;
            } else {
                seen = s.sequence;
                s.wake.wait_for(lock, kTick);
            }
            continue;
        }
        seen = s.sequence;
        Frame& f = s.frames.back();
        if (g_terminate.load()) {
            if (f.cause == Cause::kNone) f.cause = Cause::kTermination;
        } else if (!f.paused && f.cause == Cause::kNone) {
            const long long resident = residentBytes();
            const long long cpu = cpuNow(s.cpuClock);
            if (f.startResident < 0) f.startResident = resident;
            if (f.startCpu < 0) f.startCpu = cpu - f.excluded;
            const long long used = cpu - f.startCpu - f.excluded;
            if (used > static_cast<long long>(f.limits.seconds) * 1000000000LL)
                f.cause = Cause::kTime;
            else if (resident - f.startResident > static_cast<long long>(f.limits.megabytes) << 20)
                f.cause = Cause::kMemory;
        }
        // Asked again on every tick: a nested call that ended first leaves its caller running.
        if (f.cause != Cause::kNone && !f.paused) JS_RequestInterruptCallback(s.cx);
        s.wake.wait_for(lock, kTick);
    }
}

// Window thread: false ends the running script (no exception, nothing to catch).
bool onInterrupt(JSContext* cx) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool ending = g_terminate.load();
    if (s.frames.empty()) return !ending;
    Frame& f = s.frames.back();
    if (ending && f.cause == Cause::kNone) f.cause = Cause::kTermination;
    if (f.cause == Cause::kNone || f.paused) return true;
    if (f.file.empty()) {
        JS::AutoFilename name;
        unsigned line = 0;
        if (JS::DescribeScriptedCaller(cx, &name, &line) && name.get()) {
            f.file = name.get();
            f.line = line;
        }
    }
    return false;
}

void applyHeapLimit(JSContext* cx, int megabytes) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) << 20;
    JS_SetGCParameter(cx, JSGC_MAX_BYTES,
                      static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFF00000u)));
}

}  // namespace

void Start(JSContext* cx, const Limits& limits) {
    State& s = state();
    Stop();
    s.cx = cx;
    if (pthread_getcpuclockid(pthread_self(), &s.cpuClock) != 0) s.cpuClock = CLOCK_THREAD_CPUTIME_ID;
    applyHeapLimit(cx, limits.megabytes);
    JS_AddInterruptCallback(cx, onInterrupt);
    s.stopping = false;
    s.frames.clear();
    s.watchdog = std::thread(watch);
    s.running = true;
}

void Stop() {
    State& s = state();
    if (!s.running) return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    s.watchdog.join();
    s.running = false;
    s.cx = nullptr;
    s.frames.clear();
}

Entry::Entry(const Limits& limits) {
    State& s = state();
    if (g_terminate.load()) {
        refused_ = true;
        return;
    }
    if (!s.running) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.frames.empty() && !s.frames.back().paused) {
        // A call made by the running script: its budget, which must not be spent already.
        refused_ = s.frames.back().cause != Cause::kNone;
        return;
    }
    Frame f;
    f.sequence = ++s.sequence;
    f.limits = limits;
    if (s.frames.empty() || s.frames.back().limits.megabytes != limits.megabytes)
        applyHeapLimit(s.cx, limits.megabytes);
    s.frames.push_back(std::move(f));
    owner_ = true;
    if (s.idle) s.wake.notify_one();
}

Entry::~Entry() {
    if (!owner_) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.frames.empty()) s.frames.pop_back();
}

Cause Entry::Ended(std::string* file, unsigned* line) const {
    if (!owner_) return Cause::kNone;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.frames.empty()) return Cause::kNone;
    const Frame& f = s.frames.back();
    if (file) *file = f.file;
    if (line) *line = f.line;
    return f.cause;
}

Pause::Pause() {
    State& s = state();
    if (!s.running) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.frames.empty() || s.frames.back().paused) return;
    Frame& f = s.frames.back();
    f.paused = true;
    f.pausedAt = cpuNow(s.cpuClock);
    active_ = true;
}

Pause::~Pause() {
    if (!active_) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Entries made while the box was open are gone by now: the paused frame is on top.
    if (s.frames.empty() || !s.frames.back().paused) return;
    Frame& f = s.frames.back();
    f.excluded += cpuNow(s.cpuClock) - f.pausedAt;
    f.paused = false;
}

void NoteTermination() {
    g_terminate.store(true);
}

bool TerminationNoted() {
    return g_terminate.load();
}

void ClearTermination() {
    g_terminate.store(false);
}

std::string CauseText(Cause cause, const Limits& limits) {
    switch (cause) {
        case Cause::kTime:
            return "script stopped: it ran longer than " + std::to_string(limits.seconds) +
                   " seconds (ScriptTimeLimit)";
        case Cause::kMemory:
            return "script stopped: it used more than " + std::to_string(limits.megabytes) +
                   " MB of memory (ScriptHeapLimit)";
        case Cause::kTermination:
            return "script stopped: the program is ending";
        default:
            return {};
    }
}

}  // namespace scriptbudget
