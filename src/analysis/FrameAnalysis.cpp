#include "analysis/FrameAnalysis.h"

#include "analysis/LumaDownscale.h"
#include "analysis/LumaToneCurve.h"
#include "analysis/PresentationTimeline.h"
#include "analysis/ProgressBox.h"
#include "analysis/RefineAround.h"
#include "analysis/RefinementScheduler.h"
#include "core/Processors.h"
#include "media/Asset.h"
#include "media/FrameReader.h"
#include "media/PlanarScaler.h"
#include "scan/FrameRate.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace tallvex::analysis {

namespace {

constexpr double kScoringShare = 0.3;
constexpr std::int64_t kProgressCadence = 32;
constexpr std::size_t kMinimumScores = 8;
constexpr std::size_t kReservedScores = 65536;
// Candidates within this many ordinals of a stronger one are dropped. Wider windows (up to 20
// ordinals) lose one of two cuts close together (a short shot, both ends of a black slug, a flash
// next to a cut); each refinement searches only its own stride, so close candidates no longer
// land on the same frame, and a duplicate that still does is merged afterwards.
constexpr std::int64_t kSuppressionWindow = 2;
// With so narrow a suppression, a busy shot (every frame changes a lot) would send a candidate
// every few frames to refinement; an outlier must stand out from one side at least.
constexpr float kLocalContrast = 1.6f;

// The state of one detection, from the opened file to the candidates. Its sequential reader is
// cancelled on every way out of the detection, with or without an error.
struct Detection {
    media::Asset asset;
    media::Track track;
    media::MediaTime duration;
    std::unique_ptr<media::AssetReader> reader;
    PresentationTimeline timeline;

    Detection(media::Asset a, media::Track t, std::unique_ptr<media::AssetReader> r,
              PresentationTimeline tl)
        : asset(std::move(a)), track(std::move(t)), duration(asset.duration()),
          reader(std::move(r)), timeline(std::move(tl)) {}
    Detection(Detection&&) = default;
    Detection& operator=(Detection&&) = delete;
    ~Detection() {
        if (reader) {
            reader->cancelReading();
        }
    }
};

std::optional<Detection> openDetection(const std::filesystem::path& file) {
    media::Asset asset = media::Asset::open(file);
    std::vector<media::Track> video = asset.tracksWithMediaType(media::MediaType::video);
    if (video.empty()) {
        return std::nullopt;
    }
    media::Track track = video.front();
    auto reader = media::makeFrameReader(asset, track);
    PresentationTimeline timeline(*track.sampleTable());
    return Detection(asset, track, std::move(reader), std::move(timeline));
}

// Keeps the frames of a capture's windows as the pass goes by them.
class WindowCollector {
public:
    explicit WindowCollector(scan::WindowCapture* capture) : m_capture(capture) {
        if (m_capture == nullptr) {
            return;
        }
        m_capture->images.assign(m_capture->windows.size(), {});
        for (std::size_t i = 0; i < m_capture->windows.size(); ++i) {
            m_order.push_back(i);
        }
        std::stable_sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) {
            return m_capture->windows[a].start < m_capture->windows[b].start;
        });
    }

    void offer(const media::DecodedFrame& frame, media::MediaTime time) {
        if (m_capture == nullptr) {
            return;
        }
        // Windows that ended before this frame are done: the frames come in presentation order.
        while (m_first < m_order.size() && !(time < m_capture->windows[m_order[m_first]].end())) {
            ++m_first;
        }
        bool scaled = false;
        for (std::size_t k = m_first; k < m_order.size(); ++k) {
            std::size_t w = m_order[k];
            const media::TimeRange& window = m_capture->windows[w];
            if (time < window.start) {
                break;
            }
            auto& images = m_capture->images[w];
            if (!window.containsTime(time) ||
                static_cast<int>(images.size()) >= m_capture->maxFrames) {
                continue;
            }
            if (!scaled) {
                m_image.assign(static_cast<std::size_t>(m_capture->width) *
                                   static_cast<std::size_t>(m_capture->height),
                               0);
                // As the window reader scales them, so that the key frames are judged alike.
                if (!frame.scaledLuma(m_capture->width, m_capture->height, m_image.data()) &&
                    frame.lumaPlane().base == nullptr) {
                    return;
                }
                scaled = true;
            }
            images.push_back(m_image);
        }
    }

