#pragma once

#include "analysis/FrameMeasureRecorder.h"
#include "analysis/FrameMeasureTable.h"
#include "analysis/FrameScoring.h"
#include "analysis/ScoreSeries.h"
#include "analysis/WindowCapture.h"
#include "core/Error.h"
#include "core/ProgressPhase.h"
#include "cuts/EditMarker.h"
#include "media/Asset.h"
#include "media/PresentationTimeline.h"
#include "media/ReadBudget.h"
#include "media/Track.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tallvex::analysis {

struct FrameAnalysisOptions {
    // Processors to plan the pass and the refinements for; 0: those this process may run on.
    unsigned processorCount = 0;
    // The pass as a plain full decode: one reader over the whole track that decodes every frame,
    // also those the scoring skips and nothing depends on. The results are the same either way;
    // this only costs time (for tests and benchmarks).
    bool decodeEveryFrame = false;
    // The shortest stretch, in frames, that the pass gives a reader of its own to decode side by
    // side with the others; 0: chosen from the track's length and the processors.
    std::int64_t stretchFrames = 0;
};

// What the reading of a track may spend (the read plan's budget): the options' processors and
// the track's picture size, codec and intra-only pictures.
media::ReadBudget readBudget(const media::Track& track, const FrameAnalysisOptions& options);

// How much of the track the pass could read: the frames it examines (every stride-th in
// presentation order) and those of them that never came, because their data is damaged or not in
// the file. Stretches read in any order add up to the same figures.
struct PassCoverage {
    std::int64_t examined = 0;
    std::int64_t missing = 0;
    std::optional<std::int64_t> firstMissing; // the earliest ordinal missing
    // The first error that ended a stretch early (a Media error for damaged data), if any.
    std::optional<Error> damage;
};

// What the pass found.
struct ScoringResult {
    // Each examined frame against the one examined before it, plainly (tileDifferenceScore).
    ScoreSeries plain;
    // The same frames by how far their layout of light and dark moved (block means): busy
    // pictures churn every pixel and hardly move it, so a cut into or out of one stands out here.
    ScoreSeries layout;
    // And by how far their colour moved (chroma block means), for shots of equal brightness that
    // differ in hue; 0 for pictures without colour.
    ScoreSeries colour;
    std::vector<Candidate> candidates;
    CapturedWindows windows; // what the pass kept of its capture; empty without one
    PassCoverage coverage;
    // Every frame's measures where the pass decoded every frame (pictures decoded from others);
    // empty where it decoded only those it looks at (intra-only tracks).
    FrameMeasureTable measures;
    // Where it decoded only those it looks at: the reduced images of the examined frames around
    // those that stand out, in ordinal order, which the refinements need not decode again.
    std::vector<FrameMeasureRecorder::Held> examinedImages;
};

// Finds the cuts of a video track by decoding it: the pass decodes the track once (in stretches
// from key frames, side by side), measures every frame against the few before it, scores every
// few frames against the previous examined one (plainly, by layout and by colour) and takes the
// outstanding differences as candidates; each refinement then puts a candidate on its exact frame
// from the measures of the frames around it. Where pictures are decoded from others, the pass
// decodes every frame and the refinements decode nothing; intra-only frames decode on their own,
// so there the pass decodes only the frames it scores and each refinement the few it needs. The
// caller runs the two stages, so that it can judge what the pass kept of its windows before the
// refinements start.
class FrameAnalysis {
public:
    // A video track of an opened asset. Builds the track's sample table if it is not there yet
    // (throws its error).
    FrameAnalysis(media::Asset asset, media::Track track, FrameAnalysisOptions options = {});

    // The pass, with its progress from 0 to 1: the scores, the candidates (none when there are
    // too few scores to judge by) and, with a capture, the frames of its windows as luma images
    // (full range, high-quality scaling, exactly as the window reader gives them), and how much
    // of the track it could read. Damaged or missing data does not end the pass: it is counted
    // in the coverage. Throws the readers' other errors and CancellationError.
    ScoringResult scoreFrames(const ProgressReporter& progress, std::stop_token stop,
                              const WindowCapture* capture = nullptr) const;

    // A candidate stands for a cut within the stride before it; where one of `cuts` is that cut,
    // there is nothing left to refine.
    void dropCandidatesAtCuts(std::vector<Candidate>& candidates,
                              const std::vector<cuts::EditMarker>& cuts) const;

    // The refinements of the candidates, with their progress from 0 to 1 as they finish: the
    // markers, merged and sorted. A refinement reads the frames it looks at from the pass's
    // `measures` where they hold them all, else decodes them, except those of the pass's
    // `examinedImages`. Throws the first refinement's error and CancellationError.
    std::vector<cuts::EditMarker>
    refine(const std::vector<Candidate>& candidates, const ProgressReporter& progress,
           std::stop_token stop, const FrameMeasureTable* measures = nullptr,
           const std::vector<FrameMeasureRecorder::Held>* examinedImages = nullptr) const;

    const media::Track& track() const { return m_track; }
    // The presentation times of the track's frames, by ordinal.
    const media::PresentationTimeline& timeline() const { return *m_timeline; }

private:
    media::Asset m_asset;
    media::Track m_track;
    FrameAnalysisOptions m_options;
    std::shared_ptr<const media::PresentationTimeline> m_timeline;
    std::int64_t m_stride;
};

} // namespace tallvex::analysis
