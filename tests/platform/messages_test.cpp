#include "platform/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Runs the event loop of this (window) thread until `done` or a generous limit.
template <typename Pred>
bool pumpUntil(Pred done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMessageShutdown(); }
    void TearDown() override { ResetMessageShutdown(); }
};

}  // namespace

TEST_F(MessagesTest, PostedMessagesArriveInOrderOnTheTargetThread) {
    QObject target;
    std::vector<std::pair<std::uint32_t, LPARAM>> seen;
    AttachMessageHandler(&target, [&](std::uint32_t msg, WPARAM, LPARAM l) {
        EXPECT_EQ(QThread::currentThread(), target.thread());
        seen.emplace_back(msg, l);
        return 0;
    });
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(PostMessage(&target, UM_RUN_ACTION, 0, i));
        PostMessage(&target, UM_SHOW_PAGE, 0, -1);
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 51; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], std::make_pair(std::uint32_t{UM_RUN_ACTION}, LPARAM{i}));
    EXPECT_EQ(seen.back().first, std::uint32_t{UM_SHOW_PAGE});
}

TEST_F(MessagesTest, SendFromWorkerGetsTheHandlersResult) {
    QObject target;
    AttachMessageHandler(&target, [&](std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        EXPECT_EQ(QThread::currentThread(), target.thread());
        return static_cast<LRESULT>(msg) + static_cast<LRESULT>(w) * 10 + l;
    });
    std::atomic<bool> finished{false};
    bool delivered = false;
    LRESULT result = 0;
    std::thread worker([&] {
        result = SendMessage(&target, UM_STARTUP_STATUS, 4, 3, &delivered);
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, LRESULT{0x1401 + 40 + 3});
}

TEST_F(MessagesTest, SendOnTheWindowThreadIsADirectCall) {
    QObject target;
    int calls = 0;
    AttachMessageHandler(&target, [&](std::uint32_t, WPARAM, LPARAM l) -> LRESULT {
        ++calls;
        return l * 2;
    });
    bool delivered = false;
    // No event loop runs here: the handler must have run by the time SendMessage returns.
    EXPECT_EQ(SendMessage(&target, UM_SETTINGS, 1, 21, &delivered), 42);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(calls, 1);
}

TEST_F(MessagesTest, SendWithoutHandlerOrTargetIsNotDelivered) {
    QObject target;
    bool delivered = true;
    EXPECT_EQ(SendMessage(&target, UM_ABOUT, 0, 0, &delivered), 0);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(PostMessage(nullptr, UM_ABOUT));

    // From a worker: the posted event is dropped unhandled and must still release the sender.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        SendMessage(&target, UM_ABOUT, 0, 0, &delivered);
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_FALSE(delivered);
}

TEST_F(MessagesTest, ShutdownReleasesAPendingSend) {
    QObject target;
    AttachMessageHandler(&target, [](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 7; });
    // The window thread never handles the message: it is "busy shutting down".
    auto pending = std::async(std::launch::async, [&] {
        bool delivered = true;
        LRESULT r = SendMessage(&target, UM_FILL_POOL, 2, 0, &delivered);
        return std::make_pair(r, delivered);
    });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    CancelPendingSends();
    auto [result, delivered] = pending.get();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(delivered);
    // After shutdown nothing new waits or queues.
    auto late = std::async(std::launch::async, [&] { return SendMessage(&target, UM_FILL_POOL); });
    EXPECT_EQ(late.get(), 0);
    EXPECT_FALSE(PostMessage(&target, UM_ABOUT));
    // The message queued before shutdown is discarded without running a handler that returns 7.
    QCoreApplication::processEvents();
}

// A wait of another kind (a posted request and an event) ends with the sends: the thread that stops
// never joins a worker that waits on it. A removed waker is not called.
TEST_F(MessagesTest, ShutdownWakesOtherWaits) {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    const int waker = AddShutdownWaker([&] {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
        changed.notify_all();
    });
    int removedCalls = 0;
    RemoveShutdownWaker(AddShutdownWaker([&] { ++removedCalls; }));
    auto worker = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return woken; });
    });
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    CancelPendingSends();
    EXPECT_TRUE(worker.get());
    EXPECT_EQ(removedCalls, 0);
    RemoveShutdownWaker(waker);
}

TEST_F(MessagesTest, DeletingTheTargetReleasesAPendingSend) {
    auto* target = new QObject;
    AttachMessageHandler(target, [](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 1; });
    std::promise<void> queued;
    auto pending = std::async(std::launch::async, [&] {
        bool delivered = true;
        queued.set_value();
        SendMessage(target, UM_SHOW_PAGE, 0, 0, &delivered);
        return delivered;
    });
    queued.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the send reach the queue
    delete target;                                               // Qt drops the target's posted events
    EXPECT_FALSE(pending.get());
}
