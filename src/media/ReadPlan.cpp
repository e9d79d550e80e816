#include "media/ReadPlan.h"

#include "media/CodecProperties.h"
#include "media/StretchSamples.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace tallvex::media {

namespace {

// Stretches shorter than this spend too much on starting: a seek, and for pictures decoded from
// others the few frames past the end that the last ones of the stretch need.
constexpr std::int64_t kMinimumStretchFrames = 48;
// A few stretches per reader, so that the readers finish close together.
constexpr std::int64_t kStretchesPerReader = 4;
// The readers of a pass side by side: eight at 1080p within the reference budget, so that a film
// whose key frames lie 250 frames apart reads its eight stretches at once instead of in two
// rounds, and one at 4K.
constexpr std::size_t kMostReaders = 16;
constexpr double kReferenceBytesPerPixel = 20.0;
// A reader of pictures predicted from two at most holds those two, the one it decodes and the one
// it hands out: about 17 MB at 1080p 4:2:2 (measured), so that one reader per processor fits.
constexpr double kTwoPictureReferenceBytesPerPixel = 8.0;
constexpr double kDecodedBytesPerPixel = 8.0;
constexpr int kMostThreads = 16; // libavcodec's own limit for its automatic count
// A reader of intra-only pictures refers to none: it holds the picture it decodes and the one it
// hands out.
constexpr int kIntraReaderPictures = 2;
constexpr int kMostRefinementThreads = 4;
// Two or three refinements decode at once, each a short window: a few threads each decode it
// about as fast as many, with a fraction of the memory. Where pictures are decoded from others,
// frame threads beyond two cost more work than they save time on so few frames.
constexpr int kRefinementThreads = 2;
constexpr int kIntraRefinementThreads = 4;
// The largest lowres factor asked for (MJPEG's own limit); a decoder caps it at its own.
constexpr int kMostLowres = 3;

double picturePixels(const ReadBudget& budget) {
    return budget.width > 0 && budget.height > 0 ? static_cast<double>(budget.width) * budget.height
                                                 : 1920.0 * 1080.0;
}

// Stretches of a track that is read at its examined frames only, made to start on one and to
// read up to just after their last: a read always decodes its range's first and last frames,
// which would otherwise be two more decodes a stretch. The frames after a stretch's last examined
// one stay in its count, unread.
void alignToExaminedFrames(std::vector<ReadStretch>& stretches,
                           const PresentationTimeline& timeline, std::int64_t stride) {
    std::vector<ReadStretch> aligned;
    for (const ReadStretch& stretch : stretches) {
        if (aligned.empty()) {
            aligned.push_back(stretch);
            continue;
        }
        const std::int64_t first = (stretch.first + stride - 1) / stride * stride;
        if (first >= stretch.end) { // no examined frame of its own: the one before takes it
            aligned.back().end = stretch.end;
            aligned.back().work += stretch.work;
            continue;
        }
        aligned.back().end = first;
        aligned.push_back(stretch);
        aligned.back().first = first;
    }
    for (std::size_t i = 0; i < aligned.size(); ++i) {
        ReadStretch& stretch = aligned[i];
        const MediaTime start = *timeline.timeOf(stretch.first);
        if (i + 1 == aligned.size()) {
            stretch.range = TimeRange::make(start, MediaTime::positiveInfinity());
        } else {
            const std::int64_t lastExamined = (stretch.end - 1) / stride * stride;
            stretch.range = TimeRange::fromStartEnd(start, *timeline.timeOf(lastExamined + 1));
        }
    }
    stretches = std::move(aligned);
}

} // namespace

DecodeOptions planDecodeOptions(FourCC codec, int width, int height) {
    DecodeOptions options;
    if (codec == makeFourCC('a', 'v', 'c', '1') || codec == makeFourCC('a', 'v', 'c', '3')) {
        // Measured on the accuracy corpus and the bench films: no marker moves, and the decode
        // costs 0.72 to 0.92 of the exact one. HEVC's filter is left on: skipping it saves
        // little and drifts by levels a cut test can see at long-GOP key frames. MPEG-2 stays
        // at full size: a quarter adds false cuts, a half drifts close to the smallest cut.
        options.skipLoopFilter = true;
    } else if (codec == makeFourCC('j', 'p', 'e', 'g') || codec == makeFourCC('m', 'j', 'p', 'a')) {
        // A fraction of the size, never below 384 x 216, where the reduced images and the
        // colour blocks still come from many pixels: 1080p decodes at a quarter, 720p at half.
        while (options.lowres < kMostLowres && (width >> (options.lowres + 1)) >= 384 &&
               (height >> (options.lowres + 1)) >= 216) {
            ++options.lowres;
        }
    }
    return options;
}

int affordableDecodedPictures(const ReadBudget& budget) {
    if (budget.width <= 0 || budget.height <= 0) {
        return 1;
    }
    const double picture =
        static_cast<double>(budget.width) * budget.height * kDecodedBytesPerPixel;
    return std::max(1, static_cast<int>(budget.decodedPictureBytes / picture));
}

