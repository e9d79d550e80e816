#include "analysis/RefinementScheduler.h"

#include "core/WorkerGroup.h"

#include <algorithm>
#include <mutex>

namespace tallvex::analysis {

namespace {

// Refinements search only their own stride, so two that find one cut find the same frame; a
// wider gap would merge the two ends of a black slug of a few frames.
constexpr std::int64_t kMergeGap = 1;

} // namespace

std::vector<cuts::EditMarker> refineCandidates(const std::vector<Candidate>& candidates,
                                               const Refinement& refine, unsigned slots,
                                               ProgressBox& progress, std::stop_token stop) {
    std::vector<std::vector<cuts::EditMarker>> found(candidates.size());
    std::mutex mutex;
    std::size_t done = 0;
    runWorkerGroup(
        candidates.size(), std::max(slots, 1u), stop, [&](std::size_t i, std::stop_token token) {
            found[i] = refine(candidates[i].ordinal, token);
            std::lock_guard lock(mutex);
            ++done;
            if (!token.stop_requested()) { // a stopped stage reports no more
                progress.report(static_cast<double>(done) / static_cast<double>(candidates.size()));
            }
        });
    std::vector<cuts::EditMarker> markers;
    for (auto& some : found) {
        markers.insert(markers.end(), some.begin(), some.end());
    }
    return mergeNearbyMarkers(std::move(markers), kMergeGap);
}

} // namespace tallvex::analysis
