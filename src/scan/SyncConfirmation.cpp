#include "scan/SyncConfirmation.h"

#include "core/CancellationError.h"
#include "core/Log.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace tallvex::scan {

namespace {

constexpr double kProgressStart = 0.01;
constexpr double kProgressSpan = 0.99;
// A change between a window's first two images with one of this share of it after it may be the
// way out of an odd frame.
constexpr double kOddFrameShare = 0.5;

// The time of image `image` of a window over `range`: the timeline's frames inside the range, in
// order; none past them.
std::optional<media::MediaTime> imageTime(const media::PresentationTimeline& timeline,
                                          const media::TimeRange& range, std::size_t image) {
    std::optional<std::int64_t> first = timeline.ordinalAt(range.start);
    std::int64_t ordinal = 0;
    if (first) {
        ordinal = *first;
        if (auto at = timeline.timeOf(ordinal); at && *at < range.start) {
            ++ordinal;
        }
    }
    std::optional<media::MediaTime> time =
        timeline.timeOf(ordinal + static_cast<std::int64_t>(image));
    if (!time || !range.containsTime(*time)) {
        return std::nullopt;
    }
    return time;
}

// Where the window of a sync sample puts its cut: on the image after the strongest difference
// when that lies away from the sync sample and the window holds two images after it; none when
// the change lies away from it and cannot be told from a flash, or lies between the window's
// first two images while the next one changes much as well (the window's first image may be the
// odd first frame of the new shot, whose cut lies before the window).
std::optional<media::MediaTime> cutTimeOf(const SyncSample& sync, const cuts::CutVerdict& verdict,
                                          const std::vector<cuts::LumaImage>& images,
                                          const media::PresentationTimeline* timeline,
                                          const media::TimeRange& range) {
    const std::size_t imageCount = images.size();
    if (timeline == nullptr) {
        return sync.time;
    }
    std::optional<media::MediaTime> at = imageTime(*timeline, range, verdict.boundary + 1);
    if (!at || *at == sync.time) {
        return sync.time;
    }
    if (verdict.boundary + 3 > imageCount) {
        return std::nullopt;
    }
    if (verdict.boundary == 0 &&
        cuts::meanAbsoluteDifference(images[1], images[2]) >= kOddFrameShare * verdict.peak) {
        return std::nullopt;
    }
    return at;
}

// Judges the window of each sync sample in turn (`imagesOf(i)` gives those of syncs[i]) and
// returns the markers of the kept ones, merged.
std::vector<cuts::EditMarker>
judgeWindows(const std::vector<SyncSample>& syncs,
             const std::function<std::vector<cuts::LumaImage>(std::size_t)>& imagesOf,
             media::MediaTime frameDuration, cuts::FrameRate rate,
             const SyncConfirmationTuning& tuning, const ProgressReporter& progress,
             std::stop_token stop, const media::PresentationTimeline* timeline) {
    std::vector<ScoredCandidate> candidates;
    for (std::size_t i = 0; i < syncs.size(); ++i) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        std::vector<cuts::LumaImage> images = imagesOf(i);
        if (auto verdict =
                cuts::testWindowForCut(images, tuning.cut, tuning.width, tuning.height)) {
            ScoredCandidate candidate{syncs[i].index,     syncs[i].time, verdict->peak,
                                      verdict->robustZ,   verdict->keep, syncs[i].time,
                                      verdict->confidence};
            if (candidate.keep) {
                std::optional<media::MediaTime> cut =
                    cutTimeOf(syncs[i], *verdict, images, timeline,
                              confirmationWindow(syncs[i], frameDuration, tuning));
                candidate.keep = cut.has_value();
                candidate.cutTime = cut.value_or(syncs[i].time);
            }
            candidates.push_back(candidate);
        }
        progress(kProgressStart +
                 kProgressSpan * static_cast<double>(i + 1) / static_cast<double>(syncs.size()));
    }

    std::vector<ScoredCandidate> kept =
        mergeAcceptedCandidates(std::move(candidates), tuning.mergeDistance);
    progress(1.0);

