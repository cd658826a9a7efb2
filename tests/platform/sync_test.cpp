#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/autoresetevent.h"
#include "platform/parkedworker.h"
#include "platform/timers.h"

using namespace platform;

TEST(AutoResetEvent, OneSetReleasesOneWaitAndResets) {
    AutoResetEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // does not count twice
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));

    AutoResetEvent initially(true);
    EXPECT_TRUE(initially.Wait(0));
    initially.Set();
    initially.Reset();
    EXPECT_FALSE(initially.Wait(0));
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
    AutoResetEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(AutoResetEvent::kInfinite)) ++woken;
        });
    event.Set();
    while (woken.load() < 1) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(woken.load(), 1);  // auto-reset: the second waiter still sleeps
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 2);
}

// A set that comes while the waiter watches, and one that comes after it went to sleep.
TEST(AutoResetEvent, ASetReachesTheWaiterBeforeAndAfterItSleeps) {
    for (int delayMs : {0, 5}) {
        SCOPED_TRACE(delayMs);
        AutoResetEvent event;
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            event.Set();
        });
        EXPECT_TRUE(event.Wait(10000));
        EXPECT_FALSE(event.Wait(0));
        setter.join();
    }
}

// A waiter that owns its event may destroy it as soon as the wait returns, so the setter must be
// done with it by then (the sanitizer build sees a late touch).
TEST(AutoResetEvent, AWaiterMayDestroyTheEventAsSoonAsItsWaitReturns) {
    constexpr int kRounds = 2000;
    std::atomic<AutoResetEvent*> current{nullptr};
    std::atomic<int> setRounds{0};
    // One setter for all rounds, so that each set lands while the waiter is still watching.
    std::thread setter([&] {
        for (int round = 0; round < kRounds; ++round) {
            AutoResetEvent* event;
            while (!(event = current.exchange(nullptr))) std::this_thread::yield();
            event->Set();
            ++setRounds;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        auto* event = new AutoResetEvent;
        current = event;
        ASSERT_TRUE(event->Wait(10000));
        delete event;
        while (setRounds.load() <= round) std::this_thread::yield();
    }
    setter.join();
}

TEST(ParkedWorker, RunsOncePerResumeAndParksBetween) {
    AutoResetEvent ran;
    std::atomic<int> runs{0};
    ParkedWorker worker([&](const std::function<bool()>&) {
        ++runs;
        ran.Set();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs.load(), 0);  // nothing runs before the first resume
    for (int i = 1; i <= 3; ++i) {
        worker.Resume();
        ASSERT_TRUE(ran.Wait(10000));
        EXPECT_EQ(runs.load(), i);
    }
}

TEST(ParkedWorker, ResumeDuringARunQueuesOneMoreAndStopEndsALongWait) {
    AutoResetEvent started, release;
    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};
    {
        ParkedWorker worker([&](const std::function<bool()>& stopRequested) {
            ++runs;
            started.Set();
            if (runs == 1) release.Wait(10000);
            // A long wait that watches for Stop, as the timed request does.
            if (runs == 2) {
                while (!stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawStop = true;
            }
        });
        worker.Resume();
        ASSERT_TRUE(started.Wait(10000));
        worker.Resume();
        worker.Resume();  // both fold into one pending run
        release.Set();
        ASSERT_TRUE(started.Wait(10000));
        EXPECT_TRUE(worker.Running());
    }  // destructor stops and joins
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(runs.load(), 2);
}

TEST(TimerSet, FiresByIdReplacesAndKills) {
    std::vector<unsigned> fired;
    TimerSet timers([&](unsigned id) {
        fired.push_back(id);
        if (id == 101) timers.KillTimer(101);  // one-shot from inside its own callback
    });
    timers.SetTimer(101, 1);
    timers.SetTimer(7, 100000);
    timers.SetTimer(7, 1);  // same id: replaced, now short
    timers.SetTimer(9, 1);
    EXPECT_TRUE(timers.KillTimer(9));
    EXPECT_FALSE(timers.KillTimer(12345));
    QElapsedTimer clock;
    clock.start();
    while ((std::count(fired.begin(), fired.end(), 7u) < 2) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 101u), 1);
    EXPECT_GE(std::count(fired.begin(), fired.end(), 7u), 2);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 9u), 0);
    EXPECT_TRUE(timers.IsActive(7));
    timers.KillAll();
    EXPECT_FALSE(timers.IsActive(7));
}
