#pragma once

#include "media/MediaTime.h"
#include "media/TimeRange.h"
#include "scan/CutWindowTest.h"
#include "scan/EditMarker.h"
#include "scan/FrameRate.h"
#include "scan/ScanReporters.h"
#include "scan/SyncSample.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

namespace tallvex::scan {

// The verdict on one sync sample.
struct ScoredCandidate {
    std::int64_t idx = 0;       // the sync sample's decode-order index
    media::MediaTime time;      // its presentation time
    double absAtBoundary = 0.0; // strongest frame-to-frame difference of its window
    double rZ = 0.0;            // robust z-score of that difference
    bool keep = false;
};

struct SyncConfirmationTuning {
    int width = 320;
    int height = 180;
    int framesBefore = 4;
    int framesAfter = 4;
    CutTestTuning cut;
    std::int64_t mergeDistance = 2; // in decode-order samples from a group's best member
};

// Reads the luma images of a time range, at most `maxFrames`, in presentation order.
using WindowReader = std::function<std::vector<LumaImage>(const media::TimeRange& range,
                                                          int maxFrames, int width, int height)>;

// The kept candidates merged: sorted by idx, each group of candidates within the merge distance
// of the group's current best yields its best (strongest) member.
std::vector<ScoredCandidate> mergeAcceptedCandidates(std::vector<ScoredCandidate> candidates,
                                                     std::int64_t mergeDistance);

// The frames a sync sample is judged by: `framesBefore` frame durations before it (not before
// time zero) to `framesAfter` after it.
media::TimeRange confirmationWindow(const SyncSample& sync, media::MediaTime frameDuration,
                                    const SyncConfirmationTuning& tuning);

// Keeps the sync samples at which the picture really changes and returns them as markers, each
// numbered by its place on the timeline at `rate`. `frameDuration` spaces the window; progress
// runs from 0.01 to 1.0. Throws CancellationError when `stop` is requested before a window.
std::vector<EditMarker> confirmEditsNearSyncs(const std::vector<SyncSample>& syncs,
                                              const WindowReader& readWindow,
                                              media::MediaTime frameDuration, FrameRate rate,
                                              const SyncConfirmationTuning& tuning,
                                              const ProgressReporter& progress,
                                              std::stop_token stop);

} // namespace tallvex::scan