private:
    scan::WindowCapture* m_capture;
    std::vector<std::size_t> m_order; // windows by start time
    std::size_t m_first = 0;
    std::vector<std::uint8_t> m_image;
};

// The frames the pass looks at: every stride-th in presentation order, and those of the capture's
// windows. The reader leaves the others out where nothing depends on them.
class FrameDemand {
public:
    FrameDemand(const PresentationTimeline& timeline, std::int64_t stride,
                const scan::WindowCapture* capture)
        : m_timeline(timeline), m_stride(stride) {
        if (capture == nullptr) {
            return;
        }
        // The windows' union, as disjoint ranges sorted by start.
        std::vector<media::TimeRange> windows = capture->windows;
        std::sort(windows.begin(), windows.end(),
                  [](const auto& a, const auto& b) { return a.start < b.start; });
        for (const media::TimeRange& w : windows) {
            if (!m_windows.empty() && !(m_windows.back().end() < w.start)) {
                if (m_windows.back().end() < w.end()) {
                    m_windows.back() =
                        media::TimeRange::fromStartEnd(m_windows.back().start, w.end());
                }
                continue;
            }
            m_windows.push_back(w);
        }
    }

    bool operator()(media::MediaTime time) const {
        std::optional<std::int64_t> ordinal = m_timeline.ordinalAt(time);
        if (!ordinal || *ordinal % m_stride == 0) {
            return true;
        }
        auto after = std::upper_bound(
            m_windows.begin(), m_windows.end(), time,
            [](media::MediaTime t, const media::TimeRange& w) { return t < w.start; });
        return after != m_windows.begin() && std::prev(after)->containsTime(time);
    }

private:
    const PresentationTimeline& m_timeline;
    std::int64_t m_stride;
    std::vector<media::TimeRange> m_windows;
};

ScoringResult scoreFrames(Detection& detection, ProgressBox& progress, std::stop_token stop,
                          scan::WindowCapture* capture, const FrameAnalysisOptions& options) {
    double durationSeconds = detection.duration.seconds();
    double divisor =
        std::isnan(durationSeconds) || durationSeconds < 0.001 ? 0.001 : durationSeconds;
    std::int64_t stride = frameStride(detection.track.nominalFrameRate());
    const auto& curve = lumaToneCurve();

    ScoringResult result;
    result.scoreList.reserve(kReservedScores);
    std::size_t pixels = static_cast<std::size_t>(kAnalysisWidth) * kAnalysisHeight;
    std::vector<std::uint8_t> current(pixels, 0);
    std::vector<std::uint8_t> previous(pixels, 0);
    bool havePrevious = false;
    std::int64_t delivered = 0;
    WindowCollector windows(capture);
    if (!options.decodeEveryFrame) {
        detection.reader->setFrameDemand(FrameDemand(detection.timeline, stride, capture));
    }

    media::readFrames(
        *detection.reader, stop,
        [&](const media::DecodedFrame& frame, media::MediaTime time, std::int64_t) {
            // The frame's place in presentation order, from the sample table.
            std::int64_t ordinal = detection.timeline.ordinalAt(time).value_or(delivered);
            ++delivered;
            windows.offer(frame, time);
            double f = time.seconds() / divisor;
            f = std::isnan(f) || f >= 1.0 ? 1.0 : std::max(f, 0.0);
            if (ordinal % kProgressCadence == 0) {
                progress.report(std::min(kScoringShare * f, 1.0));
            }
            if (ordinal % stride != 0) {
                return;
            }
            if (!downscaleLuma(frame, kAnalysisWidth, kAnalysisHeight, current)) {
                return;
            }
            for (std::uint8_t& byte : current) {
                byte = curve[byte];
            }
            if (havePrevious) {
                float s = tileDifferenceScore(previous, current, kAnalysisWidth, kAnalysisHeight);
                result.scores[ordinal] = s;
                result.scoreList.push_back(s);
            }
            std::swap(current, previous);
            havePrevious = true;
        });

    if (result.scoreList.size() >= kMinimumScores) {
        result.candidates =
            selectCandidates(result.scores, result.scoreList, std::max(durationSeconds, 0.0),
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
                              frameStride(detection->track.nominalFrameRate()),
                              detection->track.sampleTable()->everySampleIsFullSync()};
    unsigned processors =
        options.processorCount != 0 ? options.processorCount : availableProcessorCount();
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