std::vector<ReadStretch> planStretches(const SampleTable& table,
                                       const PresentationTimeline& timeline,
                                       std::int64_t minimumFrames, std::int64_t wanted,
                                       bool recoveryPoints) {
    const auto total = static_cast<std::int64_t>(timeline.size());
    if (total == 0) {
        return {};
    }
    minimumFrames = std::max<std::int64_t>(minimumFrames, 1);
    wanted = std::max<std::int64_t>(wanted, 1);

    // The work before each ordinal, and the ordinals of the key frames.
    std::vector<std::int64_t> bytes(static_cast<std::size_t>(total), 0);
    std::vector<std::int64_t> keys;
    std::int64_t known = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Sample& sample = table.sample(i);
        if (!sample.presented) {
            continue;
        }
        MediaTime time = MediaTime::make(sample.presentationTime, table.timescale());
        std::optional<std::int64_t> ordinal = timeline.ordinalAt(time);
        if (!ordinal) {
            continue;
        }
        std::int64_t size = std::max<std::int64_t>(sample.size, 0);
        bytes[static_cast<std::size_t>(*ordinal)] += size;
        known += size;
        if (sample.startsDecoding(recoveryPoints) && *ordinal > 0) {
            keys.push_back(*ordinal);
        }
    }
    std::sort(keys.begin(), keys.end());
    // Decoding a frame costs about as much for its pictures as for half an average frame's bytes
    // (measured on H.264 and HEVC at 720p): stretches of heavy shots are worth more than their
    // frame count, and light ones are not worth nothing.
    const std::int64_t perFrame = std::max<std::int64_t>(known / total / 2, 1);
    std::vector<std::int64_t> before(static_cast<std::size_t>(total) + 1, 0);
    for (std::int64_t o = 0; o < total; ++o) {
        auto u = static_cast<std::size_t>(o);
        before[u + 1] = before[u] + bytes[u] + perFrame;
    }
    const std::int64_t target = before.back() / wanted;

    std::vector<std::int64_t> starts{0};
    for (std::int64_t key : keys) {
        auto k = static_cast<std::size_t>(key);
        auto last = static_cast<std::size_t>(starts.back());
        // Enough behind the last start, and leaving enough for the stretch after it.
        if (key - starts.back() >= minimumFrames && total - key >= minimumFrames &&
            before[k] - before[last] >= target) {
            starts.push_back(key);
        }
    }
    std::vector<ReadStretch> stretches;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        ReadStretch stretch;
        stretch.first = starts[i];
        stretch.end = i + 1 < starts.size() ? starts[i + 1] : total;
        MediaTime start = *timeline.timeOf(stretch.first);
        stretch.range = i + 1 < starts.size()
                            ? TimeRange::fromStartEnd(start, *timeline.timeOf(stretch.end))
                            : TimeRange::make(start, MediaTime::positiveInfinity());
        stretch.work = before[static_cast<std::size_t>(stretch.end)] -
                       before[static_cast<std::size_t>(stretch.first)];
        stretch.startsAtRecoveryPoints = recoveryPoints;
        stretches.push_back(stretch);
    }
    return stretches;
}

