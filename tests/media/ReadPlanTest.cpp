#include "media/ReadPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace tallvex::media {
namespace {

constexpr std::int32_t kTimescale = 25;

// A track of `sizes.size()` frames at 25 fps, key frames at `keys`. With `reordered`, every
// frame after a key frame is decoded after the one that follows it (a picture shown before the
// one it is decoded from), so decode and presentation order differ.
SampleTable track(const std::vector<std::int64_t>& sizes, const std::vector<std::size_t>& keys,
                  bool reordered = false) {
    std::vector<std::size_t> shown(sizes.size());
    std::iota(shown.begin(), shown.end(), 0);
    if (reordered) {
        for (std::size_t i = 1; i + 1 < shown.size(); i += 2) {
            bool key = std::find(keys.begin(), keys.end(), i) != keys.end() ||
                       std::find(keys.begin(), keys.end(), i + 1) != keys.end();
            if (!key) {
                std::swap(shown[i], shown[i + 1]);
            }
        }
    }
    std::vector<Sample> samples;
    for (std::size_t d = 0; d < sizes.size(); ++d) {
        Sample s;
        s.decodeTime = static_cast<std::int64_t>(d);
        s.presentationTime = static_cast<std::int64_t>(shown[d]);
        s.duration = 1;
        s.size = sizes[shown[d]];
        s.fullSync = std::find(keys.begin(), keys.end(), shown[d]) != keys.end();
        samples.push_back(s);
    }
    return SampleTable(kTimescale, std::move(samples));
}

// The same track with open GOPs: its key frames after the first are recovery points only.
SampleTable withOpenGops(const SampleTable& table) {
    std::vector<Sample> samples = table.samples();
    for (std::size_t i = 1; i < samples.size(); ++i) {
        samples[i].partialSync = samples[i].fullSync;
        samples[i].fullSync = false;
    }
    return SampleTable(table.timescale(), std::move(samples));
}

std::vector<std::size_t> every(std::size_t gop, std::size_t frames) {
    std::vector<std::size_t> keys;
    for (std::size_t k = 0; k < frames; k += gop) {
        keys.push_back(k);
    }
    return keys;
}

MediaTime frame(std::int64_t n) {
    return MediaTime::make(n, kTimescale);
}

std::vector<std::int64_t> starts(const std::vector<ReadStretch>& stretches) {
    std::vector<std::int64_t> firsts;
    for (const ReadStretch& s : stretches) {
        firsts.push_back(s.first);
    }
    return firsts;
}

TEST(ReadPlan, StretchesStartOnKeyFramesAndCoverTheTimelineOnce) {
    struct Case {
        const char* what;
        SampleTable table;
        std::int64_t minimumFrames;
        std::int64_t wanted;
        std::vector<std::int64_t> starts;
        bool recoveryPoints = false;
    };
    const std::vector<std::int64_t> even(240, 100);
    std::vector<std::int64_t> heavy = even; // frames 96 to 143 take far more decoding
    std::fill(heavy.begin() + 96, heavy.begin() + 144, 4000);
    const Case cases[] = {
        // Four wanted: 60 frames of work each; a stretch ends at the first key frame after that,
        // and none is left shorter than 48 frames at the end.
        {"fixed GOP", track(even, every(24, 240)), 48, 4, {0, 72, 144}},
        {"every key frame",
         track(even, every(24, 240)),
         1,
         240,
         {0, 24, 48, 72, 96, 120, 144, 168, 192, 216}},
        {"reordered",
         track(even, every(24, 240), true),
         1,
         240,
         {0, 24, 48, 72, 96, 120, 144, 168, 192, 216}},
        // A sixth of the work is reached within the first heavy GOP, and again by the second
        // alone; the light rest is one stretch.
        {"uneven work", track(heavy, every(24, 240)), 24, 6, {0, 120, 144}},
        {"one key frame", track(even, {0}), 1, 8, {0}},
        {"key frames too close", track(even, every(24, 240)), 200, 8, {0}},
        {"open GOPs", withOpenGops(track(even, every(24, 240), true)), 48, 4, {0}},
        {"open GOPs from recovery points",
         withOpenGops(track(even, every(24, 240), true)),
         48,
         4,
         {0, 72, 144},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresentationTimeline timeline(c.table);
        std::vector<ReadStretch> stretches =
            planStretches(c.table, timeline, c.minimumFrames, c.wanted, c.recoveryPoints);
        EXPECT_EQ(starts(stretches), c.starts);
        ASSERT_FALSE(stretches.empty());
        std::int64_t work = 0;
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            const ReadStretch& s = stretches[i];
            EXPECT_LT(s.first, s.end);
            EXPECT_EQ(s.range.start, MediaTime::make(s.first, kTimescale));
            if (i + 1 < stretches.size()) {
                EXPECT_EQ(s.end, stretches[i + 1].first);
                EXPECT_EQ(s.range.end(), MediaTime::make(s.end, kTimescale));
            } else {
                EXPECT_EQ(s.end, 240);
                EXPECT_TRUE(s.range.end().isPositiveInfinity());
            }
            EXPECT_GT(s.work, 0);
            EXPECT_EQ(s.startsAtRecoveryPoints, c.recoveryPoints);
            work += s.work;
        }
        std::int64_t sizes = 0;
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            sizes += c.table.sample(i).size;
        }
        EXPECT_EQ(work, sizes + 240 * (sizes / 240 / 2)); // sizes and half the mean each
    }
}

