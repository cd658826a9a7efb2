/*
 * Keeps one repeating QTimer per numeric id, created by the first SetTimer for that id and owned
 * by the TimerSet. Each timeout is reported to the single callback with its id.
 */
#include "platform/timers.h"

namespace platform {

TimerSet::TimerSet(Callback callback, QObject* parent) : QObject(parent), callback_(std::move(callback)) {}

void TimerSet::SetTimer(unsigned id, int intervalMs) {
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { callback_(id); });
    }
    // A second SetTimer for a running id restarts it with the new interval; negative intervals
    // become 0.
    timer->start(intervalMs < 0 ? 0 : intervalMs);
}

bool TimerSet::KillTimer(unsigned id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    bool wasActive = it->second->isActive();
    it->second->stop();
    // Deleted later: KillTimer is often called from inside the timer's own callback.
    it->second->deleteLater();
    // Erased now, so a later SetTimer with this id builds a fresh timer.
    timers_.erase(it);
    return wasActive;
}

bool TimerSet::IsActive(unsigned id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

void TimerSet::KillAll() {
    while (!timers_.empty()) KillTimer(timers_.begin()->first);
}

}  // namespace platform
