#include "analysis/ScoringPass.h"

#include "analysis/ExaminedImageKeeper.h"
#include "analysis/FrameMeasureRecorder.h"
#include "analysis/LumaDownscale.h"
#include "analysis/LumaToneCurve.h"
#include "analysis/RefineAround.h"
#include "analysis/WindowCollector.h"
#include "core/CancellationError.h"
#include "core/Error.h"
#include "core/WorkerGroup.h"
#include "cuts/CutWindowTest.h"
#include "media/FrameReader.h"
#include "media/MediaError.h"
#include "media/ReadPlan.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tallvex::analysis {

namespace {

constexpr std::int64_t kProgressCadence = 32;
constexpr std::size_t kReservedScores = 65536;
// Reduced images of examined frames kept for the refinements: 5.5 KB each, 45 MB in all.
constexpr std::ptrdiff_t kMostExaminedImages = 8192;
// A track may start with pictures no decoder shows (the leading pictures of an open GOP, which
// refer to a GOP that is not there; the reorder delay of a container without presentation
// times): a file that starts this few frames late is not missing them.
constexpr std::int64_t kLeadingFramesMayBeDropped = 4;

// The pass's progress, shared by its readers: the share of the timeline behind them.
class PassProgress {
public:
    PassProgress(ProgressBox& box, std::int64_t total) : m_box(box), m_total(total) {}