TEST(ReadPlan, NoStretchForAnEmptyTrack) {
    SampleTable empty(kTimescale, {});
    PresentationTimeline timeline(empty);
    EXPECT_TRUE(planStretches(empty, timeline, 1, 4).empty());
    EXPECT_EQ(planPass(empty, timeline, {}, {}).stretches.size(), 1u); // one reader finds nothing
}

PassRequest examine(std::int64_t stride, std::vector<TimeRange> windows = {},
                    bool decodeEveryFrame = false, std::int64_t stretchFrames = 0) {
    PassRequest request;
    request.stride = stride;
    request.windows = std::move(windows);
    request.decodeEveryFrame = decodeEveryFrame;
    request.stretchFrames = stretchFrames;
    return request;
}

ReadBudget budget(unsigned processors, int width, int height, bool intraOnly = false,
                  FourCC codec = makeFourCC('a', 'v', 'c', '1')) {
    ReadBudget b;
    b.processors = processors;
    b.width = width;
    b.height = height;
    b.intraOnly = intraOnly;
    b.codec = codec;
    return b;
}

constexpr FourCC kMpeg2 = makeFourCC('m', 'p', '2', 'v');

std::vector<std::int64_t> multiples(std::int64_t step, std::int64_t below) {
    std::vector<std::int64_t> values;
    for (std::int64_t v = 0; v < below; v += step) {
        values.push_back(v);
    }
    return values;
}

// The range ends of stretches of `step` frames: the next one's start, none for the last.
std::vector<std::int64_t> stretchEnds(std::int64_t step, std::int64_t frames) {
    std::vector<std::int64_t> ends = multiples(step, frames);
    ends.erase(ends.begin());
    ends.push_back(-1);
    return ends;
}

