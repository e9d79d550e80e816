#include "analysis/RefinementScheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

namespace tallvex::analysis {

namespace {

constexpr double kPhaseStart = 0.3;
constexpr double kPhaseSpan = 0.7;
// Refinements search only their own stride, so two that find one cut find the same frame; a
// wider gap would merge the two ends of a black slug of a few frames.
constexpr std::int64_t kMergeGap = 1;

using Workers = std::list<std::jthread>;

struct Outcome {
    std::vector<scan::EditMarker> markers;
    std::exception_ptr error;
    Workers::iterator worker; // to join and forget the thread that is done
};

// Finished refinements, handed from the workers to the scheduling loop.
struct Outcomes {
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<Outcome> queue;
};

} // namespace

unsigned refinementSlots(unsigned processorCount) {
    return processorCount >= 4 ? 3 : 2;
}

std::vector<scan::EditMarker> refineCandidates(const std::vector<Candidate>& candidates,
                                               const Refinement& refine, unsigned processorCount,
                                               ProgressBox& progress, std::stop_token stop) {
    Outcomes outcomes;
    std::stop_source children;
    // Cancelling the scan cancels every refinement in flight.
    std::stop_callback forward(stop, [&children] { children.request_stop(); });
    Workers workers;

    std::size_t next = 0;
    auto startNext = [&] {
        std::int64_t ordinal = candidates[next++].first;
        auto worker = workers.emplace(workers.end());
        *worker = std::jthread([&outcomes, &refine, ordinal, worker, token = children.get_token()] {
            Outcome outcome{{}, nullptr, worker};
            try {
                outcome.markers = refine(ordinal, token);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            std::lock_guard lock(outcomes.mutex);
            outcomes.queue.push_back(std::move(outcome));
            outcomes.finished.notify_one();
        });
    };
    auto stopAll = [&] {
        children.request_stop();
        workers.clear(); // joins every worker
    };

    std::size_t total = std::max<std::size_t>(candidates.size(), 1);
    std::size_t slots = std::min<std::size_t>(refinementSlots(processorCount), candidates.size());
    while (next < slots) {
        startNext();
    }

    std::vector<scan::EditMarker> markers;
    std::size_t done = 0;
    while (done < candidates.size()) {
        Outcome outcome;
        {
            std::unique_lock lock(outcomes.mutex);
            outcomes.finished.wait(lock, [&] { return !outcomes.queue.empty(); });
            outcome = std::move(outcomes.queue.front());
            outcomes.queue.pop_front();
        }
        workers.erase(outcome.worker); // joins it: it has nothing left to do
        if (outcome.error) {
            stopAll();
            std::rethrow_exception(outcome.error);
        }
        markers.insert(markers.end(), outcome.markers.begin(), outcome.markers.end());
        ++done;
        progress.report(std::min(kPhaseStart + kPhaseSpan * static_cast<double>(done) /
                                                   static_cast<double>(total),
                                 1.0));
        if (next < candidates.size()) {
            startNext();
        }
    }
    workers.clear();
    return mergeNearbyMarkers(std::move(markers), kMergeGap);
}

} // namespace tallvex::analysis
