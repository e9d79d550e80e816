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
                                               ProgressBox& progress, std::stop_token stop,
                                               std::int64_t groupGap) {
    std::vector<std::int64_t> ordinals;
    // Where each group starts among the ordinals, and one past the last group's end.
    std::vector<std::size_t> starts;
    for (const Candidate& candidate : candidates) {
        if (ordinals.empty() || candidate.ordinal - ordinals.back() > groupGap) {
            starts.push_back(ordinals.size());
        }
        ordinals.push_back(candidate.ordinal);
    }
    starts.push_back(ordinals.size());
    const std::size_t groups = starts.size() - 1;
    std::vector<std::vector<cuts::EditMarker>> found(groups);
    std::mutex mutex;
    std::size_t done = 0;
    runWorkerGroup(groups, std::max(slots, 1u), stop, [&](std::size_t i, std::stop_token token) {
        const std::span<const std::int64_t> group(ordinals.data() + starts[i],
                                                  starts[i + 1] - starts[i]);
        found[i] = refine(group, token);
        std::lock_guard lock(mutex);
        done += group.size();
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
