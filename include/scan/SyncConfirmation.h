#pragma once

#include "core/ProgressPhase.h"
#include "cuts/CutWindowTest.h"
#include "cuts/EditMarker.h"
#include "cuts/FrameRate.h"
#include "media/MediaTime.h"
#include "media/PresentationTimeline.h"
#include "media/TimeRange.h"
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
    // The first frame after that difference: the new shot's first frame, which an encoder may
    // have given its key frame a few frames late, or which may follow a regular key frame.
    media::MediaTime cutTime;
    double confidence = 0.0; // how clearly the change stands out in the window (CutVerdict)
};

struct SyncConfirmationTuning {
    int width = 320;
    int height = 180;
    int framesBefore = 4;
    int framesAfter = 4;
    cuts::CutTestTuning cut;
    std::int64_t mergeDistance = 2; // in decode-order samples from a group's best member
};

// Reads the luma images of a time range, at most `maxFrames`, in presentation order.
using WindowReader = std::function<std::vector<cuts::LumaImage>(
    const media::TimeRange& range, int maxFrames, int width, int height)>;

// The kept candidates merged: sorted by idx, each group of candidates within the merge distance
// of the group's current best yields its best (strongest) member.
std::vector<ScoredCandidate> mergeAcceptedCandidates(std::vector<ScoredCandidate> candidates,
                                                     std::int64_t mergeDistance);

// How many frames a sync sample's window holds at most: those before it, itself, those after.
int confirmationWindowFrames(const SyncConfirmationTuning& tuning);

// The frames a sync sample is judged by: `framesBefore` frame durations before it (not before
// time zero) to `framesAfter` after it.
media::TimeRange confirmationWindow(const SyncSample& sync, media::MediaTime frameDuration,
                                    const SyncConfirmationTuning& tuning);

// Keeps the sync samples at which the picture really changes and returns them as markers, each
// numbered by its place on the timeline at `rate`. `frameDuration` spaces the window; progress
// runs from 0.01 to 1.0. Throws CancellationError when `stop` is requested before a window.
//
// With the track's `timeline`, the images of a window are known frames of it, and the marker
// goes on the frame where the picture changes: a key frame placed a few frames after the cut, or
// a regular key frame just before it, still marks the new shot's first frame. A change away from
// the key frame counts only with two frames after it in the window, so that a flash cannot pass
// for it. Without a timeline, a kept sync sample is marked at its own time.
std::vector<cuts::EditMarker>
confirmEditsNearSyncs(const std::vector<SyncSample>& syncs, const WindowReader& readWindow,
                      media::MediaTime frameDuration, cuts::FrameRate rate,
                      const SyncConfirmationTuning& tuning, const ProgressReporter& progress,
                      std::stop_token stop, const media::PresentationTimeline* timeline = nullptr);

// The same judgement of windows already read: `windows[i]` holds the images of the window of
// `syncs[i]` (as the window reader gives them). Throws std::invalid_argument when there is not
// exactly one image list per sync sample, or a list is longer than the tuning's window.
std::vector<cuts::EditMarker> confirmEditsFromWindows(
    const std::vector<SyncSample>& syncs, const std::vector<std::vector<cuts::LumaImage>>& windows,
    media::MediaTime frameDuration, cuts::FrameRate rate, const SyncConfirmationTuning& tuning,
    std::stop_token stop, const media::PresentationTimeline* timeline = nullptr);

} // namespace tallvex::scan
