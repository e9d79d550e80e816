/*
 * Runs numbered jobs through a worker group and checks the order of starting, the limit on jobs at
 * once and which exception reaches the caller. The jobs record what they see in shared counters,
 * guarded by a mutex or atomic, and the test reads them after the call, which returns or throws
 * only once its jobs have ended. Failing jobs are set beside jobs that wait for a stop, so that an
 * error and the cancellations it causes compete.
 */
#include "core/WorkerGroup.h"

#include "core/CancellationError.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tallvex {
namespace {

TEST(WorkerGroup, StartsJobsInOrderWithAtMostWidthAtOnce) {
    for (std::size_t width : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(width);
        std::mutex mutex;
        std::vector<std::size_t> started;
        std::set<std::thread::id> threads;
        std::size_t running = 0;
        std::size_t mostAtOnce = 0;
        std::size_t finished = 0;
        bool startedEarly = false;
        runWorkerGroup(12, width, {}, [&](std::size_t index, std::stop_token) {
            {
                std::lock_guard lock(mutex);
                mostAtOnce = std::max(mostAtOnce, ++running);
                // Job k starts only once all but width - 1 of the jobs before it have finished.
                startedEarly = startedEarly || finished + width < index + 1;
                started.push_back(index);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::yield();
            std::lock_guard lock(mutex);
            // Both counters change under one lock, so no starting job sees a finished job still
            // counted as running.
            --running;
            ++finished;
        });
        EXPECT_EQ(started.size(), 12u);
        EXPECT_EQ(std::set<std::size_t>(started.begin(), started.end()).size(), 12u);
        // Only a single worker makes the recorded order certain; with more, a later job may take
        // the mutex first, so just the set of indices is checked above.
        if (width == 1) {
            EXPECT_TRUE(std::is_sorted(started.begin(), started.end()));
        }
        EXPECT_FALSE(startedEarly);
        EXPECT_LE(mostAtOnce, width);
        EXPECT_LE(threads.size(), width);
    }
    bool ran = false;
    runWorkerGroup(0, 3, {}, [&](std::size_t, std::stop_token) { ran = true; });
    EXPECT_FALSE(ran);
}

// Waits until the job is told to stop, then ends as a cancelled job does.
void untilStopped(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::this_thread::yield();
    }
    throw CancellationError();
}

TEST(WorkerGroup, TheFirstErrorStopsTheOthersAndIsThrownOnceTheyHaveEnded) {
    std::atomic<int> stopped{0};
    std::atomic<int> startedAfterFailure{0};
    std::atomic<bool> failed{false};
    try {
        runWorkerGroup(10, 3, {}, [&](std::size_t index, std::stop_token stop) {
            // Jobs 0 and 1 may get here after the failure although they were started before it, so
            // only later indices count.
            if (failed && index > 2) {
                ++startedAfterFailure;
            }
            if (index == 2) {
                failed = true;
                throw Error("Test", -7, "job 2 failed");
            }
            try {
                untilStopped(stop);
            } catch (const CancellationError&) {
                ++stopped;
                // Thrown on so that the group sees a cancelled job; swallowing it would make the
                // job look successful and leave nothing that could hide the error.
                throw;
            }
        });
        ADD_FAILURE() << "no error";
    } catch (const CancellationError&) {
        ADD_FAILURE() << "the cancellation of the others hid the error";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), -7);
    }
    EXPECT_EQ(stopped, 2); // jobs 0 and 1, running beside it
    EXPECT_EQ(startedAfterFailure, 0);
}

TEST(WorkerGroup, AStopFromOutsideEndsWithTheCancellation) {
    std::stop_source outside;
    std::atomic<int> ran{0};
    EXPECT_THROW(runWorkerGroup(6, 2, outside.get_token(),
                                [&](std::size_t index, std::stop_token stop) {
                                    ++ran;
                                    if (index == 1) {
                                        outside.request_stop();
                                        // The stop was requested before this error, so the group
                                        // reports the cancellation and not the error. Job 0 holds
                                        // the other worker until that stop, which is why exactly
                                        // two jobs run.
                                        throw Error("Test", -1, "after the stop");
                                    }
                                    untilStopped(stop);
                                }),
                 CancellationError);
    EXPECT_EQ(ran, 2);

    // A job that cancels itself, with nothing asking it to, fails the group.
    EXPECT_THROW(runWorkerGroup(3, 2, {},
                                [](std::size_t index, std::stop_token) {
                                    if (index == 0) {
                                        throw CancellationError();
                                    }
                                }),
                 CancellationError);
}

} // namespace
} // namespace tallvex
