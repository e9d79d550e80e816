#include "analysis/RefineAround.h"

#include "analysis/AdaptiveYield.h"
#include "analysis/LumaDownscale.h"
#include "core/CancellationError.h"
#include "media/FrameReader.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

namespace tallvex::analysis {

namespace {

constexpr std::size_t kCutTestFramesBefore = 4;
constexpr std::size_t kCutTestFramesAfter = 4;

} // namespace

std::optional<scan::EditMarker> refineAround(const RefinementContext& context, std::int64_t ordinal,
                                             std::stop_token stop) {
    // The window is centred on the candidate frame's own time, so it stays on the cut where
    // frames are not evenly spaced from time zero.
    std::optional<media::MediaTime> centre =
        context.timeline ? context.timeline->timeOf(ordinal) : std::nullopt;
    if (!centre) {
        centre = media::MediaTime::make(ordinal * context.rate.denominator,
                                        static_cast<std::int32_t>(context.rate.numerator));
    }
    media::MediaTime half =
        media::MediaTime::make(context.radius * context.rate.denominator,
                               static_cast<std::int32_t>(context.rate.numerator));
    media::MediaTime start = *centre - half;
    if (!start.isNumeric() || start < media::MediaTime::zero()) {
        start = media::MediaTime::zero();
    }
    media::MediaTime end = *centre + half;
    if (context.duration.isNumeric() && !(end < context.duration)) {
        end = context.duration;
    }

    std::unique_ptr<media::AssetReader> reader =
        media::makeRefinementReader(context.asset, context.track, start, end);
    if (!reader) {
        return std::nullopt;
    }

    std::size_t pixels =
        static_cast<std::size_t>(context.width) * static_cast<std::size_t>(context.height);
    // Every readable frame of the window, kept for the cut test around the best one.
    std::vector<scan::LumaImage> images;
    std::vector<std::uint8_t> current(pixels, 0);
    float best = -1.0f;
    std::size_t bestImage = 0;
    media::MediaTime bestTime;
    AdaptiveYield pacing;

    while (const media::DecodedFrame* frame = reader->copyNextSampleBuffer()) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        pacing.tick();
        if (!downscaleLuma(*frame, context.width, context.height, current)) {
            continue;
        }
        if (!images.empty()) {
            const std::vector<std::uint8_t>& previous = images.back();
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                sum += static_cast<std::uint64_t>(std::abs(int{current[i]} - int{previous[i]}));
            }
            float difference =
                pixels == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(pixels);
            if (best < difference) { // on equal differences the earlier frame stays
                best = difference;
                bestImage = images.size();
                bestTime = frame->presentationTime();
            }
        }
        images.push_back(current);
    }
    if (best < 0.0f) {
        return std::nullopt;
    }
    // The most different frame of any window is not yet a cut: a dissolve, a flash, fast motion
    // or a still picture has one too. Keep it only when the frames around it pass the same tests
    // a key frame must pass, over the same span: four frames either side.
    std::size_t first = bestImage >= kCutTestFramesBefore ? bestImage - kCutTestFramesBefore : 0;
    std::size_t last = std::min(bestImage + kCutTestFramesAfter + 1, images.size());
    std::optional<scan::CutVerdict> verdict = scan::testWindowForCut(
        std::span<const scan::LumaImage>(images.data() + first, last - first), context.cutTest);
    if (!verdict || !verdict->keep) {
        return std::nullopt;
    }
    return scan::EditMarker{scan::frameIndexAt(bestTime, context.rate), bestTime, std::nullopt};
}

} // namespace tallvex::analysis
