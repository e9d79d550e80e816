/*
 * Checks the scaling of a single 8-bit plane into a tightly packed buffer, both shrinking and
 * enlarging. Each test builds a source picture from a formula, with optional padding after every
 * row, calls the scaler and inspects its status code and the output bytes. Exact values are
 * demanded only where they do not depend on the filter: flat areas, same-size copies and points
 * far from an edge. The final test runs the same call from several threads against a result
 * computed beforehand.
 */
#include "media/PlanarScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace tallvex::media {
namespace {

// A plane of exactly width × height bytes (rows padded to bytesPerRow), filled by `value`.
struct TestPlane {
    TestPlane(int w, int h, int padding, auto value)
        : width(w), height(h), bytesPerRow(w + padding),
          bytes(static_cast<std::size_t>(bytesPerRow) * h, 0xEE) {
        // Only the first w bytes of each row are written, so the padding keeps its 0xEE filler and
        // would show up if it leaked into the result.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bytes[static_cast<std::size_t>(y * bytesPerRow + x)] =
                    static_cast<std::uint8_t>(value(x, y));
            }
        }
    }
    // The view borrows the vector's memory, so the TestPlane must outlive every use of it.
    LumaPlane plane() const { return {bytes.data(), width, height, bytesPerRow}; }

    int width;
    int height;
    // Must stay declared before `bytes`: members are initialised in declaration order, and the
    // buffer's size is computed from this one.
    int bytesPerRow;
    std::vector<std::uint8_t> bytes;
};

TEST(PlanarScalerTest, RejectsBadArguments) {
    const TestPlane source(8, 8, 0, [](int, int) { return 1; });
    // Exactly the 4 × 4 result a valid call would produce, all zero, while the source is all ones,
    // so a stray write would be visible.
    std::vector<std::uint8_t> out(16);
    struct Case {
        LumaPlane plane;
        std::uint8_t* destination;
        int width;
        int height;
        int expected;
    };
    const LumaPlane good = source.plane();
    // Each case spoils one argument of an otherwise valid call, so the expected code does not
    // depend on which check comes first. A row of 7 bytes is too short for 8 pixels.
    const Case cases[] = {
        {{nullptr, 8, 8, 8}, out.data(), 4, 4, kScaleNullPointer},
        {good, nullptr, 4, 4, kScaleNullPointer},
        {{good.base, 0, 8, 8}, out.data(), 4, 4, kScaleInvalidSize},
        {{good.base, 8, -1, 8}, out.data(), 4, 4, kScaleInvalidSize},
        {good, out.data(), 0, 4, kScaleInvalidSize},
        {good, out.data(), 4, -4, kScaleInvalidSize},
        {{good.base, 8, 8, 7}, out.data(), 4, 4, kScaleInvalidRowBytes},
        {{good.base, 8, 8, -8}, out.data(), 4, 4, kScaleInvalidRowBytes},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> before = out;
        EXPECT_EQ(scalePlanar8(c.plane, c.destination, c.width, c.height), c.expected);
        EXPECT_EQ(out, before) << "left untouched";
    }
}

// Flat pictures stay exactly flat at every level (accurate rounding), padding is never read into
// the picture, and the destination rows are exactly `width` bytes.
TEST(PlanarScalerTest, FlatPlanesScaleExactlyAtEveryLevel) {
    // Steps of 17 reach both ends, since 15 * 17 = 255, giving sixteen levels.
    for (int level = 0; level < 256; level += 17) {
        const TestPlane source(1920, 1080, 64, [&](int, int) { return level; });
        for (const auto& [w, h] : {std::pair{96, 54}, std::pair{320, 180}, std::pair{2000, 1100}}) {
            // One byte more than the picture needs acts as a guard; the count below stops before
            // it, and it must still hold 0x55 afterwards.
            std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h + 1, 0x55);
            ASSERT_EQ(scalePlanar8(source.plane(), out.data(), w, h), kScaleOk);
            EXPECT_EQ(std::count(out.begin(), out.end() - 1, level), w * h) << level << " " << w;
            EXPECT_EQ(out.back(), 0x55) << "wrote past width × height";
        }
    }
}

TEST(PlanarScalerTest, SameSizeIsACopyWithoutThePadding) {
    // Source rows are 128 bytes apart but output rows only 96, so a single block copy would
    // misplace every row after the first. The pattern changes by 7 per column and 13 per row,
    // which exposes shifted pixels.
    const TestPlane source(96, 54, 32, [](int x, int y) { return (x * 7 + y * 13) % 256; });
    std::vector<std::uint8_t> out(96 * 54);
    ASSERT_EQ(scalePlanar8(source.plane(), out.data(), 96, 54), kScaleOk);
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 96; ++x) {
            ASSERT_EQ(out[static_cast<std::size_t>(y * 96 + x)], (x * 7 + y * 13) % 256)
                << x << "," << y;
        }
    }
}

// Each half of a picture split down the middle keeps its level away from the edge, whatever the
// direction of scaling (a stretched 720 × 576 and an enlarged 64 × 36 source).
TEST(PlanarScalerTest, ScalesShapesNotJustLevels) {
    for (const auto& [w, h] : {std::pair{720, 576}, std::pair{64, 36}}) {
        // The edge falls at output column 48 for both sources. Columns 10 and 85 lie more than 35
        // columns from it, beyond the filter's reach, so their levels must be exact.
        const TestPlane source(w, h, 0, [&](int x, int) { return x < w / 2 ? 30 : 200; });
        std::vector<std::uint8_t> out(96 * 54);
        ASSERT_EQ(scalePlanar8(source.plane(), out.data(), 96, 54), kScaleOk);
        for (int y = 0; y < 54; ++y) {
            EXPECT_EQ(out[static_cast<std::size_t>(y * 96 + 10)], 30);
            EXPECT_EQ(out[static_cast<std::size_t>(y * 96 + 85)], 200);
        }
    }
}

TEST(PlanarScalerTest, ConcurrentCallersGetTheSameResult) {
    const TestPlane source(640, 360, 0, [](int x, int y) { return (x ^ y) & 0xff; });
    std::vector<std::uint8_t> expected(96 * 54);
    // Computed before any thread starts and only read afterwards, so it can be shared without a
    // lock.
    ASSERT_EQ(scalePlanar8(source.plane(), expected.data(), 96, 54), kScaleOk);
    // One counter per thread: each thread writes its own element, so no synchronisation is needed.
    std::vector<int> mismatches(4, 0);
    {
        // The threads join when this vector is destroyed at the end of the inner block, which must
        // happen before the counters are summed.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            // `t` is captured by value because the loop goes on changing it while the threads run.
            threads.emplace_back([&, t] {
                std::vector<std::uint8_t> out(96 * 54);
                for (int i = 0; i < 50; ++i) {
                    if (scalePlanar8(source.plane(), out.data(), 96, 54) != kScaleOk ||
                        out != expected) {
                        ++mismatches[static_cast<std::size_t>(t)];
                    }
                }
            });
        }
    }
    EXPECT_EQ(std::accumulate(mismatches.begin(), mismatches.end(), 0), 0);
}

} // namespace
} // namespace tallvex::media