// The pass's plan, as tables: a track, what the pass asks and the budget give the stretches
// (their first ordinals and range ends), the readers at once, the threads of each and whether
// every frame is decoded.
TEST(ReadPlan, PassPlansFollowTheTrackAndTheBudget) {
    struct Case {
        const char* what;
        SampleTable table;
        PassRequest request;
        ReadBudget budget;
        std::vector<std::int64_t> starts;
        std::vector<std::int64_t> rangeEnds; // in frames; -1: no end
        unsigned readers;
        std::vector<int> threads;
        bool everyFrame;
    };
    const std::vector<std::int64_t> even(240, 100);
    std::vector<std::int64_t> heavy = even; // the first 48 frames take far more decoding
    std::fill(heavy.begin(), heavy.begin() + 48, 1000);
    const Case cases[] = {
        // Eight readers would fit at 1080p; the 48-frame minimum leaves five stretches, each
        // with its share of the 15 processors.
        {"long GOP, 15 processors",
         track(even, every(24, 240)),
         examine(4),
         budget(15, 1920, 1080),
         {0, 48, 96, 144, 192},
         {48, 96, 144, 192, -1},
         5,
         {3, 3, 3, 3, 3},
         true},
        // The heavy stretch covers more threads, by its share of the work.
        {"uneven work",
         track(heavy, every(24, 240)),
         examine(4),
         budget(15, 1920, 1080),
         {0, 48, 96, 144, 192},
         {48, 96, 144, 192, -1},
         5,
         {9, 3, 3, 3, 3},
         true},
        // MPEG-2's decoders hold few pictures: a reader a processor, each with one thread, and
        // stretches that start at the key frames of open GOPs. H.264 keeps eight at 1080p, with
        // two threads each.
        {"MPEG-2 open GOPs, stretches of 12", withOpenGops(track(even, every(12, 240), true)),
         examine(4, {}, false, 12), budget(15, 1920, 1080, false, kMpeg2), multiples(12, 240),
         stretchEnds(12, 240), 15, std::vector<int>(20, 1), true},
        {"H.264, stretches of 12", track(even, every(12, 240), true), examine(4, {}, false, 12),
         budget(15, 1920, 1080), multiples(12, 240), stretchEnds(12, 240), 8,
         std::vector<int>(20, 2), true},
        // One processor: one reader with libavcodec's threads over the whole track.
        {"one processor",
         track(even, every(24, 240)),
         examine(4),
         budget(1, 1920, 1080),
         {0},
         {-1},
         1,
         {0},
         true},
        // At 4K two readers would fit, the plain full decode asks for one: with no more threads
        // than seven pictures take.
        {"4K, every frame",
         track(even, every(24, 240)),
         examine(4, {}, true),
         budget(15, 3840, 2160),
         {0},
         {-1},
         1,
         {7},
         true},
        // Intra-only: only the examined frames are wanted, and the stretches start on one and
        // end just after their last.
        {"intra-only, stride 3",
         track(even, every(1, 240), false),
         examine(3),
         budget(4, 1920, 1080, true),
         {0, 48, 96, 144, 192},
         {46, 94, 142, 190, -1},
         4,
         {1, 1, 1, 1, 1},
         false},
        // With windows to keep, the stretches keep their key-frame bounds.
        {"intra-only with windows",
         track(even, every(1, 240), false),
         examine(3, {TimeRange::fromStartEnd(frame(10), frame(19))}),
         budget(4, 1920, 1080, true),
         {0, 48, 96, 144, 192},
         {48, 96, 144, 192, -1},
         4,
         {1, 1, 1, 1, 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PresentationTimeline timeline(c.table);
        const ReadPlan plan = planPass(c.table, timeline, c.request, c.budget);
        std::vector<std::int64_t> starts;
        std::vector<std::int64_t> ends;
        std::vector<int> threads;
        for (const ReadStretch& stretch : plan.stretches) {
            starts.push_back(stretch.first);
            ends.push_back(stretch.isWholeTrack() || stretch.range.end().isPositiveInfinity()
                               ? -1
                               : stretch.range.end().convertScale(kTimescale).value);
            threads.push_back(stretch.decoderThreads);
            EXPECT_EQ(stretch.decodeOptions,
                      planDecodeOptions(c.budget.codec, c.budget.width, c.budget.height));
            EXPECT_EQ(stretch.readsOnFromKeptDecoders, plan.stretches.size() == 1)
                << "stretches side by side decode on decoders of their own";
            EXPECT_EQ(stretch.startsAtRecoveryPoints,
                      c.budget.codec == kMpeg2 && plan.stretches.size() > 1);
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(ends, c.rangeEnds);
        EXPECT_EQ(plan.readers, c.readers);
        EXPECT_EQ(threads, c.threads);
        EXPECT_EQ(!plan.decodesOnlyExamined, c.everyFrame);
        EXPECT_EQ(plan.wanted.everyFrame(), c.everyFrame);
        std::vector<std::size_t> order = plan.order;
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order.size(), plan.stretches.size());
        EXPECT_TRUE(std::adjacent_find(order.begin(), order.end()) == order.end());
        EXPECT_EQ(plan.stretches[plan.order.front()].work,
                  std::max_element(
                      plan.stretches.begin(), plan.stretches.end(),
                      [](const ReadStretch& a, const ReadStretch& b) { return a.work < b.work; })
                      ->work)
            << "the most work first";
    }
}

// The samples a read never hands to a decoder, as tables: a track, a stretch and the wanted
// frames give them without decoding.
TEST(ReadPlan, SkippedSamplesAreThoseNoDeliveredFrameNeeds) {
    struct Case {
        const char* what;
        SampleTable table;
        bool intraOnly;
        std::optional<TimeRange> range;
        WantedFrames wanted;
        std::vector<std::size_t> skipped;
    };
    const std::vector<std::int64_t> twelve(12, 100);
    const Case cases[] = {
        {"intra-only, every third",
         track(twelve, every(1, 12)),
         true,
         std::nullopt,
         WantedFrames::everyNth(3),
         {1, 2, 4, 5, 7, 8, 10, 11}},
        // A range always decodes its first and last frames.
        {"intra-only range",
         track(twelve, every(1, 12)),
         true,
         TimeRange::fromStartEnd(frame(3), frame(9)),
         WantedFrames::everyNth(3),
         {4, 5, 7}},
        // Closed GOPs of six: after the last wanted frame of its GOP nothing is needed, and
        // nothing of a GOP without one.
        {"long GOP, one frame",
         track(twelve, every(6, 12)),
         false,
         std::nullopt,
         WantedFrames::ordinals({1}),
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"long GOP, all but some",
         track(twelve, every(6, 12)),
         false,
         std::nullopt,
         WantedFrames::allBut({4, 5, 10, 11}),
         {4, 5, 10, 11}},
        // Every frame wanted: nothing before the range is skipped by the table alone (reference
        // pictures among them are needed); the headers may still leave some out.
        {"long GOP range, every frame",
         track(twelve, every(6, 12)),
         false,
         TimeRange::fromStartEnd(frame(4), frame(8)),
         WantedFrames{},
         {}},
        {"every frame of the whole track",
         track(twelve, every(6, 12)),
         false,
         std::nullopt,
         WantedFrames{},
         {}},
        {"an empty range",
         track(twelve, every(1, 12)),
         true,
         TimeRange::fromStartEnd(frame(4), frame(4)),
         WantedFrames::everyNth(3),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PresentationTimeline timeline(c.table);
        ReadStretch stretch;
        if (c.range) {
            stretch.range = *c.range;
        }
        EXPECT_EQ(skippedSamples(c.table, timeline, stretch, c.wanted, c.intraOnly), c.skipped);
    }
}

TEST(ReadPlan, RefinementReadsShareTheProcessorsAndTheMemory) {
    struct Case {
        const char* what;
        ReadBudget budget;
        bool decodesFrames;
        unsigned slots;
        int threads;
    };
    const Case cases[] = {
        {"two processors", budget(2, 1920, 1080), false, 2, 1},
        {"eight processors", budget(8, 1920, 1080), false, 3, 2},
        {"sixteen processors: four threads at most", budget(16, 1920, 1080), false, 3, 4},
        {"intra-only pictures, one a processor", budget(16, 1920, 1080, true), true, 15, 1},
        {"intra-only 4K: as the memory allows", budget(16, 3840, 2160, true), true, 3, 2},
        {"intra-only, read from the pass's measures", budget(16, 1920, 1080, true), false, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RefinementReads reads = planRefinements(c.budget, c.decodesFrames);
        EXPECT_EQ(reads.slots, c.slots);
        EXPECT_EQ(reads.decoderThreads, c.threads);
    }
    const TimeRange window = TimeRange::fromStartEnd(frame(10), frame(35));
    const ReadStretch read = planRefinementRead(window, 0, budget(8, 1920, 1080));
    EXPECT_EQ(read.range, window);
    EXPECT_EQ(read.decoderThreads, 2);
    EXPECT_FALSE(read.readsOnFromKeptDecoders) << "decoded on its own, whatever ran before";
    EXPECT_EQ(planRefinementRead(window, 0, budget(8, 1920, 1080, true)).decoderThreads, 4);
    EXPECT_EQ(planRefinementRead(window, 3, budget(8, 1920, 1080)).decoderThreads, 3);
    EXPECT_FALSE(read.startsAtRecoveryPoints);
    ReadBudget mpeg2 = budget(8, 1920, 1080);
    mpeg2.codec = kMpeg2;
    EXPECT_TRUE(planRefinementRead(window, 0, mpeg2).startsAtRecoveryPoints);
}

// Cheaper only where measured to keep every marker: H.264 without its loop filter, MJPEG at a
// fraction of its size that stays at least 384 x 216. The pass and the refinements decode alike,
// since the pass's pictures stand in for the refinements'.
TEST(ReadPlan, DecodeOptionsPerCodec) {
    struct Case {
        FourCC codec;
        int width;
        int height;
        DecodeOptions options;
    };
    const DecodeOptions exact;
    const DecodeOptions noLoopFilter{true, 0, false};
    const Case cases[] = {
        {makeFourCC('a', 'v', 'c', '1'), 1920, 1080, noLoopFilter},
        {makeFourCC('a', 'v', 'c', '3'), 640, 360, noLoopFilter},
        {makeFourCC('h', 'v', 'c', '1'), 1920, 1080, exact},
        {makeFourCC('m', 'p', '2', 'v'), 1920, 1080, exact},
        {makeFourCC('a', 'p', 'c', 'o'), 1920, 1080, exact},
        {makeFourCC('A', 'V', 'd', 'h'), 1920, 1080, exact},
        {makeFourCC('j', 'p', 'e', 'g'), 7680, 4320, {false, 3, false}},
        {makeFourCC('j', 'p', 'e', 'g'), 3840, 2160, {false, 3, false}},
        {makeFourCC('j', 'p', 'e', 'g'), 1920, 1080, {false, 2, false}},
        {makeFourCC('j', 'p', 'e', 'g'), 1534, 1080, {false, 1, false}}, // 383 wide at a quarter
        {makeFourCC('m', 'j', 'p', 'a'), 1280, 720, {false, 1, false}},
        {makeFourCC('j', 'p', 'e', 'g'), 767, 432, exact},
        {makeFourCC('j', 'p', 'e', 'g'), 640, 360, exact},
        {makeFourCC('j', 'p', 'e', 'g'), 0, 0, exact}, // size unknown
        {FourCC{0}, 1920, 1080, exact},
    };
    const SampleTable table = track(std::vector<std::int64_t>(240, 100), every(24, 240));
    const PresentationTimeline timeline(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " " + std::to_string(c.width));
        EXPECT_EQ(planDecodeOptions(c.codec, c.width, c.height), c.options);
        ReadBudget b = budget(4, c.width, c.height);
        b.codec = c.codec;
        for (const ReadStretch& stretch : planPass(table, timeline, {}, b).stretches) {
            EXPECT_EQ(stretch.decodeOptions, c.options);
        }
        const TimeRange window = TimeRange::fromStartEnd(frame(40), frame(50));
        EXPECT_EQ(planRefinementRead(window, 0, b).decodeOptions, c.options);
    }
}

TEST(ReadPlan, WantedFramesAsData) {
    const WantedFrames windows = WantedFrames::everyNth(
        4, {TimeRange::fromStartEnd(frame(9), frame(12)),
            TimeRange::fromStartEnd(frame(5), frame(10))}); // overlapping: one window [5, 12)
    std::vector<std::int64_t> wanted;
    for (std::int64_t n = 0; n < 16; ++n) {
        if (windows.wants(n, frame(n))) {
            wanted.push_back(n);
        }
    }
    EXPECT_EQ(wanted, (std::vector<std::int64_t>{0, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(WantedFrames{}.everyFrame());
    EXPECT_FALSE(WantedFrames::allBut({3}).everyFrame());
    EXPECT_FALSE(WantedFrames::allBut({3}).wants(3, frame(3)));
    EXPECT_TRUE(WantedFrames::allBut({3}).wants(4, frame(4)));
    EXPECT_TRUE(WantedFrames::ordinals({7, 2}).wants(2, frame(2)));
    EXPECT_FALSE(WantedFrames::ordinals({7, 2}).wants(0, frame(0)));
}

} // namespace
} // namespace tallvex::media
