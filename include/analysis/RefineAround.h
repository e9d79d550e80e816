#pragma once

#include "analysis/FrameMeasureRecorder.h"
#include "analysis/FrameMeasureTable.h"
#include "cuts/CutWindowTest.h"
#include "cuts/EditMarker.h"
#include "cuts/FrameRate.h"
#include "media/Asset.h"
#include "media/PresentationTimeline.h"
#include "media/Track.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace tallvex::analysis {

// What every refinement of one detection shares; read only.
struct RefinementContext {
    media::Asset asset;
    media::Track track;
    const media::PresentationTimeline* timeline = nullptr;
    cuts::FrameRate rate;
    media::MediaTime duration;
    int width = 96;
    int height = 54;
    // What the frames around the refined one must show to be a cut.
    cuts::CutTestTuning cutTest;
    // Only the frames from `searchSpan` before the candidate to one after it may be the cut (the
    // candidate's own stride), so that a stronger cut or a flash nearby does not draw the
    // refinement away.
    std::int64_t searchSpan = 1;
    // Decoder threads of each read; 0: the reader's own choice.
    int decoderThreads = 0;
    // What the pass kept of the frames; where it holds every frame a refinement looks at, the
    // refinement reads nothing.
    const FrameMeasureTable* measures = nullptr;
    // Reduced images of frames the pass decoded, in ordinal order, which a refinement that
    // decodes takes instead of decoding them again.
    const std::vector<FrameMeasureRecorder::Held>* examinedImages = nullptr;
};

// How far a refinement of a candidate looks: from this many frames before the candidate (with
// the given search span) to this many after it.
std::int64_t framesLookedAtBefore(std::int64_t searchSpan);
std::int64_t framesLookedAtAfter();

// Puts a candidate on the exact frame of its cut: looks at the frames of its search span, and the
// frames the tests need around them (from the pass's measures where they hold them all, else
// decoded from the file, centred on the candidate frame's own presentation time), and returns the
// frame of the span that differs most from the one before it (the first frame of the new shot),
// numbered by its place on the timeline. Two markers for a short insert (both ends of a black
// slug) and for two cuts in the span a few frames apart. None when the frames around that one
// fail the cut test (a dissolve, a flash, fast motion, a still picture), when fewer than two of
// them could be read or when the reader cannot take the track. Throws the reader's errors and
// CancellationError.
//
// `decoded`, where given, holds the frames earlier refinements of candidates close by decoded (in
// ordinal order) and takes those this one decodes: a frame it holds is not decoded again. Only for
// intra-only tracks, whose frames decode alike in any read.
std::vector<cuts::EditMarker>
refineAround(const RefinementContext& context, std::int64_t ordinal, std::stop_token stop,
             std::vector<FrameMeasureRecorder::Held>* decoded = nullptr);

} // namespace tallvex::analysis
