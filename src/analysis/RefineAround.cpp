#include "analysis/RefineAround.h"

#include "analysis/AdaptiveYield.h"
#include "analysis/LumaDownscale.h"
#include "core/CancellationError.h"
#include "media/FrameReader.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace tallvex::analysis {

namespace {

constexpr std::int64_t kCutTestFrames = 4;    // either side of the refined frame
constexpr std::int64_t kInsertTestFrames = 8; // either side, for two cuts a few frames apart
// The frames before the refined one that the boundaries of an insert ending there can reach.
constexpr std::int64_t kInsertReach = 5;

// The readable frames of one window, reduced, with their times.
struct WindowFrames {
    std::vector<cuts::LumaImage> images;
    std::vector<media::MediaTime> times;
};

// `count` frame durations at the track's rate.
media::MediaTime framesOf(const RefinementContext& context, std::int64_t count) {
    return media::MediaTime::make(count * context.rate.denominator,
                                  static_cast<std::int32_t>(context.rate.numerator));
}

// A candidate's frame time: from the sample table where there is one, else ordinal / rate.
media::MediaTime frameTime(const RefinementContext& context, std::int64_t ordinal) {
    if (context.timeline != nullptr) {
        if (auto time = context.timeline->timeOf(ordinal)) {
            return *time;
        }
    }
    return framesOf(context, ordinal);
}

// How many frame durations the narrow read starts before the candidate: room for the cut test,
// and one frame more so that the frames at hand can rule out a short insert; but not when that
// frame would make the read start decoding from an earlier key frame.
std::int64_t narrowReadBefore(const RefinementContext& context, media::MediaTime centre) {
    std::int64_t before = context.searchSpan + kInsertReach;
    if (auto table = context.track.sampleTable()) {
        auto keyFor = [&](std::int64_t frames) {
            return table->fullSyncSampleAtOrBefore(centre - framesOf(context, frames));
        };
        if (keyFor(before) != keyFor(before - 1)) {
            return before - 1;
        }
    }
    return before;
}

// The frames of [centre - before, centre + after] frame durations, clipped to the file.
WindowFrames readWindow(const RefinementContext& context, media::MediaTime centre,
                        std::int64_t before, std::int64_t after, std::stop_token stop,
                        const std::function<bool(const WindowFrames&)>& enough = {}) {
    media::MediaTime start = centre - framesOf(context, before);
    if (!start.isNumeric() || start < media::MediaTime::zero()) {
        start = media::MediaTime::zero();
    }
    media::MediaTime end = centre + framesOf(context, after);
    if (context.duration.isNumeric() && !(end < context.duration)) {
        end = context.duration;
    }

    WindowFrames window;
    std::unique_ptr<media::AssetReader> reader = media::makeRefinementReader(
        context.asset, context.track, start, end, context.decoderThreads);
    if (!reader) {
        return window; // no frames: no marker
    }
    std::vector<std::uint8_t> current(
        static_cast<std::size_t>(context.width) * static_cast<std::size_t>(context.height), 0);
    AdaptiveYield pacing;
    while (const media::DecodedFrame* frame = reader->copyNextSampleBuffer()) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        pacing.tick();
        if (!downscaleLuma(*frame, context.width, context.height, current)) {
            continue;
        }
        window.images.push_back(current);
        window.times.push_back(frame->presentationTime());
        if (enough && enough(window)) {
            break;
        }
    }
    return window;
}

