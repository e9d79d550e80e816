#include "analysis/FrameAnalysis.h"

#include "analysis/LumaDownscale.h"
#include "analysis/PresentationTimeline.h"
#include "analysis/ProgressBox.h"
#include "analysis/RefineAround.h"
#include "analysis/RefinementScheduler.h"
#include "analysis/ScoringPass.h"
#include "core/Processors.h"
#include "media/Asset.h"
#include "scan/FrameRate.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tallvex::analysis {

namespace {

constexpr double kScoringShare = 0.3;
constexpr std::size_t kMinimumScores = 8;
// Candidates within this many ordinals of a stronger one are dropped. Wider windows (up to 20
// ordinals) lose one of two cuts close together (a short shot, both ends of a black slug, a flash
// next to a cut); each refinement searches only its own stride, so close candidates no longer
// land on the same frame, and a duplicate that still does is merged afterwards.
constexpr std::int64_t kSuppressionWindow = 2;
// With so narrow a suppression, a busy shot (every frame changes a lot) would send a candidate
// every few frames to refinement; an outlier must stand out from one side at least.
constexpr float kLocalContrast = 1.6f;

// The state of one detection, from the opened file to the candidates.
struct Detection {
    media::Asset asset;
    media::Track track;
    media::MediaTime duration;
    PresentationTimeline timeline;
};

std::optional<Detection> openDetection(const std::filesystem::path& file) {
    media::Asset asset = media::Asset::open(file);
    std::vector<media::Track> video = asset.tracksWithMediaType(media::MediaType::video);
    if (video.empty()) {
        return std::nullopt;
    }
    media::Track track = video.front();
    PresentationTimeline timeline(*track.sampleTable());
    media::MediaTime duration = asset.duration();
    return Detection{std::move(asset), std::move(track), duration, std::move(timeline)};
}

ScoringResult scoreFrames(Detection& detection, ProgressBox& progress, std::stop_token stop,
                          scan::WindowCapture* capture, const FrameAnalysisOptions& options) {
    ScoringPass pass(detection.asset, detection.track, detection.timeline, options);
    ScoringResult result = pass.run(progress, stop, capture);
    double durationSeconds = detection.duration.seconds();
    if (result.scoreList.size() >= kMinimumScores) {
        result.candidates = selectCandidates(result.scores, result.scoreList, durationSeconds,
                                             kSuppressionWindow, kLocalContrast);
    }
    return result;
}

// A candidate stands for a cut within the stride before it; where a confirmed key frame is that
// cut, there is nothing left to refine.
void dropCandidatesAtConfirmedCuts(std::vector<Candidate>& candidates,
                                   const std::vector<scan::EditMarker>& confirmed,
                                   const PresentationTimeline& timeline, std::int64_t stride) {
    std::vector<std::int64_t> cuts;
    for (const scan::EditMarker& marker : confirmed) {
        if (auto ordinal = timeline.ordinalAt(marker.time)) {
            cuts.push_back(*ordinal);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::erase_if(candidates, [&](const Candidate& candidate) {
        auto near = std::lower_bound(cuts.begin(), cuts.end(), candidate.first - stride);
        return near != cuts.end() && *near <= candidate.first + stride;
    });
}

} // namespace

ScoringResult scoreFramesOfFile(const std::filesystem::path& file,
                                const scan::ProgressReporter& progress, std::stop_token stop,
                                const FrameAnalysisOptions& options) {
    std::optional<Detection> detection = openDetection(file);
    if (!detection) {
        return {};
    }
    ProgressBox box(progress);
    return scoreFrames(*detection, box, stop, nullptr, options);
}

std::vector<scan::EditMarker> detectEditsByDecoding(const std::filesystem::path& file,
                                                    const scan::ProgressReporter& progress,
                                                    std::stop_token stop,
                                                    scan::WindowCapture* capture,
                                                    const FrameAnalysisOptions& options) {
    std::optional<Detection> detection = openDetection(file);
    if (!detection) {
        return {};
    }
    ProgressBox box(progress);
    ScoringResult scoring = scoreFrames(*detection, box, stop, capture, options);
    if (capture != nullptr && capture->confirmKeyframes) {
        capture->confirmed = capture->confirmKeyframes();
        dropCandidatesAtConfirmedCuts(scoring.candidates, *capture->confirmed, detection->timeline,
                                      frameStride(detection->track.nominalFrameRate()));
    }

    if (scoring.scoreList.size() < kMinimumScores) {
        box.report(kScoringShare);
        return {};
    }
    if (scoring.candidates.empty()) {
        box.report(1.0);
        return {};
    }

    RefinementContext context{detection->asset,
                              detection->track,
                              &detection->timeline,
                              scan::frameRateFrom(detection->track.minFrameDuration(),
                                                  detection->track.nominalFrameRate()),
                              detection->duration,
                              kAnalysisWidth,
                              kAnalysisHeight,
                              scan::CutTestTuning{},
                              frameStride(detection->track.nominalFrameRate())};
    unsigned processors =
        options.processorCount != 0 ? options.processorCount : availableProcessorCount();
    // Where pictures are decoded from others, frame threads cost extra work on a short window:
    // the refinements at once share the processors, up to four threads each.
    if (!detection->track.sampleTable()->everySampleIsFullSync()) {
        context.decoderThreads =
            static_cast<int>(std::clamp(processors / refinementSlots(processors), 1u, 4u));
    }
    std::vector<scan::EditMarker> markers = refineCandidates(
        scoring.candidates,
        [&context](std::int64_t ordinal, std::stop_token token) {
            return refineAround(context, ordinal, token);
        },
        processors, box, stop);
    box.report(1.0);
    return markers;
}

} // namespace tallvex::analysis
