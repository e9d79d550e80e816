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

std::vector<scan::EditMarker> refineAround(const RefinementContext& context, std::int64_t ordinal,
                                           std::stop_token stop) {
    // The window is centred on the candidate frame's own time, so it stays on the cut where
    // frames are not evenly spaced from time zero.
    std::optional<media::MediaTime> centre =
        context.timeline ? context.timeline->timeOf(ordinal) : std::nullopt;
    if (!centre) {
        centre = media::MediaTime::make(ordinal * context.rate.denominator,
                                        static_cast<std::int32_t>(context.rate.numerator));
    }
    // When the search is limited to the candidate's own stride, the window reaches far enough
    // past it for the cut test's four frames on either side.
    std::int64_t radius =
        context.searchSpan > 0
            ? std::max<std::int64_t>(context.radius,
                                     context.searchSpan +
                                         static_cast<std::int64_t>(kCutTestFramesBefore) + 1)
            : context.radius;
    media::MediaTime half = media::MediaTime::make(
        radius * context.rate.denominator, static_cast<std::int32_t>(context.rate.numerator));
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
        return {};
    }

    std::size_t pixels =
        static_cast<std::size_t>(context.width) * static_cast<std::size_t>(context.height);
    // Every readable frame of the window, kept for the cut test around the best one.
    std::vector<scan::LumaImage> images;
    std::vector<media::MediaTime> times;
    std::vector<std::uint8_t> current(pixels, 0);
    float best = -1.0f;
    std::size_t bestImage = 0;
    media::MediaTime bestTime;
    AdaptiveYield pacing;
    // The candidate says the cut lies within the stride before it (one frame of slack either way).
    auto mayBeTheCut = [&](media::MediaTime time) {
        if (context.searchSpan <= 0 || context.timeline == nullptr) {
            return true;
        }
        std::optional<std::int64_t> at = context.timeline->ordinalAt(time);
        return at && *at >= ordinal - context.searchSpan && *at <= ordinal + 1;
    };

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
            if (best < difference && mayBeTheCut(frame->presentationTime())) {
                // on equal differences the earlier frame stays
                best = difference;
                bestImage = images.size();
                bestTime = frame->presentationTime();
            }
        }
        images.push_back(current);
        times.push_back(frame->presentationTime());
    }
    if (best < 0.0f) {
        return {};
    }
    auto markerAt = [&](std::size_t image) {
        return scan::EditMarker{scan::frameIndexAt(times[image], context.rate), times[image],
                                std::nullopt};
    };
    // The most different frame of any window is not yet a cut: a dissolve, a flash, fast motion
    // or a still picture has one too. Keep it only when the frames around it pass the same tests
    // a key frame must pass, over the same span: four frames either side.
    std::size_t first = bestImage >= kCutTestFramesBefore ? bestImage - kCutTestFramesBefore : 0;
    std::size_t last = std::min(bestImage + kCutTestFramesAfter + 1, images.size());
    std::optional<scan::CutVerdict> verdict = scan::testWindowForCut(
        std::span<const scan::LumaImage>(images.data() + first, last - first), context.cutTest);
    if (verdict && verdict->keep) {
        return {markerAt(bestImage)};
    }
    // Two cuts a few frames apart (a black slug, a very short shot) fail the test above, each
    // the other's runner-up. Look for the pair around the best frame, with four frames either
    // side of it.
    std::size_t wideFirst =
        bestImage >= 2 * kCutTestFramesBefore ? bestImage - 2 * kCutTestFramesBefore : 0;
    std::size_t wideLast = std::min(bestImage + 2 * kCutTestFramesAfter + 1, images.size());
    auto insert = scan::findShortInsert(
        std::span<const scan::LumaImage>(images.data() + wideFirst, wideLast - wideFirst),
        context.cutTest);
    std::size_t bestBoundary = bestImage - 1 - wideFirst;
    if (!insert || (insert->first != bestBoundary && insert->second != bestBoundary)) {
        return {};
    }
    return {markerAt(wideFirst + insert->first + 1), markerAt(wideFirst + insert->second + 1)};
}

} // namespace tallvex::analysis
