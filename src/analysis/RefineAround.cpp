#include "analysis/RefineAround.h"

#include "analysis/AdaptiveYield.h"
#include "analysis/FrameMeasureRecorder.h"
#include "analysis/LumaDownscale.h"
#include "analysis/TableRunMeasures.h"
#include "core/CancellationError.h"
#include "cuts/FrameRunSlice.h"
#include "media/FrameReader.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace tallvex::analysis {

namespace {

constexpr std::int64_t kCutTestFrames = 4;    // either side of the refined frame
constexpr std::int64_t kInsertTestFrames = 8; // either side, for two cuts a few frames apart
// The frames before the refined one that the boundaries of an insert ending there can reach.
constexpr std::int64_t kInsertReach = 5;

// `count` frame durations at the track's rate.
media::MediaTime framesOf(const RefinementContext& context, std::int64_t count) {
    return media::MediaTime::make(count * context.rate.denominator,
                                  static_cast<std::int32_t>(context.rate.numerator));
}

using Frames = std::vector<FrameMeasureRecorder::Held>;

// The reduced frames of ordinals [firstOrdinal, lastOrdinal], in order, decoded from the file:
// for a track whose pass kept no measures of the frames it skipped.
Frames decodeFrames(const RefinementContext& context, std::int64_t firstOrdinal,
                    std::int64_t lastOrdinal, std::stop_token stop,
                    media::WantedFrames wanted = {}) {
    Frames frames;
    std::optional<media::MediaTime> first = context.timeline->timeOf(firstOrdinal);
    std::optional<media::MediaTime> last = context.timeline->timeOf(lastOrdinal);
    if (lastOrdinal < firstOrdinal || !first || !last) {
        return frames;
    }
    media::MediaTime end = *last + framesOf(context, 1);
    if (context.duration.isNumeric() && !(end < context.duration)) {
        end = context.duration;
    }
    std::unique_ptr<media::AssetReader> reader = media::makeRefinementReader(
        context.asset, context.track, *first, end, context.decoderThreads, std::move(wanted),
        // The levels of the pass's images and measures, which decoded frames stand beside.
        media::kPixelFormat420f);
    if (!reader) {
        return frames; // no frames: no marker
    }
    std::vector<std::uint8_t> image(
        static_cast<std::size_t>(context.width) * static_cast<std::size_t>(context.height), 0);
    AdaptiveYield pacing;
    while (const media::DecodedFrame* frame = reader->copyNextSampleBuffer()) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        pacing.tick();
        std::optional<std::int64_t> ordinal =
            context.timeline->ordinalAt(frame->presentationTime());
        if (ordinal && *ordinal > lastOrdinal) {
            break;
        }
        if (ordinal && *ordinal >= firstOrdinal &&
            downscaleLuma(*frame, context.width, context.height, image)) {
            frames.push_back({*ordinal, image, FrameMeasureRecorder::colourOf(*frame)});
        }
    }
    return frames;
}

// The frames of both, in ordinal order; where both hold a frame, the first's stands.
Frames mergeFrames(Frames first, Frames second) {
    Frames frames;
    frames.reserve(first.size() + second.size());
    auto f = first.begin();
    for (FrameMeasureRecorder::Held& frame : second) {
        while (f != first.end() && f->ordinal < frame.ordinal) {
            frames.push_back(std::move(*f++));
        }
        if (f != first.end() && f->ordinal == frame.ordinal) {
            continue;
        }
        frames.push_back(std::move(frame));
    }
    frames.insert(frames.end(), std::make_move_iterator(f), std::make_move_iterator(first.end()));
    return frames;
}

// The frames of `frames` (in ordinal order) from ordinal `first` to `last`.
Frames framesBetween(const Frames& frames, std::int64_t first, std::int64_t last) {
    auto byOrdinal = [](const FrameMeasureRecorder::Held& held, std::int64_t ordinal) {
        return held.ordinal < ordinal;
    };
    auto from = std::lower_bound(frames.begin(), frames.end(), first, byOrdinal);
    return {from, std::lower_bound(from, frames.end(), last + 1, byOrdinal)};
}

// The reduced frames of ordinals [firstOrdinal, lastOrdinal], in order: those the pass kept, those
// refinements close by decoded, and the others decoded (and added to `decoded`).
Frames framesInRun(const RefinementContext& context, std::int64_t firstOrdinal,
                   std::int64_t lastOrdinal, std::stop_token stop, Frames* decoded) {
    if (context.examinedImages == nullptr && decoded == nullptr) {
        return decodeFrames(context, firstOrdinal, lastOrdinal, stop);
    }
    // The kept image of a frame stands for it, also where a read decoded it anyway.
    Frames held = context.examinedImages != nullptr
                      ? framesBetween(*context.examinedImages, firstOrdinal, lastOrdinal)
                      : Frames{};
    if (decoded != nullptr) {
        held = mergeFrames(std::move(held), framesBetween(*decoded, firstOrdinal, lastOrdinal));
    }
    if (static_cast<std::int64_t>(held.size()) == lastOrdinal - firstOrdinal + 1) {
        return held;
    }
    std::vector<std::int64_t> heldOrdinals;
    for (const FrameMeasureRecorder::Held& frame : held) {
        heldOrdinals.push_back(frame.ordinal);
    }
    Frames fresh = decodeFrames(context, firstOrdinal, lastOrdinal, stop,
                                media::WantedFrames::allBut(std::move(heldOrdinals)));
    if (decoded != nullptr) {
        *decoded = mergeFrames(std::move(*decoded), fresh);
    }
    return mergeFrames(std::move(held), std::move(fresh));
}