    std::vector<cuts::EditMarker> markers;
    markers.reserve(kept.size());
    for (const ScoredCandidate& c : kept) {
        // The decode-order index is not the frame's place on the timeline (open GOPs, dropped
        // frames, late starts): number the marker from its presentation time, as decoded
        // markers are.
        markers.push_back(
            {cuts::frameIndexAt(c.cutTime, rate), c.cutTime, static_cast<float>(c.confidence)});
    }
    // Two key frames a few frames apart (a regular one just before a cut and the encoder's own
    // at the cut) see the same change: one marker.
    std::sort(markers.begin(), markers.end());
    markers.erase(std::unique(markers.begin(), markers.end(),
                              [](const cuts::EditMarker& a, const cuts::EditMarker& b) {
                                  return a.frameIndex == b.frameIndex;
                              }),
                  markers.end());
    logLine(LogTopic::scan, "confirmEditsNearSyncs: kept " + std::to_string(markers.size()) +
                                " of " + std::to_string(syncs.size()) +
                                " sync samples as edit markers.");
    return markers;
}

} // namespace

std::vector<ScoredCandidate> mergeAcceptedCandidates(std::vector<ScoredCandidate> candidates,
                                                     std::int64_t mergeDistance) {
    std::erase_if(candidates, [](const ScoredCandidate& c) { return !c.keep; });
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const ScoredCandidate& a, const ScoredCandidate& b) { return a.idx < b.idx; });
    std::vector<ScoredCandidate> merged;
    std::size_t i = 0;
    while (i < candidates.size()) {
        ScoredCandidate best = candidates[i++];
        // Distances are measured from the group's current best, not from the previous member.
        while (i < candidates.size() && candidates[i].idx - best.idx <= mergeDistance) {
            if (candidates[i].absAtBoundary > best.absAtBoundary) {
                best = candidates[i];
            }
            ++i;
        }
        merged.push_back(best);
    }
    return merged;
}

int confirmationWindowFrames(const SyncConfirmationTuning& tuning) {
    return tuning.framesBefore + tuning.framesAfter + 1;
}

media::TimeRange confirmationWindow(const SyncSample& sync, media::MediaTime frameDuration,
                                    const SyncConfirmationTuning& tuning) {
    media::MediaTime start = sync.time - frameDuration.multiplyByRatio(tuning.framesBefore, 1);
    if (start < media::MediaTime::zero()) {
        start = media::MediaTime::zero();
    }
    media::MediaTime end = sync.time + frameDuration.multiplyByRatio(tuning.framesAfter, 1);
    return media::TimeRange::fromStartEnd(start, end);
}

std::vector<cuts::EditMarker>
confirmEditsNearSyncs(const std::vector<SyncSample>& syncs, const WindowReader& readWindow,
                      media::MediaTime frameDuration, cuts::FrameRate rate,
                      const SyncConfirmationTuning& tuning, const ProgressReporter& progress,
                      std::stop_token stop, const media::PresentationTimeline* timeline) {
    if (syncs.empty()) {
        progress(1.0);
        return {};
    }
    int maxFrames = confirmationWindowFrames(tuning);
    return judgeWindows(
        syncs,
        [&](std::size_t i) {
            return readWindow(confirmationWindow(syncs[i], frameDuration, tuning), maxFrames,
                              tuning.width, tuning.height);
        },
        frameDuration, rate, tuning, progress, stop, timeline);
}

std::vector<cuts::EditMarker> confirmEditsFromWindows(
    const std::vector<SyncSample>& syncs, const std::vector<std::vector<cuts::LumaImage>>& windows,
    media::MediaTime frameDuration, cuts::FrameRate rate, const SyncConfirmationTuning& tuning,
    std::stop_token stop, const media::PresentationTimeline* timeline) {
    if (windows.size() != syncs.size()) {
        throw std::invalid_argument("confirmEditsFromWindows: " + std::to_string(windows.size()) +
                                    " windows for " + std::to_string(syncs.size()) +
                                    " sync samples");
    }
    const auto maxFrames = static_cast<std::size_t>(confirmationWindowFrames(tuning));
    for (const auto& images : windows) {
        if (images.size() > maxFrames) {
            throw std::invalid_argument("confirmEditsFromWindows: a window of " +
                                        std::to_string(images.size()) + " images, more than " +
                                        std::to_string(maxFrames));
        }
    }
    if (syncs.empty()) {
        return {};
    }
    return judgeWindows(
        syncs, [&](std::size_t i) { return windows[i]; }, frameDuration, rate, tuning,
        [](double) {}, stop, timeline);
}

} // namespace tallvex::scan
