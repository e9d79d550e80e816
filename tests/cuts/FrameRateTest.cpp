#include "cuts/FrameRate.h"

#include <gtest/gtest.h>

namespace tallvex::cuts {
namespace {

using media::MediaTime;

TEST(FrameRate, FromMinimumDurationOrNominalRate) {
    EXPECT_EQ(frameRateFrom(MediaTime::make(1001, 30000), 25.0f), (FrameRate{30000, 1001}));
    EXPECT_EQ(frameRateFrom(MediaTime::make(0, 600), 25.0f), (FrameRate{25, 1}));
    EXPECT_EQ(frameRateFrom(MediaTime::invalid(), 29.97f), (FrameRate{30000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 23.976f), (FrameRate{24000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 59.94f), (FrameRate{60000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 47.952f), (FrameRate{48000, 1001}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 12.5f), (FrameRate{12500, 1000}));
    EXPECT_EQ(frameRateFrom(std::nullopt, 0.0f), (FrameRate{0, 1000}));
}

TEST(FrameRate, FrameIndexAtCountsExactFrameTimes) {
    FrameRate ntsc{30000, 1001};
    EXPECT_EQ(frameIndexAt(MediaTime::make(300 * 1001, 30000), ntsc), 300);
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
} // namespace tallvex::cuts