    void advance(std::int64_t frames) {
        std::lock_guard lock(m_mutex);
        m_done += frames;
        double f = m_total > 0 ? static_cast<double>(m_done) / static_cast<double>(m_total) : 1.0;
        m_box.report(std::clamp(f, 0.0, 1.0));
    }

private:
    ProgressBox& m_box;
    std::int64_t m_total;
    std::mutex m_mutex;
    std::int64_t m_done = 0;
};

// An examined frame's scores against the examined frame before it: plain, by layout, by colour.
struct ExaminedScores {
    std::int64_t ordinal;
    float plain;
    float layout;
    float colour;
};

// What one reader saw of its stretch.
struct StretchScores {
    std::vector<ExaminedScores> scores; // in ordinal order
    FrameMeasureRecorder::Colour firstColour;
    FrameMeasureRecorder::Colour lastColour;
    std::optional<std::int64_t> firstExamined;
    std::vector<std::uint8_t> firstImage; // reduced and toned
    std::vector<std::uint8_t> lastImage;
    WindowCollector::Images windows;
    PassCoverage coverage;
    // The first frames it measured, which the frames before the stretch are measured against
    // once the stretches are joined, and the last ones, which the next stretch's are.
    std::vector<FrameMeasureRecorder::Held> head;
    std::deque<FrameMeasureRecorder::Held> tail;
    std::vector<FrameMeasureRecorder::Held> examinedImages; // in ordinal order
};

// How far two reduced images' layouts of light and dark lie apart.
float layoutScore(const std::vector<std::uint8_t>& previous,
                  const std::vector<std::uint8_t>& current) {
    return static_cast<float>(
        cuts::blockMeanDifference(previous, current, kAnalysisWidth, kAnalysisHeight));
}

bool isDamagedMedia(const Error& error) {
    return error.domain() == media::kMediaErrorDomain &&
           error.code() == static_cast<int>(media::MediaErrorCode::damaged);
}

// The examined frames (every stride-th ordinal) of [first, end).
std::int64_t examinedIn(std::int64_t first, std::int64_t end, std::int64_t stride) {
    if (end <= first) {
        return 0;
    }
    const std::int64_t from = (first + stride - 1) / stride;
    const std::int64_t to = (end + stride - 1) / stride;
    return to - from;
}

// Reads one stretch with `reader` (set up, not started) and scores its examined frames.
// With a measure table, every frame the reader hands out is measured into it.
StretchScores scoreStretch(media::AssetReader& reader, const media::ReadStretch& stretch,
                           const media::PresentationTimeline& timeline, std::int64_t stride,
                           const WindowCapture* capture, FrameMeasureTable* measures,
                           std::atomic<std::ptrdiff_t>* keepBudget, PassProgress& progress,
                           std::stop_token stop) {
    // The reader is cancelled on every way out, with or without an error.
    struct CancelOnExit {
        media::AssetReader& reader;
        ~CancelOnExit() { reader.cancelReading(); }
    } cancelOnExit{reader};

    const auto& curve = lumaToneCurve();
    StretchScores result;
    std::size_t pixels = static_cast<std::size_t>(kAnalysisWidth) * kAnalysisHeight;
    std::vector<std::uint8_t> current(pixels, 0);
    std::vector<std::uint8_t> previous(pixels, 0);
    std::vector<std::uint8_t> plain(pixels, 0);
    FrameMeasureRecorder::Colour previousColour;
    bool havePrevious = false;
    std::optional<FrameMeasureRecorder> recorder;
    if (measures != nullptr) {
        recorder.emplace(*measures, kAnalysisWidth, kAnalysisHeight);
    }
    std::int64_t delivered = 0;
    std::int64_t counted = stretch.first; // frames behind this reader, as far as reported
    WindowCollector windows(capture, result.windows);
    std::optional<ExaminedImageKeeper> keeper;
    if (keepBudget != nullptr) {
        keeper.emplace(stride, framesLookedAtBefore(stride), framesLookedAtAfter(), *keepBudget);
    }
    // The examined frames that never came (damaged or missing data) are counted as the frames
    // come, in order: every examined ordinal passed over is one.
    PassCoverage& coverage = result.coverage;
    coverage.examined = examinedIn(stretch.first, stretch.end, stride);
    std::int64_t nextExamined = stretch.first; // no examined frame before it is still to come
    auto missUpTo = [&](std::int64_t end) {
        const std::int64_t lost = examinedIn(nextExamined, end, stride);
        if (lost > 0 && !coverage.firstMissing) {
            coverage.firstMissing = (nextExamined + stride - 1) / stride * stride;
        }
        coverage.missing += lost;
        nextExamined = std::max(nextExamined, end);
    };

    try {
        media::readFrames(
            reader, stop,
            [&](const media::DecodedFrame& frame, media::MediaTime time, std::int64_t) {
                // The frame's place in presentation order, from the sample table.
                std::int64_t ordinal = timeline.ordinalAt(time).value_or(stretch.first + delivered);
                ++delivered;
                windows.offer(frame, time);
                if (ordinal % kProgressCadence == 0 && ordinal > counted) {
                    progress.advance(ordinal - counted);
                    counted = ordinal;
                }
                if (delivered == 1 && stretch.first == 0 && ordinal <= kLeadingFramesMayBeDropped) {
                    nextExamined = ordinal; // the track's leading pictures, which decoders drop
                }
                if (ordinal >= nextExamined && ordinal < stretch.end) {
                    missUpTo(ordinal);
                    nextExamined = ordinal + 1;
                }
                const bool examined = ordinal % stride == 0;
                if (!examined && !recorder) {
                    return;
                }
                if (!downscaleLuma(frame, kAnalysisWidth, kAnalysisHeight, plain)) {
                    return;
                }
                FrameMeasureRecorder::Colour colour = FrameMeasureRecorder::colourOf(frame);
                if (recorder && ordinal >= stretch.first && ordinal < stretch.end) {
                    recorder->record(ordinal, plain, colour);
                    if (result.head.size() < FrameMeasureTable::kReach) {
                        result.head.push_back({ordinal, plain, colour});
                    }
                }
                if (!examined) {
                    return;
                }
                current = plain;
                for (std::uint8_t& byte : current) {
                    byte = curve[byte];
                }
                if (havePrevious) {
                    result.scores.push_back(
                        {ordinal,
                         tileDifferenceScore(previous, current, kAnalysisWidth, kAnalysisHeight),
                         layoutScore(previous, current),
                         FrameMeasureRecorder::colourDifference(previousColour, colour)});
                }
                if (keeper) {
                    std::optional<ExaminedImageKeeper::Scores> scores;
                    if (havePrevious) {
                        const ExaminedScores& last = result.scores.back();
                        scores = ExaminedImageKeeper::Scores{last.plain, last.layout, last.colour};
                    }
                    keeper->offer({ordinal, plain, colour}, scores);
                }
                if (!havePrevious) {
                    result.firstExamined = ordinal;
                    result.firstImage = current;
                    result.firstColour = colour;
                }
                std::swap(current, previous);
                previousColour = std::move(colour);
                havePrevious = true;
            });
    } catch (const Error& error) {
        // Damaged or missing data ends this stretch where it is; what it scored stands, and the
        // scan judges by how much is missing whether the file can be scanned at all.
        if (!isDamagedMedia(error)) {
            throw;
        }
        coverage.damage = error;
    }
    missUpTo(stretch.end);
    if (stretch.end > counted) {
        progress.advance(stretch.end - counted);
    }
    if (havePrevious) {
        result.lastImage = std::move(previous);
        result.lastColour = std::move(previousColour);
    }
    if (recorder) {
        result.tail = recorder->held();
    }
    if (keeper) {
        result.examinedImages = keeper->take();
    }
    return result;
}

// Measures the first frames of each stretch against the last ones of the stretch before, as one
// reader over the track measures them.
void joinMeasures(const std::vector<StretchScores>& stretches, FrameMeasureTable& measures) {
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        FrameMeasureRecorder recorder(measures, kAnalysisWidth, kAnalysisHeight);
        for (const FrameMeasureRecorder::Held& held : stretches[i - 1].tail) {
            recorder.hold(held.ordinal, held.image, held.colour);
        }
        for (const FrameMeasureRecorder::Held& held : stretches[i].head) {
            recorder.record(held.ordinal, held.image, held.colour);
        }
    }
}