// The frame that differs most from the one before it (the later frame of the pair, so never the
// window's first); on equal differences the earlier stays. Only frames whose ordinal lies in
// [first, last] may be it (any frame without a timeline). None with fewer than two frames.
std::optional<std::size_t> mostDifferentFrame(const RefinementContext& context,
                                              const WindowFrames& window, std::int64_t first,
                                              std::int64_t last, bool byLayout = false) {
    std::optional<std::size_t> best;
    float bestDifference = -1.0f;
    std::size_t pixels =
        static_cast<std::size_t>(context.width) * static_cast<std::size_t>(context.height);
    for (std::size_t k = 1; k < window.images.size(); ++k) {
        if (context.timeline != nullptr) {
            std::optional<std::int64_t> at = context.timeline->ordinalAt(window.times[k]);
            if (!at || *at < first || *at > last) {
                continue;
            }
        }
        const auto& current = window.images[k];
        const auto& previous = window.images[k - 1];
        float difference = 0.0f;
        if (byLayout) {
            difference = static_cast<float>(
                cuts::blockMeanDifference(previous, current, context.width, context.height));
        } else {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < pixels; ++i) {
                sum += static_cast<std::uint64_t>(std::abs(int{current[i]} - int{previous[i]}));
            }
            difference = pixels == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(pixels);
        }
        if (bestDifference < difference) {
            bestDifference = difference;
            best = k;
        }
    }
    return best;
}

// Whether the window holds the frames `before` ahead of image `image` and `after` behind it as
// any wider window does: consecutive frames of the timeline, fewer only at its ends.
bool holdsAround(const RefinementContext& context, const WindowFrames& window, std::size_t image,
                 std::size_t before, std::size_t after) {
    if (context.timeline == nullptr || image >= window.images.size()) {
        return false;
    }
    auto ordinal = [&](std::size_t i) { return context.timeline->ordinalAt(window.times[i]); };
    std::optional<std::int64_t> at = ordinal(image);
    std::size_t first = image >= before ? image - before : 0;
    std::size_t last = std::min(image + after, window.images.size() - 1);
    std::optional<std::int64_t> from = ordinal(first);
    std::optional<std::int64_t> to = ordinal(last);
    if (!at || !from || !to || *at - *from != static_cast<std::int64_t>(image - first) ||
        *to - *at != static_cast<std::int64_t>(last - image)) {
        return false;
    }
    return (image - first == before || *from == 0) &&
           (last - image == after ||
            *to == static_cast<std::int64_t>(context.timeline->size()) - 1);
}

std::span<const cuts::LumaImage> around(const WindowFrames& window, std::size_t image,
                                        std::int64_t reach) {
    auto r = static_cast<std::size_t>(reach);
    std::size_t first = image >= r ? image - r : 0;
    std::size_t last = std::min(image + r + 1, window.images.size());
    return {window.images.data() + first, last - first};
}

} // namespace

