/*
 * Exercises refineCandidates from the outside: how many refinements run at once, in what order
 * they start, how their markers are merged, and how errors and cancellation travel. Each test
 * passes a list of candidates and a callback that plays the part of the refinement; `each` turns a
 * callback for one candidate into the form that takes a whole group. Callbacks may run at the same
 * time on several threads, so what they record sits behind a mutex or in an atomic. The checks on
 * it run once refineCandidates has returned or thrown.
 */
#include "analysis/RefinementScheduler.h"

#include "core/CancellationError.h"
#include "media/ReadPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace tallvex::analysis {
namespace {

using cuts::EditMarker;
using media::MediaTime;

std::vector<Candidate> candidatesAt(std::initializer_list<std::int64_t> ordinals) {
    std::vector<Candidate> out;
    for (auto o : ordinals) {
        out.push_back({o, 1.0f});
    }
    return out;
}

EditMarker markerAt(std::int64_t frame) {
    return {frame, MediaTime::make(frame, 25), std::nullopt};
}

// A group refinement that refines each candidate of its group with `refine`.
template <typename PerCandidate>
Refinement each(PerCandidate refine) {
    // `refine` is copied into the returned callable, but whatever it captured by reference is not,
    // so those locals must outlive the refineCandidates call. An exception from one candidate
    // leaves the loop at once and drops the markers its group had gathered.
    return [refine](std::span<const std::int64_t> ordinals, std::stop_token stop) {
        std::vector<EditMarker> markers;
        for (std::int64_t o : ordinals) {
            std::vector<EditMarker> some = refine(o, stop);
            markers.insert(markers.end(), some.begin(), some.end());
        }
        return markers;
    };
}

// Counts refinements in flight and checks that a candidate starts only when enough of those
// before it have finished: with `slots` at a time, candidate p waits for p - slots + 1 of them.
// The first `slots` refinements wait for each other, so that they are in flight together.
struct Probe {
    explicit Probe(int slots) : m_slots(slots) {}