ReadPlan planPass(const SampleTable& table, const PresentationTimeline& timeline,
                  const PassRequest& request, const ReadBudget& budget) {
    const auto total = static_cast<std::int64_t>(timeline.size());
    const unsigned processors = std::max(budget.processors, 1u);
    const bool twoPictures = codecPredictsFromTwoPictures(budget.codec);
    const double referenceBytes =
        picturePixels(budget) *
        (twoPictures ? kTwoPictureReferenceBytesPerPixel : kReferenceBytesPerPixel);
    const auto affordable =
        budget.intraOnly
            ? static_cast<std::size_t>(
                  std::max(1, affordableDecodedPictures(budget) / kIntraReaderPictures))
            : static_cast<std::size_t>(std::max(1.0, budget.passReferenceBytes / referenceBytes));
    const std::size_t readersAtMost = std::min<std::size_t>({processors, kMostReaders, affordable});
    const std::int64_t minimumFrames =
        request.stretchFrames > 0 ? request.stretchFrames : kMinimumStretchFrames;
    const std::int64_t wantedStretches =
        request.stretchFrames > 0 ? total
                                  : kStretchesPerReader * static_cast<std::int64_t>(readersAtMost);
    // The plain full decode the savings are checked against reads the track in one go.
    // Intra-only tracks are read in stretches too: readers side by side with a thread each cost
    // no more than decoding alone, where slice threads cost two fifths more work. Where pictures
    // are so big that a second reader would not fit the budget, one reader with threads (which
    // share their pictures) reads the track.
    std::vector<ReadStretch> stretches;
    if (!request.decodeEveryFrame && readersAtMost >= 2) {
        stretches = planStretches(table, timeline, minimumFrames, wantedStretches, twoPictures);
    }
    ReadPlan plan;
    // Where pictures are decoded from others, every frame is decoded once, so that the
    // refinements decode nothing again. Intra-only frames decode on their own: the pass decodes
    // only those it looks at, and a refinement the few it needs.
    if (!request.decodeEveryFrame && budget.intraOnly) {
        plan.wanted = WantedFrames::everyNth(request.stride, request.windows);
        plan.decodesOnlyExamined = true;
        if (request.windows.empty()) {
            alignToExaminedFrames(stretches, timeline, std::max<std::int64_t>(request.stride, 1));
        }
    }
    const DecodeOptions options = planDecodeOptions(budget.codec, budget.width, budget.height);
    if (stretches.size() <= 1) {
        // One reader over the whole track, with as many decoder threads as suit the machine and
        // the memory (every frame thread holds a picture: 50 MB and more at 4K).
        ReadStretch whole;
        whole.end = total;
        whole.decodeOptions = options;
        const int threadsAtMost = std::min(static_cast<int>(processors) + 1, kMostThreads);
        if (const int pictures = affordableDecodedPictures(budget); pictures < threadsAtMost) {
            whole.decoderThreads = pictures;
        }
        plan.stretches.push_back(whole);
        plan.order.push_back(0);
        return plan;
    }
    const std::size_t count = stretches.size();
    plan.readers = static_cast<unsigned>(std::min(readersAtMost, count));
    // Each reader's decoder gets its share of the processors as frame threads (one where readers
    // are as many as the processors), and a stretch with more to decode than that share covers
    // (pictures that take much more decoding than the others') more threads, by its share of the
    // work, so that it does not finish long after the rest.
    std::int64_t work = 0;
    for (const ReadStretch& stretch : stretches) {
        work += stretch.work;
    }
    const int base = std::max(1, static_cast<int>((processors + plan.readers / 2) / plan.readers));
    for (ReadStretch& stretch : stretches) {
        double share = static_cast<double>(stretch.work) * processors /
                       static_cast<double>(std::max<std::int64_t>(work, 1));
        stretch.decoderThreads =
            std::clamp(static_cast<int>(std::ceil(share - 0.05)), base, kMostThreads);
        stretch.decodeOptions = options;
        // Stretches run side by side in whatever order the readers take them.
        stretch.readsOnFromKeptDecoders = false;
    }
    plan.stretches = std::move(stretches);
    // The longest stretches first, so that no long one is left running alone at the end.
    for (std::size_t i = 0; i < count; ++i) {
        plan.order.push_back(i);
    }
    std::stable_sort(plan.order.begin(), plan.order.end(), [&](std::size_t a, std::size_t b) {
        return plan.stretches[a].work > plan.stretches[b].work;
    });
    return plan;
}

unsigned refinementSlots(unsigned processors) {
    return processors >= 4 ? 3 : 2;
}

RefinementReads planRefinements(const ReadBudget& budget, bool decodesFrames) {
    const unsigned processors = budget.processors;
    const int pictures = affordableDecodedPictures(budget);
    RefinementReads reads;
    reads.slots = decodesFrames && budget.intraOnly
                      ? std::clamp(static_cast<unsigned>(pictures / kIntraReaderPictures), 1u,
                                   std::max(processors, 1u))
                      : refinementSlots(processors);
    const auto affordable =
        static_cast<unsigned>(std::max(1, pictures / static_cast<int>(reads.slots)));
    reads.decoderThreads = static_cast<int>(std::clamp(
        std::min(processors / reads.slots, affordable), 1u, unsigned{kMostRefinementThreads}));
    return reads;
}

ReadStretch planRefinementRead(const TimeRange& range, int decoderThreads,
                               const ReadBudget& budget) {
    ReadStretch stretch;
    stretch.range = range;
    stretch.decoderThreads = decoderThreads > 0 ? decoderThreads
                             : budget.intraOnly ? kIntraRefinementThreads
                                                : kRefinementThreads;
    stretch.decodeOptions = planDecodeOptions(budget.codec, budget.width, budget.height);
    // Refinements run side by side in whatever order their threads take them: each decodes from
    // its own key frame, so that its frames never depend on which ran before.
    stretch.readsOnFromKeptDecoders = false;
    // An open GOP's key frame is as good a start as the pass's stretches take; otherwise a
    // broadcast file, whose key frames all are, decodes from its first frame for every window.
    stretch.startsAtRecoveryPoints = codecPredictsFromTwoPictures(budget.codec);
    return stretch;
}

std::vector<std::size_t> skippedSamples(const SampleTable& table,
                                        const PresentationTimeline& timeline,
                                        const ReadStretch& stretch, const WantedFrames& wanted,
                                        bool intraOnly) {
    const StretchSamples samples(&table, &timeline, stretch, wanted, intraOnly);
    std::vector<std::size_t> skipped;
    if (samples.nothingInRange() || !samples.filtersPackets()) {
        return skipped;
    }
    const std::size_t first = samples.isRangeRead() ? samples.keySample() : 0;
    const std::size_t last = samples.isRangeRead() ? samples.lastNeededSample() : table.size() - 1;
    for (std::size_t i = first; i <= last && i < table.size(); ++i) {
        if (samples.useOf(table.presentationTime(i)) == StretchSamples::Use::leaveOut) {
            skipped.push_back(i);
        }
    }
    return skipped;
}

} // namespace tallvex::media
