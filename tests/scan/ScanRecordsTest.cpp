/*
 * Checks the plain values a scan passes around and the frame arithmetic beneath them. Edit markers
 * and sync samples are compared, sorted and, for markers, hashed, with times that are equal across
 * scales counting as the same. The frame-rate cases then derive a rational rate and use such rates
 * to turn times into frame numbers. The tests share no state.
 */
#include "scan/EditMarker.h"
#include "scan/FrameRate.h"
#include "scan/SyncSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tallvex::scan {
namespace {

using media::MediaTime;

TEST(EditMarker, EqualityHashingAndOrdering) {
    EditMarker a{10, MediaTime::make(1, 2), std::nullopt};
    EditMarker b{10, MediaTime::make(2, 4), std::nullopt}; // the same time in another scale
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<EditMarker>{}(a), std::hash<EditMarker>{}(b));
    EXPECT_NE(a, (EditMarker{10, MediaTime::make(1, 2), 0.0f}));
    EXPECT_EQ((EditMarker{1, MediaTime::zero(), 0.0f}), (EditMarker{1, MediaTime::zero(), -0.0f}));
    // These two markers compare equal, so their hashes must match as well, although the bits of
    // 0.0 and -0.0 differ. Otherwise an unordered set could keep both.
    EXPECT_EQ(std::hash<EditMarker>{}({1, MediaTime::zero(), 0.0f}),
              std::hash<EditMarker>{}({1, MediaTime::zero(), -0.0f}));

    std::vector<EditMarker> markers{{5, MediaTime::make(2, 1), {}},
                                    {9, MediaTime::make(1, 1), {}},
                                    {3, MediaTime::make(1, 1), {}}};
    std::sort(markers.begin(), markers.end());
    EXPECT_EQ(markers[0].frameIndex, 3); // equal times order by frame index
    EXPECT_EQ(markers[1].frameIndex, 9);
    EXPECT_EQ(markers[2].frameIndex, 5);
    std::unordered_set<EditMarker> set(markers.begin(), markers.end());
    EXPECT_EQ(set.size(), 3u);
}

TEST(SyncSample, OrdersBySecondsThenByIndex) {
    SyncSample early{7, MediaTime::make(1, 10), {}};
    SyncSample late{2, MediaTime::make(2, 10), {}};
    EXPECT_LT(early, late);
    SyncSample sameTime{3, MediaTime::make(10, 100), {}};
    EXPECT_LT(sameTime, early); // equal in seconds: the smaller index first
    SyncSample noTime{1, MediaTime::invalid(), {}};
    EXPECT_LT(noTime, late); // not finite: by index
    EXPECT_NE(early, (SyncSample{7, MediaTime::make(1, 10), MediaTime::make(1, 30)}));
}

TEST(FrameRate, FromMinimumDurationOrNominalRate) {
    // A usable minimum duration wins over the nominal rate: 1001/30000 s per frame is inverted to
    // 30000/1001 and the 25 is ignored.
    EXPECT_EQ(frameRateFrom(MediaTime::make(1001, 30000), 25.0f), (FrameRate{30000, 1001}));
    // A duration of zero cannot be inverted, so the nominal rate decides.
    EXPECT_EQ(frameRateFrom(MediaTime::make(0, 600), 25.0f), (FrameRate{25, 1}));
    EXPECT_EQ(frameRateFrom(MediaTime::invalid(), 29.97f), (FrameRate{30000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 23.976f), (FrameRate{24000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 59.94f), (FrameRate{60000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 47.952f), (FrameRate{48000, 1001}));
    // 12.5 is neither whole nor close to a rate over 1001, so it is kept in thousandths: 12.5 *
    // 1000 = 12500.
    EXPECT_EQ(frameRateFrom(std::nullopt, 12.5f), (FrameRate{12500, 1000}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 0.0f), (FrameRate{0, 1000}));
}

TEST(FrameRate, FrameIndexAtCountsExactFrameTimes) {
    FrameRate ntsc{30000, 1001};
    EXPECT_EQ(frameIndexAt(MediaTime::make(300 * 1001, 30000), ntsc), 300);
    // One tick short gives 300299 / 1001 = 299.999, still frame 299, while the 834 ms below give
    // 24.995 and count as 25. No fixed tolerance in frames passes both, so the slack has to follow
    // the scale of the time.
    EXPECT_EQ(frameIndexAt(MediaTime::make(300 * 1001 - 1, 30000), ntsc), 299);
    EXPECT_EQ(frameIndexAt(MediaTime::make(40, 1), FrameRate{25, 1}), 1000);
    // 1/3 s at 3 fps is frame 1 although the product is a hair below 1 in floating point
    EXPECT_EQ(frameIndexAt(MediaTime::make(1, 3), FrameRate{3, 1}), 1);
    EXPECT_EQ(frameIndexAt(MediaTime::invalid(), ntsc), 0);
    // Milliseconds (Matroska): frame 25 at 29.97 fps is stored as 834 ms, frame 24 as 801 ms.
    EXPECT_EQ(frameIndexAt(MediaTime::make(834, 1000), ntsc), 25);
    EXPECT_EQ(frameIndexAt(MediaTime::make(801, 1000), ntsc), 24);
    EXPECT_EQ(frameIndexAt(MediaTime::make(833, 1000), ntsc), 24); // 24.965: not frame 25 yet
}

} // namespace
} // namespace tallvex::scan
