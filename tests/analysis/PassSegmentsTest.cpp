#include "analysis/PassSegments.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

namespace tallvex::analysis {
namespace {

using media::MediaTime;
using media::Sample;
using media::SampleTable;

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

std::vector<std::size_t> every(std::size_t gop, std::size_t frames) {
    std::vector<std::size_t> keys;
    for (std::size_t k = 0; k < frames; k += gop) {
        keys.push_back(k);
    }
    return keys;
}

std::vector<std::int64_t> starts(const std::vector<PassSegment>& segments) {
    std::vector<std::int64_t> firsts;
    for (const PassSegment& s : segments) {
        firsts.push_back(s.first);
    }
    return firsts;
}

TEST(PassSegments, StretchesStartOnKeyFramesAndCoverTheTimelineOnce) {
    struct Case {
        const char* what;
        SampleTable table;
        std::int64_t minimumFrames;
        std::int64_t wanted;
        std::vector<std::int64_t> starts;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media::PresentationTimeline timeline(c.table);
        std::vector<PassSegment> segments =
            planPassSegments(c.table, timeline, c.minimumFrames, c.wanted);
        EXPECT_EQ(starts(segments), c.starts);
        ASSERT_FALSE(segments.empty());
        std::int64_t work = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const PassSegment& s = segments[i];
            EXPECT_LT(s.first, s.end);
            EXPECT_EQ(s.range.start, MediaTime::make(s.first, kTimescale));
            if (i + 1 < segments.size()) {
                EXPECT_EQ(s.end, segments[i + 1].first);
                EXPECT_EQ(s.range.end(), MediaTime::make(s.end, kTimescale));
            } else {
                EXPECT_EQ(s.end, 240);
                EXPECT_TRUE(s.range.end().isPositiveInfinity());
            }
            EXPECT_GT(s.work, 0);
            work += s.work;
        }
        std::int64_t sizes = 0;
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            sizes += c.table.sample(i).size;
        }
        EXPECT_EQ(work, sizes + 240 * (sizes / 240 / 2)); // sizes and half the mean each
    }
}

TEST(PassSegments, NoStretchForAnEmptyTrack) {
    SampleTable empty(kTimescale, {});
    media::PresentationTimeline timeline(empty);
    EXPECT_TRUE(planPassSegments(empty, timeline, 1, 4).empty());
}

} // namespace
} // namespace tallvex::analysis
