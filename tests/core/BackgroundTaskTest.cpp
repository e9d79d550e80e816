/*
 * Runs task bodies on a tracker's threads and checks how each run ends: with a value, an error or
 * a cancellation, reported through get() and to observers. Bodies and test threads meet at gates
 * and promises instead of sleeping, so each check is made at a known point of the run. The tests
 * then drop handles early, end the tracker while bodies still run, and call the tracker from its
 * own thread. Locals captured by reference have to outlive the body, which is why the tests wait
 * for the tracker before they return.
 */
#include "core/BackgroundTask.h"

#include "core/CancellationError.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tallvex {
namespace {

using namespace std::chrono_literals;
using Task = BackgroundTask<int>;

// A gate a body can wait at; the wait gives up after a while so that a faulty handle fails the
// test instead of hanging it.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex, so a waiter cannot test it, miss the notification
            // and then sleep through its whole limit.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Returns true at once if the gate is already open, and false when the limit passes first.
    // Nothing closes a gate again, so open() may come before the wait.
    bool waitOpen(std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Waits until a stop is requested, then ends as a cancelled body does.
int untilStopped(std::stop_token stop) {
    Gate stopped;
    // A stop requested before this line runs the callback right here, in the constructor, so the
    // wait below still ends. The gate is declared first because the callback refers to it and must
    // be destroyed before it.
    std::stop_callback onStop(stop, [&stopped] { stopped.open(); });
    if (!stopped.waitOpen()) {
        // Reached only if no stop came in time; the task then ends with a value, and a test
        // expecting the cancellation fails.
        return -1;
    }
    throw CancellationError();
}

TEST(BackgroundTask, EndsWithExactlyOneOutcomeAndCallsEveryObserverOnce) {
    enum class Outcome { value, error, cancelled };
    struct Case {
        const char* name;
        std::function<int(std::stop_token)> body;
        bool cancelBeforeStart;
        bool cancelAfterStart;
        Outcome outcome;
        bool bodyRuns;
    };
    const Case cases[] = {
        {"value", [](std::stop_token) { return 7; }, false, false, Outcome::value, true},
        {"error", [](std::stop_token) -> int { throw Error("Test", -1, "it failed"); }, false,
         false, Outcome::error, true},
        {"cancelled before the start", [](std::stop_token) { return 7; }, true, false,
         Outcome::cancelled, false},
        {"cancelled while running", untilStopped, false, true, Outcome::cancelled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskTracker tracker;
        std::atomic<int> runs{0};
        Gate running;
        Task task([&](std::stop_token stop) {
            ++runs;
            running.open();
            return c.body(stop);
        });
        std::atomic<int> first{0};
        std::atomic<int> second{0};
        task.whenDone([&] { ++first; });
        task.whenDone([&] { ++second; }); // more than one observer
        if (c.cancelBeforeStart) {
            task.cancel();
        }
        task.start(tracker);
        if (c.cancelAfterStart) {
            // Without this wait the cancel could come before the body has begun, which is the case
            // of the row above, and runs could be 0 instead of 1.
            ASSERT_TRUE(running.waitOpen());
            task.cancel();
        }
        switch (c.outcome) {
        case Outcome::value:
            EXPECT_EQ(task.get(), 7);
            EXPECT_EQ(task.get(), 7); // the value stays
            break;
        case Outcome::error:
            EXPECT_THROW(task.get(), Error);
            EXPECT_THROW(task.get(), Error);
            break;
        case Outcome::cancelled:
            EXPECT_THROW(task.get(), CancellationError);
            break;
        }
        // The counts are read only after this wait, so they do not depend on whether the observers
        // run before or after get() returns.
        tracker.waitForAll();
        EXPECT_TRUE(task.isDone());
        EXPECT_EQ(runs, c.bodyRuns ? 1 : 0);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        // A task starts once, whatever its outcome, even if it was cancelled and its body never
        // ran.
        EXPECT_THROW(task.start(tracker), std::logic_error);
    }
}

TEST(BackgroundTask, AnObserverAddedAfterTheEndIsCalledOnceAtOnce) {
    TaskTracker tracker;
    Task task([](std::stop_token) { return 3; });
    task.start(tracker);
    EXPECT_EQ(task.get(), 3);
    // A plain int is enough because the observer is expected to run inside whenDone(), on this
    // thread; the second check shows that it does not run again.
    int calls = 0;
    task.whenDone([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    tracker.waitForAll();
    EXPECT_EQ(calls, 1);
}

TEST(BackgroundTask, DestroyingARunningTaskOnlyRequestsTheStop) {
    TaskTracker tracker;
    Gate running;
    Gate stopSeen;
    Gate release;
    std::atomic<bool> bodyEnded{false};
    auto task = std::make_unique<Task>([&](std::stop_token stop) {
        std::stop_callback onStop(stop, [&stopSeen] { stopSeen.open(); });
        running.open();
        // The body notes the stop but stays here, so it is certainly still running while the
        // checks after the reset are made.
        release.waitOpen();
        bodyEnded = true;
        return 1;
    });
    task->start(tracker);
    ASSERT_TRUE(running.waitOpen());
    task.reset(); // must not wait for the body
    EXPECT_FALSE(bodyEnded);
    EXPECT_TRUE(stopSeen.waitOpen());
    EXPECT_EQ(tracker.runningCount(), 1u);
    release.open();
    tracker.waitForAll(); // the owner of the threads can still wait for them
    EXPECT_TRUE(bodyEnded);
    EXPECT_EQ(tracker.runningCount(), 0u);
}

TEST(BackgroundTask, ItsLastHandleCanBeDroppedFromItsOwnObserver) {
    TaskTracker tracker;
    std::promise<void> dropped;
    auto last = std::make_shared<Task>([](std::stop_token) { return 5; });
    // Captured by reference: a copy of the shared pointer in the observer would be one more
    // handle, and the reset below would not drop the last one.
    last->whenDone([&] {
        EXPECT_EQ(last->get(), 5);
        last.reset(); // the handle ends on the task's own thread
        dropped.set_value();
    });
    last->start(tracker);
    ASSERT_EQ(dropped.get_future().wait_for(5s), std::future_status::ready);
    tracker.waitForAll();
}

TEST(TaskTracker, StopsAndWaitsForWhatIsStillRunningWhenItEnds) {
    std::atomic<int> ended{0};
    // The handles live outside the tracker's scope, so the stop the bodies wait for can only come
    // from the end of the tracker, not from a destroyed handle.
    std::vector<std::unique_ptr<Task>> tasks;
    {
        TaskTracker tracker;
        for (int i = 0; i < 3; ++i) {
            tasks.push_back(std::make_unique<Task>(untilStopped));
            tasks.back()->whenDone([&ended] { ++ended; });
            tasks.back()->start(tracker);
        }
        EXPECT_EQ(tracker.runningCount(), 3u);
    }
    // Read with no further wait: the tracker's end must have waited for the observers as well as
    // the bodies.
    EXPECT_EQ(ended, 3);
    for (const auto& task : tasks) {
        EXPECT_THROW(task->get(), CancellationError);
    }
}

TEST(TaskTracker, RefusesToWaitForItselfFromOneOfItsThreads) {
    TaskTracker tracker;
    std::promise<std::string> seen;
    tracker.start({}, [&] {
        try {
            tracker.waitForAll();
            seen.set_value("waited");
        } catch (const std::logic_error&) {
            seen.set_value("refused");
        }
    });
    EXPECT_EQ(seen.get_future().get(), "refused");
}

} // namespace
} // namespace tallvex