std::vector<cuts::EditMarker> refineAround(const RefinementContext& context, std::int64_t ordinal,
                                           std::stop_token stop) {
    // The window is centred on the candidate frame's own time, so it stays on the cut where
    // frames are not evenly spaced from time zero.
    media::MediaTime centre = frameTime(context, ordinal);
    // The candidate says the cut lies within the stride before it (one frame of slack either
    // way). The read covers that span and the test frames around it: a narrow read for the cut
    // test first, and a wider one for two cuts a few frames apart only when that test fails or a
    // second strong change lies close by (most candidates are plain cuts: the narrow read is all
    // they cost).
    std::int64_t searchFirst = ordinal - context.searchSpan;
    std::int64_t searchLast = ordinal + 1;
    // The frame before the span's first is the previous examined frame, whose own candidate
    // stands for a cut there. Where that cut outweighs the span's frames (a shot of a few frames
    // between two cuts), the most different frame of the rest is tested too.
    auto mostDifferent = [&](const WindowFrames& frames) {
        std::optional<std::size_t> most =
            mostDifferentFrame(context, frames, searchFirst, searchLast);
        std::optional<std::size_t> inner;
        if (most && context.timeline != nullptr &&
            context.timeline->ordinalAt(frames.times[*most]) == searchFirst) {
            inner = mostDifferentFrame(context, frames, searchFirst + 1, searchLast);
        }
        return std::pair{most, inner};
    };
    // The read ends as soon as it holds the cut test's frames after the most different frames.
    auto enough = [&](const WindowFrames& frames) {
        if (context.timeline == nullptr) {
            return false;
        }
        std::optional<std::int64_t> last = context.timeline->ordinalAt(frames.times.back());
        if (!last || *last < searchLast) {
            return false;
        }
        auto [most, inner] = mostDifferent(frames);
        std::optional<std::size_t> latest = inner ? inner : most;
        std::optional<std::int64_t> at =
            latest ? context.timeline->ordinalAt(frames.times[*latest]) : std::nullopt;
        return at && *last >= *at + kCutTestFrames;
    };
    WindowFrames window = readWindow(context, centre, narrowReadBefore(context, centre),
                                     1 + kCutTestFrames + 1, stop, enough);
    auto [best, inner] = mostDifferent(window);
    if (!best) {
        return {};
    }
    auto markerAt = [&](const WindowFrames& frames, std::size_t image) {
        return cuts::EditMarker{cuts::frameIndexAt(frames.times[image], context.rate),
                                frames.times[image], std::nullopt};
    };
    // The most different frame of any window is not yet a cut: a dissolve, a flash, fast motion
    // or a still picture has one too. Keep it only when the frames around it pass the same tests
    // a key frame must pass, over the same span: four frames either side.
    auto passes = [&](std::size_t image, bool ownPeak) {
        std::span<const cuts::LumaImage> test = around(window, image, kCutTestFrames);
        std::optional<cuts::CutVerdict> verdict =
            cuts::testWindowForCut(test, context.cutTest, context.width, context.height);
        return verdict && verdict->keep &&
               (!ownPeak || test.data() + verdict->boundary + 1 == window.images.data() + image);
    };
    bool plainCut = passes(*best, true);
    if (!plainCut) {
        // Into, out of or between busy pictures the plain differences all look alike; the
        // change of the picture's layout shows where the new shot starts.
        if (auto byLayout = mostDifferentFrame(context, window, searchFirst, searchLast, true);
            byLayout && *byLayout != *best && passes(*byLayout, true)) {
            best = byLayout;
            plainCut = true;
        }
    }
    // The second frame is a cut of its own only where its change is the strongest around it.
    if (plainCut && inner && passes(*inner, true)) {
        return {markerAt(window, *best), markerAt(window, *inner)};
    }

    // Two cuts a few frames apart (a black slug, a very short shot): where the second is much
    // weaker than the first, the first passes the test above alone; else they fail it, each the
    // other's runner-up. Look for the pair around the best frame, with room either side; unless
    // the frames at hand already show there is no such pair.
    bool mayBeInsert = !plainCut;
    if (holdsAround(context, window, *best, kInsertReach, kCutTestFrames)) {
        std::span<const cuts::LumaImage> near = around(window, *best, kInsertReach);
        auto boundary = static_cast<std::size_t>(window.images.data() + *best - 1 - near.data());
        mayBeInsert = cuts::mayEndShortInsert(near, boundary, context.cutTest);
    }
    if (!mayBeInsert) {
        return plainCut ? std::vector<cuts::EditMarker>{markerAt(window, *best)}
                        : std::vector<cuts::EditMarker>{};
    }
    const cuts::EditMarker plainMarker = markerAt(window, *best);
    auto plainOrNone = [&] {
        return plainCut ? std::vector<cuts::EditMarker>{plainMarker}
                        : std::vector<cuts::EditMarker>{};
    };
    window = readWindow(context, centre, context.searchSpan + kInsertTestFrames,
                        1 + kInsertTestFrames + 1, stop);
    best = mostDifferentFrame(context, window, searchFirst, searchLast);
    if (!best) {
        return plainOrNone();
    }
    std::span<const cuts::LumaImage> wide = around(window, *best, kInsertTestFrames);
    std::size_t wideFirst = static_cast<std::size_t>(wide.data() - window.images.data());
    auto insert = cuts::findShortInsert(wide, context.cutTest);
    std::size_t bestBoundary = *best - 1 - wideFirst;
    if (!insert || (insert->first != bestBoundary && insert->second != bestBoundary)) {
        return plainOrNone();
    }
    return {markerAt(window, wideFirst + insert->first + 1),
            markerAt(window, wideFirst + insert->second + 1)};
}

} // namespace tallvex::analysis