// The measures of decoded frames, in order, of ordinals [first, last].
FrameMeasureTable measuresOf(const RefinementContext& context, const Frames& frames,
                             std::int64_t first, std::int64_t last) {
    FrameMeasureTable table(static_cast<std::size_t>(std::max<std::int64_t>(last - first + 1, 0)),
                            first);
    FrameMeasureRecorder recorder(table, context.width, context.height);
    for (const FrameMeasureRecorder::Held& frame : frames) {
        recorder.record(frame.ordinal, frame.image, frame.colour);
    }
    return table;
}

// The frame of the run that differs most from the one before it (the later frame of the pair, so
// never the run's first), among those whose ordinal lies in [first, last]; on equal differences
// the earlier stays. By the plain differences, the layout's or the colour's. None with fewer than
// two frames.
enum class Measure { plain, layout, colour };
std::optional<std::size_t> mostDifferentFrame(const TableRunMeasures& run, std::int64_t first,
                                              std::int64_t last, Measure measure = Measure::plain) {
    std::optional<std::size_t> best;
    double bestDifference = -1.0;
    for (std::size_t k = 1; k < run.size(); ++k) {
        if (run.ordinal(k) < first || run.ordinal(k) > last) {
            continue;
        }
        double difference = measure == Measure::layout   ? run.layoutDifference(k - 1).value_or(0.0)
                            : measure == Measure::colour ? run.colourDifference(k - 1).value_or(0.0)
                                                         : run.difference(k - 1, k);
        if (bestDifference < difference) {
            bestDifference = difference;
            best = k;
        }
    }
    return best;
}

cuts::FrameRunSlice around(const TableRunMeasures& run, std::size_t frame, std::int64_t reach) {
    auto r = static_cast<std::size_t>(reach);
    std::size_t first = frame >= r ? frame - r : 0;
    std::size_t last = std::min(frame + r + 1, run.size());
    return {run, first, last - first};
}

// The verdict on the frames of one run: the markers, or that the run is too narrow to tell (a
// second strong change close by may make the best frame one end of a short insert).
struct RunVerdict {
    std::vector<cuts::EditMarker> markers;
    bool needsWiderRun = false;
};

RunVerdict judgeRun(const RefinementContext& context, const TableRunMeasures& run,
                    std::int64_t searchFirst, std::int64_t searchLast, bool wide) {
    // The frame before the span's first is the previous examined frame, whose own candidate
    // stands for a cut there. Where that cut outweighs the span's frames (a shot of a few frames
    // between two cuts), the most different frame of the rest is tested too.
    std::optional<std::size_t> best = mostDifferentFrame(run, searchFirst, searchLast);
    if (!best) {
        return {};
    }
    std::optional<std::size_t> inner;
    if (run.ordinal(*best) == searchFirst) {
        inner = mostDifferentFrame(run, searchFirst + 1, searchLast);
    }
    // A marker on a frame of the run, with how clearly its change stands out.
    struct Marked {
        std::size_t frame;
        double confidence;
    };
    // Shots of a few frames in a row: the other frames of the span whose change is one of several
    // cuts close together, each the other's runner-up, beside those found.
    auto markersAt = [&](std::vector<Marked> marked) {
        std::vector<Marked> among;
        for (std::size_t k = 1; k < run.size(); ++k) {
            const bool nearFound = std::any_of(marked.begin(), marked.end(), [k](const Marked& m) {
                return k + 1 >= m.frame && k <= m.frame + 1;
            });
            if (run.ordinal(k) < searchFirst || run.ordinal(k) > searchLast || nearFound) {
                continue;
            }
            if (auto verdict = cuts::testCutAmongOthers(run, k - 1, context.cutTest)) {
                among.push_back({k, verdict->confidence});
            }
        }
        marked.insert(marked.end(), among.begin(), among.end());
        RunVerdict verdict;
        for (const Marked& m : marked) {
            if (auto time = context.timeline->timeOf(run.ordinal(m.frame))) {
                verdict.markers.push_back({cuts::frameIndexAt(*time, context.rate), *time,
                                           static_cast<float>(m.confidence)});
            }
        }
        return verdict;
    };
    // The most different frame of any window is not yet a cut: a dissolve, a flash, fast motion
    // or a still picture has one too. Keep it only when the frames around it pass the same tests
    // a key frame must pass, over the same span: four frames either side, the change its own.
    // The marker's confidence is the verdict's.
    // A cut into an odd frame goes on that frame, the one before the most different.
    auto passes = [&](std::size_t frame) -> std::optional<Marked> {
        cuts::FrameRunSlice test = around(run, frame, kCutTestFrames);
        std::optional<cuts::CutVerdict> verdict = cuts::testWindowForCut(test, context.cutTest);
        if (!verdict || !verdict->keep) {
            return std::nullopt;
        }
        const std::size_t marked = test.first() + verdict->boundary + 1;
        if (marked == frame || (verdict->intoOddFrame && marked + 1 == frame)) {
            return Marked{marked, verdict->confidence};
        }
        return std::nullopt;
    };
    std::optional<Marked> cut = passes(*best);
    // Into, out of or between busy pictures the plain differences all look alike; the change of
    // the picture's layout shows where the new shot starts. Between shots of equal brightness,
    // the change of colour does.
    for (Measure measure : {Measure::layout, Measure::colour}) {
        if (cut) {
            break;
        }
        if (auto other = mostDifferentFrame(run, searchFirst, searchLast, measure);
            other && *other != *best) {
            cut = passes(*other);
        }
    }
    if (cut && inner) {
        if (std::optional<Marked> second = passes(*inner)) {
            return markersAt({*cut, *second});
        }
    }

    // Two cuts a few frames apart (a black slug, a very short shot): where the second is much
    // weaker than the first, the first passes the test above alone; else they fail it, each the
    // other's runner-up. Look for the pair around the most different frame, unless the frames
    // close to it already show there is none.
    cuts::FrameRunSlice near = around(run, *best, kInsertReach);
    if (cuts::mayEndShortInsert(near, *best - 1 - near.first(), context.cutTest)) {
        if (!wide) {
            return {{}, true};
        }
        cuts::FrameRunSlice around8 = around(run, *best, kInsertTestFrames);
        std::size_t bestBoundary = *best - 1 - around8.first();
        if (auto insert = cuts::findShortInsert(around8, context.cutTest);
            insert && (insert->first == bestBoundary || insert->second == bestBoundary)) {
            if (insert->onFlash) {
                return markersAt({{around8.first() + insert->first + 1, insert->confidence}});
            }
            return markersAt({{around8.first() + insert->first + 1, insert->confidence},
                              {around8.first() + insert->second + 1, insert->confidence}});
        }
    }
    return cut ? markersAt({*cut}) : markersAt({});
}

} // namespace

