/*
 * Checks downscaleLuma on planes built in memory: a plane of the target size comes out unchanged
 * without its row padding, other sizes are scaled to 96 by 54, and a default-constructed plane
 * gives false and leaves the output as it was.
 */
#include "analysis/LumaDownscale.h"

#include <gtest/gtest.h>

namespace tallvex::analysis {
namespace {

TEST(DownscaleLuma, CopiesRowsWhenTheSizeMatchesAndSkipsThePadding) {
    const int stride = 100;
    // Pixels reach at most 95 + 53 = 148, so none wraps or equals the padding (238), and a copy
    // that took in a row's 4 padding bytes would fail below.
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride * 54), 0xEE); // padding 0xEE
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 96; ++x) {
            plane[static_cast<std::size_t>(y * stride + x)] = static_cast<std::uint8_t>(x + y);
        }
    }
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(downscaleLuma(media::LumaPlane{plane.data(), 96, 54, stride}, 96, 54, image));
    ASSERT_EQ(image.size(), 96u * 54u);
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 96; ++x) {
            ASSERT_EQ(image[static_cast<std::size_t>(y * 96 + x)], x + y);
        }
    }
}

TEST(DownscaleLuma, ScalesAnySizeToTheAnalysisSize) {
    // Two sizes shrink, one of them not 16:9, and 64 by 36 is enlarged.
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{720, 576}, std::pair{64, 36}}) {
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(w * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                plane[static_cast<std::size_t>(y * w + x)] = x < w / 2 ? 40 : 200; // two halves
            }
        }
        std::vector<std::uint8_t> image;
        ASSERT_TRUE(downscaleLuma(media::LumaPlane{plane.data(), w, h, w}, 96, 54, image)) << w;
        ASSERT_EQ(image.size(), 96u * 54u);
        // The halves meet at column 48 of 96, so columns 5 and 90 stay clear of blending at the
        // edge.
        EXPECT_NEAR(image[10 * 96 + 5], 40, 2) << w;   // far left stays dark
        EXPECT_NEAR(image[10 * 96 + 90], 200, 2) << w; // far right stays bright
    }
}

TEST(DownscaleLuma, AnUnreadablePlaneLeavesTheImage) {
    std::vector<std::uint8_t> image(96 * 54, 7);
    EXPECT_FALSE(downscaleLuma(media::LumaPlane{}, 96, 54, image));
    EXPECT_EQ(image[0], 7);
}

} // namespace
} // namespace tallvex::analysis
