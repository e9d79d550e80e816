#include "analysis/RefineAround.h"

#include "analysis/AdaptiveYield.h"
#include "analysis/LumaDownscale.h"
#include "core/CancellationError.h"
#include "media/FrameReader.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace tallvex::analysis {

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
    std::vector<std::uint8_t> current(pixels, 0);
    std::vector<std::uint8_t> previous(pixels, 0);
    bool havePrevious = false;
    float best = -1.0f;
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
        if (havePrevious) {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                sum += static_cast<std::uint64_t>(std::abs(int{current[i]} - int{previous[i]}));
            }
            float difference =
                pixels == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(pixels);
            if (best < difference) { // on equal differences the earlier frame stays
                best = difference;
                bestTime = frame->presentationTime();
            }
        }
        std::swap(current, previous);
        havePrevious = true;
    }
    if (best < 0.0f) {
        return std::nullopt;
    }
    return scan::EditMarker{scan::frameIndexAt(bestTime, context.rate), bestTime, std::nullopt};
}

} // namespace tallvex::analysis