    std::vector<EditMarker> run(std::int64_t ordinal) {
        std::int64_t position = ordinal / 30; // the candidates sit at 10, 40, 70 ...
        {
            std::unique_lock lock(mutex);
            // With 2 slots, ordinal 70 is position 2 and needs 2 - 2 + 1 = 1 finished refinement
            // before it. For the first `slots` positions the bound is zero or less, so they can't
            // be out of order.
            if (static_cast<std::int64_t>(finished) < position - m_slots + 1) {
                outOfOrder = true;
            }
            ++started;
            mostInFlight = std::max(mostInFlight, ++inFlight);
            changed.notify_all();
            if (position < m_slots) {
                // The time limit turns a scheduler that runs too few at once into a failed
                // mostInFlight check instead of a test that hangs.
                changed.wait_for(lock, std::chrono::seconds(5), [&] { return started >= m_slots; });
            }
        }
        // The first lock is released by now, so that others can start while this one still counts
        // as in flight. Sleeping under the mutex would hold them all up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        --inFlight;
        ++finished;
        return {markerAt(ordinal)};
    }

    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    bool outOfOrder = false;

private:
    int m_slots;
};

TEST(RefineCandidates, RunsTwoOrThreeAtATimeInOrdinalOrder) {
    for (auto [processors, slots] :
         {std::pair{2u, 2}, std::pair{3u, 2}, std::pair{4u, 3}, std::pair{16u, 3}}) {
        Probe probe(slots);
        std::vector<double> progress;
        ProgressBox box([&](double p) { progress.push_back(p); });
        auto cs = candidatesAt({10, 40, 70, 100, 130, 160, 190, 220, 250, 280});
        auto markers = refineCandidates(
            cs, each([&](std::int64_t o, std::stop_token) { return probe.run(o); }),
            media::refinementSlots(processors), box, {});
        // Equality checks both directions: more than `slots` would break the limit, fewer would
        // leave a slot idle.
        EXPECT_EQ(probe.mostInFlight, slots) << processors;
        EXPECT_FALSE(probe.outOfOrder) << processors;
        EXPECT_EQ(markers.size(), 10u);
        ASSERT_EQ(progress.size(), 10u);
        // One step per finished candidate: 1/10, then 2/10. The last value is compared exactly,
        // because the end must be 1.0 and not a rounded sum.
        EXPECT_NEAR(progress.front(), 0.1, 1e-12);
        EXPECT_NEAR(progress[1], 0.2, 1e-12);
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TEST(RefineCandidates, MergesDuplicatesKeepsPairsAndCountsRefinementsWithoutAMarker) {
    std::vector<double> progress;
    ProgressBox box([&](double p) { progress.push_back(p); });
    // 100 and 101 are one cut found twice; 300 finds nothing; 400 finds both ends of a slug.
    auto markers =
        refineCandidates(candidatesAt({100, 106, 200, 300, 400}),
                         each([](std::int64_t o, std::stop_token) -> std::vector<EditMarker> {
                             switch (o) {
                             case 100:
                                 return {markerAt(100), markerAt(101)};
                             case 200:
                                 return {markerAt(500)};
                             case 300:
                                 return {};
                             case 400:
                                 return {markerAt(400), markerAt(403)};
                             default:
                                 return {markerAt(o)};
                             }
                         }),
                         2, box, {});
    // Of the neighbours 100 and 101 the result keeps 101, while 400 and 403 are far enough apart
    // to stay two markers. Candidate 200 yields frame 500, which comes last: the result is ordered
    // by marker frame, not by candidate.
    std::vector<std::int64_t> frames;
    for (const auto& m : markers) {
        frames.push_back(m.frameIndex);
    }
    EXPECT_EQ(frames, (std::vector<std::int64_t>{101, 106, 400, 403, 500}));
    EXPECT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(RefineCandidates, TheFirstErrorStopsTheOthersAndWaitsForThem) {
    std::atomic<int> stoppedInFlight{0};
    std::atomic<int> running{0};
    std::vector<double> progress;
    ProgressBox box([&](double p) { progress.push_back(p); });
    auto refine = [&](std::int64_t o, std::stop_token stop) -> std::vector<EditMarker> {
        ++running;
        if (o == 2) {
            // The delay gives candidates 1 and 3 time to get in flight before this one fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            throw Error("Test", -1, "reader failed");
        }
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++stoppedInFlight;
        --running;
        throw CancellationError();
    };
    // The stopped refinements throw CancellationError as well, so the caller must be given the
    // error that came first and not the one from a lower ordinal.
    try {
        refineCandidates(candidatesAt({1, 2, 3, 4, 5}), each(refine), media::refinementSlots(8),
                         box, {});
        FAIL() << "expected the reader error";
    } catch (const CancellationError&) {
        FAIL() << "the first error must win";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "reader failed");
    }
    // Exactly 2 also shows that candidates 4 and 5 were not started after the failure, since they
    // would have been counted too.
    EXPECT_EQ(stoppedInFlight.load(), 2); // both others were cancelled
    EXPECT_EQ(running.load(), 0);         // and waited for
    EXPECT_TRUE(progress.empty());        // no final 1.0
}

TEST(RefineCandidates, CancellingTheScanCancelsTheRefinements) {
    std::stop_source scan;
    ProgressBox box({});
    auto refine = [&](std::int64_t, std::stop_token stop) -> std::vector<EditMarker> {
        // The stop is requested on the scan's source, but the loop watches the token handed to the
        // refinement, so it ends only if the one is passed on to the other. Repeated requests from
        // several refinements have no further effect.
        scan.request_stop();
        while (!stop.stop_requested()) {
            std::this_thread::yield();
        }
        throw CancellationError();
    };
    EXPECT_THROW(refineCandidates(candidatesAt({1, 2, 3}), each(refine), media::refinementSlots(4),
                                  box, scan.get_token()),
                 CancellationError);
}

// The distance of 12 is inclusive and is measured between neighbours: 20 and 32 are 12 apart and
// stay together, so 10 and 32 share a group although they are 22 apart. The gap of 28 before 60
// starts a new one.
TEST(RefineCandidates, CandidatesCloseTogetherRunInOrderAsOneGroup) {
    std::vector<double> progress;
    ProgressBox box([&](double p) { progress.push_back(p); });
    std::mutex mutex;
    std::vector<std::vector<std::int64_t>> groups;
    auto markers = refineCandidates(
        candidatesAt({10, 20, 32, 60, 100, 110}),
        [&](std::span<const std::int64_t> ordinals, std::stop_token) {
            std::lock_guard lock(mutex);
            groups.emplace_back(ordinals.begin(), ordinals.end());
            std::vector<EditMarker> found;
            for (std::int64_t o : ordinals) {
                found.push_back(markerAt(o));
            }
            return found;
        },
        3, box, {}, 12);
    // Groups are recorded in the order their threads took the lock, which can vary, so they are
    // sorted before the comparison.
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::vector<std::int64_t>>{{10, 20, 32}, {60}, {100, 110}}));
    EXPECT_EQ(markers.size(), 6u);
    // Progress counts candidates, not groups.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress.back(), 1.0);
    // Any of the three groups may finish first, and they hold 3, 1 and 2 of the 6 candidates.
    EXPECT_TRUE(progress.front() == 0.5 || progress.front() == 1.0 / 6.0 ||
                progress.front() == 1.0 / 3.0);
}

} // namespace
} // namespace tallvex::analysis
