#pragma once

#include "analysis/FrameAnalysis.h"
#include "analysis/ProgressBox.h"
#include "analysis/WindowCapture.h"
#include "media/Asset.h"
#include "media/PresentationTimeline.h"
#include "media/Track.h"

#include <stop_token>

namespace tallvex::analysis {

// The first phase of the frame analysis over one video track: every stride-th frame, reduced and
// toned, scored against the examined frame before it; and, with a capture, the frames of its
// windows kept as images.
//
// A track that key frames split into stretches is read by several readers side by side, each
// stretch from its own key frame with a decoder thread of its own: frame threads pay for their
// overlap with a good deal of extra work, and the stretches need none of it. The scores are the
// same as from one reader over the whole track: each stretch scores its own frames, and the first
// examined frame of a stretch is scored against the last one of the stretch before.
class ScoringPass {
public:
    // The track's timeline must outlive the pass.
    ScoringPass(media::Asset asset, media::Track track, const media::PresentationTimeline& timeline,
                FrameAnalysisOptions options);

    // Fills the scores, the score list and, with a capture, its windows; no candidates. Reports
    // its progress from 0 to 1. A stretch that meets damaged or missing data ends there and the
    // frames it could not read are counted in the coverage; the readers' other errors (that of
    // the first stretch that failed) are thrown, and CancellationError.
    ScoringResult run(ProgressBox& progress, std::stop_token stop,
                      const WindowCapture* capture) const;

private:
    media::Asset m_asset;
    media::Track m_track;
    const media::PresentationTimeline& m_timeline;
    FrameAnalysisOptions m_options;
};

} // namespace tallvex::analysis
