#include "analysis/FrameAnalysis.h"

#include "analysis/LumaDownscale.h"
#include "analysis/ProgressBox.h"
#include "analysis/RefineAround.h"
#include "analysis/RefinementScheduler.h"
#include "analysis/ScoringPass.h"
#include "core/Processors.h"
#include "cuts/FrameRate.h"
#include "media/ReadPlan.h"

#include <algorithm>
#include <utility>

namespace tallvex::analysis {

namespace {

// Candidates within this many ordinals of a stronger one are dropped. Wider windows (up to 20
// ordinals) lose one of two cuts close together (a short shot, both ends of a black slug, a flash
// next to a cut); each refinement searches only its own stride, so close candidates no longer
// land on the same frame, and a duplicate that still does is merged afterwards.
constexpr std::int64_t kSuppressionWindow = 1;
// With so narrow a suppression, a busy shot (every frame changes a lot) would send a candidate
// every few frames to refinement; an outlier must stand out from one side at least.
constexpr float kLocalContrast = 1.6f;

} // namespace

media::ReadBudget readBudget(const media::Track& track, const FrameAnalysisOptions& options) {
    media::ReadBudget budget;
    budget.processors =
        options.processorCount != 0 ? options.processorCount : availableProcessorCount();
    budget.width = track.width();
    budget.height = track.height();
    budget.intraOnly = track.isIntraOnly();
    budget.codec = track.mediaSubType();
    return budget;
}

FrameAnalysis::FrameAnalysis(media::Asset asset, media::Track track, FrameAnalysisOptions options)
    : m_asset(std::move(asset)), m_track(std::move(track)), m_options(options),
      m_timeline(m_track.timeline()),
      m_stride(
          frameStride(m_track.nominalFrameRate(), static_cast<std::int64_t>(m_timeline->size()))) {}

ScoringResult FrameAnalysis::scoreFrames(const ProgressReporter& progress, std::stop_token stop,
                                         const WindowCapture* capture) const {
    ProgressBox box(progress);
    ScoringPass pass(m_asset, m_track, *m_timeline, m_options);
    ScoringResult result = pass.run(box, stop, capture);
    if (result.plain.size() >= kMinimumScores) {
        const double seconds = m_asset.duration().seconds();
        // By ordinal; a frame the plain scores chose keeps their score.
        std::map<std::int64_t, float> chosen;
        auto choose = [&](const ScoreSeries& series, bool fallback) {
            for (const Candidate& candidate :
                 selectCandidates(series, seconds, kSuppressionWindow, kLocalContrast, fallback)) {
                chosen.emplace(candidate.ordinal, candidate.score);
            }
        };
        choose(result.plain, true);
        // Where busy pictures fill much of the file, their churn hides a cut into or out of
        // them among the plain scores; their layout scores still show it. And a change of
        // colour alone hides among them too.
        choose(result.layout, false);
        choose(result.colour, false);
        for (const auto& [ordinal, score] : chosen) {
            result.candidates.push_back({ordinal, score});
        }
    }
    box.report(1.0);
    return result;
}

void FrameAnalysis::dropCandidatesAtCuts(std::vector<Candidate>& candidates,
                                         const std::vector<cuts::EditMarker>& cuts) const {
    std::vector<std::int64_t> ordinals;
    for (const cuts::EditMarker& marker : cuts) {
        if (auto ordinal = m_timeline->ordinalAt(marker.time)) {
            ordinals.push_back(*ordinal);
        }
    }
    std::sort(ordinals.begin(), ordinals.end());
    // Only a cut among the frames the candidate's score compares explains it: a cut just after
    // it (the end of a short insert whose other end the candidate stands for) does not.
    std::erase_if(candidates, [&](const Candidate& candidate) {
        auto near =
            std::lower_bound(ordinals.begin(), ordinals.end(), candidate.ordinal - m_stride + 1);
        return near != ordinals.end() && *near <= candidate.ordinal;
    });
}

std::vector<cuts::EditMarker>
FrameAnalysis::refine(const std::vector<Candidate>& candidates, const ProgressReporter& progress,
                      std::stop_token stop, const FrameMeasureTable* measures,
                      const std::vector<FrameMeasureRecorder::Held>* examinedImages) const {
    ProgressBox box(progress);
    if (candidates.empty()) {
        box.report(1.0);
        return {};
    }
    RefinementContext context{m_asset,
                              m_track,
                              m_timeline.get(),
                              cuts::frameRateOf(m_track),
                              m_asset.duration(),
                              kAnalysisWidth,
                              kAnalysisHeight,
                              cuts::CutTestTuning{},
                              m_stride};
    if (measures != nullptr && !measures->empty()) {
        context.measures = measures;
    }
    if (examinedImages != nullptr && !examinedImages->empty()) {
        context.examinedImages = examinedImages;
    }
    const media::RefinementReads reads =
        media::planRefinements(readBudget(m_track, m_options), context.measures == nullptr);
    context.decoderThreads = reads.decoderThreads;
    // Intra-only frames decode alike in any read, so refinements whose frames overlap run one
    // after another and decode each frame once; elsewhere each decodes from its own key frame.
    const bool intraOnly = m_track.isIntraOnly();
    const std::int64_t groupGap =
        intraOnly ? framesLookedAtBefore(m_stride) + framesLookedAtAfter() : 0;
    std::vector<cuts::EditMarker> markers = refineCandidates(
        candidates,
        [&context, intraOnly](std::span<const std::int64_t> ordinals, std::stop_token token) {
            std::vector<FrameMeasureRecorder::Held> decoded;
            std::vector<cuts::EditMarker> found;
            for (std::int64_t ordinal : ordinals) {
                std::vector<cuts::EditMarker> some =
                    refineAround(context, ordinal, token, intraOnly ? &decoded : nullptr);
                found.insert(found.end(), some.begin(), some.end());
            }
            return found;
        },
        reads.slots, box, stop, groupGap);
    box.report(1.0);
    return markers;
}

} // namespace tallvex::analysis