// The search span and the insert test's frames either side of it; the span ends one frame after
// the candidate, and the test's run reaches one frame beyond its frames.
std::int64_t framesLookedAtBefore(std::int64_t searchSpan) {
    return searchSpan + kInsertTestFrames;
}

std::int64_t framesLookedAtAfter() {
    return 1 + kInsertTestFrames + 1;
}

std::vector<cuts::EditMarker> refineAround(const RefinementContext& context, std::int64_t ordinal,
                                           std::stop_token stop, Frames* decoded) {
    if (context.timeline == nullptr) {
        return {};
    }
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    // The candidate says the cut lies within the stride before it (one frame of slack either
    // way); the tests look at the frames around that span, widest for two cuts a few frames
    // apart.
    const std::int64_t searchFirst = ordinal - context.searchSpan;
    const std::int64_t searchLast = ordinal + 1;
    const auto frames = static_cast<std::int64_t>(context.timeline->size());
    const std::int64_t lookFirst =
        std::max<std::int64_t>(ordinal - framesLookedAtBefore(context.searchSpan), 0);
    const std::int64_t lookLast =
        std::min<std::int64_t>(ordinal + framesLookedAtAfter(), frames - 1);
    if (lookLast < lookFirst) {
        return {};
    }
    if (context.measures != nullptr && context.measures->covers(lookFirst, lookLast)) {
        return judgeRun(context, TableRunMeasures(*context.measures, lookFirst, lookLast),
                        searchFirst, searchLast, true)
            .markers;
    }
    // Decoding: the frames the cut test needs first, the wider run only when they cannot tell
    // (most candidates are plain cuts: the narrow run is all they cost); the wider run decodes
    // only the frames either side of the narrow one.
    const std::int64_t narrowFirst = std::max<std::int64_t>(searchFirst - kInsertReach, 0);
    const std::int64_t narrowLast =
        std::min<std::int64_t>(searchLast + kCutTestFrames + 1, frames - 1);
    Frames narrow = framesInRun(context, narrowFirst, narrowLast, stop, decoded);
    RunVerdict verdict =
        judgeRun(context,
                 TableRunMeasures(measuresOf(context, narrow, narrowFirst, narrowLast), narrowFirst,
                                  narrowLast),
                 searchFirst, searchLast, false);
    if (!verdict.needsWiderRun) {
        return verdict.markers;
    }
    Frames wide = framesInRun(context, lookFirst, narrowFirst - 1, stop, decoded);
    wide.insert(wide.end(), narrow.begin(), narrow.end());
    Frames after = framesInRun(context, narrowLast + 1, lookLast, stop, decoded);
    wide.insert(wide.end(), after.begin(), after.end());
    return judgeRun(context,
                    TableRunMeasures(measuresOf(context, wide, lookFirst, lookLast), lookFirst,
                                     lookLast),
                    searchFirst, searchLast, true)
        .markers;
}

} // namespace tallvex::analysis