// Joins the stretches, in order, into the scores one reader over the track gives.
ScoringResult joinStretches(std::vector<StretchScores>& stretches) {
    ScoringResult result;
    for (ScoreSeries* series : {&result.plain, &result.layout, &result.colour}) {
        series->inOrder.reserve(kReservedScores);
    }
    const std::vector<std::uint8_t>* before = nullptr; // the last examined image so far
    const FrameMeasureRecorder::Colour* beforeColour = nullptr;
    auto add = [&result](const ExaminedScores& examined) {
        result.plain.add(examined.ordinal, examined.plain);
        result.layout.add(examined.ordinal, examined.layout);
        result.colour.add(examined.ordinal, examined.colour);
    };
    for (StretchScores& stretch : stretches) {
        PassCoverage& coverage = result.coverage;
        coverage.examined += stretch.coverage.examined;
        coverage.missing += stretch.coverage.missing;
        if (!coverage.firstMissing) {
            coverage.firstMissing = stretch.coverage.firstMissing;
        }
        if (!coverage.damage) {
            coverage.damage = stretch.coverage.damage;
        }
        if (!stretch.firstExamined) {
            continue;
        }
        if (before != nullptr) {
            add({*stretch.firstExamined,
                 tileDifferenceScore(*before, stretch.firstImage, kAnalysisWidth, kAnalysisHeight),
                 layoutScore(*before, stretch.firstImage),
                 FrameMeasureRecorder::colourDifference(*beforeColour, stretch.firstColour)});
        }
        for (const ExaminedScores& examined : stretch.scores) {
            add(examined);
        }
        before = &stretch.lastImage;
        beforeColour = &stretch.lastColour;
    }
    return result;
}

} // namespace

ScoringPass::ScoringPass(media::Asset asset, media::Track track,
                         const media::PresentationTimeline& timeline, FrameAnalysisOptions options)
    : m_asset(std::move(asset)), m_track(std::move(track)), m_timeline(timeline),
      m_options(options) {}

ScoringResult ScoringPass::run(ProgressBox& box, std::stop_token stop,
                               const WindowCapture* capture) const {
    const auto total = static_cast<std::int64_t>(m_timeline.size());
    const std::int64_t stride = frameStride(m_track.nominalFrameRate(), total);
    media::PassRequest request;
    request.stride = stride;
    if (capture != nullptr) {
        request.windows = capture->windows;
    }
    request.decodeEveryFrame = m_options.decodeEveryFrame;
    request.stretchFrames = m_options.stretchFrames;
    const media::ReadPlan plan = media::planPass(*m_track.sampleTable(), m_timeline, request,
                                                 readBudget(m_track, m_options));
    // Where every frame is decoded, every frame is measured, so that the refinements decode
    // nothing again.
    const bool measureEveryFrame = !plan.decodesOnlyExamined;
    FrameMeasureTable measures(measureEveryFrame ? static_cast<std::size_t>(total) : 0);
    FrameMeasureTable* measuring = measureEveryFrame ? &measures : nullptr;
    // Without measures, the pass keeps the images of the examined frames around those that stand
    // out, up to a budget, for the refinements.
    std::atomic<std::ptrdiff_t> keepBudget{kMostExaminedImages};
    std::atomic<std::ptrdiff_t>* keeping =
        measuring == nullptr && capture == nullptr ? &keepBudget : nullptr;
    PassProgress progress(box, total);

    std::vector<StretchScores> stretches(plan.stretches.size());
    runWorkerGroup(
        plan.stretches.size(), plan.readers, stop, [&](std::size_t n, std::stop_token token) {
            const std::size_t i = plan.order[n];
            const media::ReadStretch& stretch = plan.stretches[i];
            std::unique_ptr<media::AssetReader> reader = media::makeFrameReader(m_asset, m_track);
            reader->setStretch(stretch, plan.wanted);
            stretches[i] = scoreStretch(*reader, stretch, m_timeline, stride, capture, measuring,
                                        keeping, progress, token);
        });

    ScoringResult result = joinStretches(stretches);
    if (measuring != nullptr) {
        joinMeasures(stretches, measures);
        result.measures = std::move(measures);
    }
    for (StretchScores& stretch : stretches) {
        std::move(stretch.examinedImages.begin(), stretch.examinedImages.end(),
                  std::back_inserter(result.examinedImages));
    }
    if (capture != nullptr) {
        std::vector<WindowCollector::Images> windows;
        for (StretchScores& stretch : stretches) {
            windows.push_back(std::move(stretch.windows));
        }
        result.windows = WindowCollector::join(*capture, windows);
    }
    return result;
}

} // namespace tallvex::analysis
