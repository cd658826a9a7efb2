/*
 * Delivers numbered messages to a QObject on that object's thread through custom Qt events.
 * AttachMessageHandler puts a MessageFilter on the target. PostMessage queues a MessageEvent.
 * SendMessage from another thread queues an event that carries a shared SendWait and sleeps on it
 * until the filter answers, the event dies unhandled, or CancelPendingSends releases it. The
 * shutdown flag is set under the mutex that guards the set of waits, so sends that start
 * afterwards fail; wakers end other kinds of wait at the same moment.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace platform {
namespace {

// One waiting send: the worker sleeps on it until the handler answers or the wait is cancelled.
struct SendWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool delivered = false;
    LRESULT result = 0;

    // Only the first call counts. After the filter has answered, the event's destructor calls
    // again with (false, 0) and changes nothing.
    void finish(bool wasDelivered, LRESULT value) {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished) return;
        finished = true;
        delivered = wasDelivered;
        result = value;
        done.notify_all();
    }
};

std::atomic<bool> g_shutdown{false};
std::mutex g_waitsMutex;
// Every send that is blocked right now, so CancelPendingSends can release it; each send erases its
// own entry once woken.
std::set<std::shared_ptr<SendWait>> g_waits;
std::mutex g_wakersMutex;  // held while wakers run, so a removed one is never called after
std::map<int, std::function<void()>> g_wakers;
int g_nextWaker = 1;

QEvent::Type messageEventType() {
    // Registered once, on first use, and shared by every MessageEvent and MessageFilter.
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
}

class MessageEvent : public QEvent {
  public:
    MessageEvent(std::uint32_t msg, WPARAM w, LPARAM l, std::shared_ptr<SendWait> wait)
        : QEvent(messageEventType()), msg_(msg), w_(w), l_(l), wait_(std::move(wait)) {}
    // An event that Qt discards unhandled (target deleted, loop gone) still releases its sender.
    ~MessageEvent() override {
        if (wait_) wait_->finish(false, 0);
    }
    void answer(bool delivered, LRESULT result) {
        if (wait_) wait_->finish(delivered, result);
    }
    std::uint32_t msg_;
    WPARAM w_;
    LPARAM l_;

  private:
    std::shared_ptr<SendWait> wait_;
};

// Installed as a child and event filter of the target; dies with it.
class MessageFilter : public QObject {
  public:
    MessageFilter(QObject* target, MessageHandler handler) : QObject(target), handler_(std::move(handler)) {
        setObjectName(QStringLiteral("platform::MessageFilter"));
        target->installEventFilter(this);
    }
    // Consumes only message events and answers the waiting sender before the event is destroyed;
    // any other event passes on to the target.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != messageEventType()) return false;
        auto* message = static_cast<MessageEvent*>(event);
        LRESULT result = handler_(message->msg_, message->w_, message->l_);
        message->answer(true, result);
        return true;
    }
    LRESULT call(std::uint32_t msg, WPARAM w, LPARAM l) { return handler_(msg, w, l); }

  private:
    MessageHandler handler_;
};

// Found by its fixed object name among direct children only.
MessageFilter* filterOf(QObject* target) {
    return target->findChild<MessageFilter*>(QStringLiteral("platform::MessageFilter"),
                                             Qt::FindDirectChildrenOnly);
}

}  // namespace

void AttachMessageHandler(QObject* target, MessageHandler handler) {
    if (!target) return;
    // Removes any earlier handler first, so a target carries at most one filter and filterOf finds
    // that one.
    DetachMessageHandler(target);
    new MessageFilter(target, std::move(handler));
}

void DetachMessageHandler(QObject* target) {
    if (!target) return;
    if (MessageFilter* filter = filterOf(target)) {
        target->removeEventFilter(filter);
        delete filter;
    }
}

bool PostMessage(QObject* target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (!target || g_shutdown.load()) return false;
    QCoreApplication::postEvent(target, new MessageEvent(msg, wParam, lParam, nullptr));
    return true;
}

LRESULT SendMessage(QObject* target, std::uint32_t msg, WPARAM wParam, LPARAM lParam, bool* delivered) {
    if (delivered) *delivered = false;
    if (!target || g_shutdown.load()) return 0;

    // On the target's own thread the handler runs at once, ahead of any queued posts. Posting and
    // waiting here would block the very loop that has to deliver the event.
    if (QThread::currentThread() == target->thread()) {
        MessageFilter* filter = filterOf(target);
        if (!filter) return 0;
        if (delivered) *delivered = true;
        return filter->call(msg, wParam, lParam);
    }

    // Owned jointly by the event and this thread, so it outlives whichever of the two finishes
    // last.
    auto wait = std::make_shared<SendWait>();
    {
        std::lock_guard<std::mutex> lock(g_waitsMutex);
        // Checked under the lock so that CancelPendingSends cannot miss this wait.
        if (g_shutdown.load()) return 0;
        g_waits.insert(wait);
    }
    QCoreApplication::postEvent(target, new MessageEvent(msg, wParam, lParam, wait));
    {
        std::unique_lock<std::mutex> lock(wait->mutex);
        // Ends when the filter answers, when the event is destroyed unhandled, or when
        // CancelPendingSends finishes the wait.
        wait->done.wait(lock, [&] { return wait->finished; });
    }
    {
        std::lock_guard<std::mutex> lock(g_waitsMutex);
        g_waits.erase(wait);
    }
    if (delivered) *delivered = wait->delivered;
    return wait->result;
}

void CancelPendingSends() {
    std::set<std::shared_ptr<SendWait>> waits;
    {
        std::lock_guard<std::mutex> lock(g_waitsMutex);
        g_shutdown.store(true);
        // Copied so that finish runs without g_waitsMutex, because a woken sender needs that mutex
        // to erase its wait.
        waits = g_waits;
    }
    for (const auto& wait : waits) wait->finish(false, 0);
    std::lock_guard<std::mutex> lock(g_wakersMutex);
    // Runs under g_wakersMutex, so a RemoveShutdownWaker on another thread blocks until every
    // waker has returned.
    for (const auto& [id, wake] : g_wakers) wake();
}

int AddShutdownWaker(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(g_wakersMutex);
    const int id = g_nextWaker++;
    g_wakers.emplace(id, std::move(wake));
    return id;
}

void RemoveShutdownWaker(int id) {
    std::lock_guard<std::mutex> lock(g_wakersMutex);
    g_wakers.erase(id);
}

void ResetMessageShutdown() {
    g_shutdown.store(false);
}

bool MessageShutdownStarted() {
    return g_shutdown.load();
}

}  // namespace platform
