#include "analysis/FrameScoring.h"
#include "analysis/LumaToneCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

namespace tallvex::analysis {
namespace {

using cuts::EditMarker;
using media::MediaTime;

constexpr int kW = 96;
constexpr int kH = 54;

std::vector<std::uint8_t> flat(std::uint8_t level) {
    return std::vector<std::uint8_t>(kW * kH, level);
}

// Paints tile (column, row) of the 8 x 6 grid of a 96 x 54 image.
void paintTile(std::vector<std::uint8_t>& image, int column, int row, std::uint8_t level) {
    for (int y = row * 9; y < row * 9 + 9; ++y) {
        for (int x = column * 12; x < column * 12 + 12; ++x) {
            image[static_cast<std::size_t>(y * kW + x)] = level;
        }
    }
}

TEST(LumaToneCurve, LiftsBlackAndClipsTheTop) {
    const auto& curve = lumaToneCurve();
    const std::pair<int, int> entries[] = {{0, 15},    {6, 15},    {7, 21},   {8, 26},
                                           {16, 49},   {32, 78},   {64, 122}, {128, 188},
                                           {192, 243}, {207, 255}, {255, 255}};
    for (auto [v, entry] : entries) {
        EXPECT_EQ(curve[static_cast<std::size_t>(v)], entry) << v;
    }
    for (int v = 207; v < 256; ++v) {
        EXPECT_EQ(curve[static_cast<std::size_t>(v)], 255) << v;
    }
    // Built once: threads asking at the same time all get the same table.
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &lumaToneCurve(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const void* p : seen) {
        EXPECT_EQ(p, &curve);
    }
}

TEST(TileDifferenceScore, TrimsChangesConfinedToAFewTiles) {
    auto a = flat(100);
    EXPECT_EQ(tileDifferenceScore(a, a, kW, kH), 0.0f);
    EXPECT_FLOAT_EQ(tileDifferenceScore(a, flat(150), kW, kH), 50.0f);

    auto logo = a;
    paintTile(logo, 7, 0, 255);
    paintTile(logo, 6, 0, 255);
    EXPECT_EQ(tileDifferenceScore(a, logo, kW, kH), 0.0f); // two tiles: dropped by the trimming

    auto half = a;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 6; ++r) {
            paintTile(half, c, r, 200);
        }
    }
    // 24 tiles of 100 and 24 of 0, minus the 4 largest and 4 smallest: 20 of each remain.
    EXPECT_FLOAT_EQ(tileDifferenceScore(a, half, kW, kH), 50.0f);

    // Tiny images: four one-pixel tiles, plain mean.
    std::vector<std::uint8_t> p{0, 0, 0, 0}, q{4, 8, 0, 0};
    EXPECT_FLOAT_EQ(tileDifferenceScore(p, q, 2, 2), 3.0f);
}

TEST(FrameStride, ByNominalRate) {
    const std::pair<float, std::int64_t> cases[] = {{25.0f, 3},   {29.97f, 4}, {50.0f, 6},
                                                    {120.0f, 8},  {0.0f, 4},   {-1.0f, 4},
                                                    {23.976f, 3}, {26.0f, 4},  {40.0f, 6}};
    for (auto [rate, stride] : cases) {
        EXPECT_EQ(frameStride(rate), stride) << rate;
    }
    EXPECT_EQ(frameStride(std::nanf("")), 4);

    // Short tracks are examined closer, so that they still give eight scores.
    const std::tuple<float, std::int64_t, std::int64_t> tracks[] = {
        {29.97f, 30, 3}, {29.97f, 33, 4}, {25.0f, 25, 3}, {25.0f, 24, 2}, {60.0f, 3, 1}};
    for (auto [rate, frames, stride] : tracks) {
        EXPECT_EQ(frameStride(rate, frames), stride) << rate << " " << frames;
    }
}

TEST(SuppressNeighbours, KeepsTheStrongestOfAnyTwentyOrdinals) {
    EXPECT_EQ(suppressNeighbours({{100, 5.0f}, {112, 9.0f}, {140, 1.0f}}, 10),
              (std::vector<Candidate>{{112, 9.0f}, {140, 1.0f}}));
    EXPECT_EQ(suppressNeighbours({{0, 1.0f}, {20, 1.0f}, {21, 1.0f}}, 10),
              (std::vector<Candidate>{{0, 1.0f}, {21, 1.0f}}));
}

TEST(SelectCandidates, OutliersOrTheFallbackBudget) {
    ScoreSeries series;
    for (std::int64_t o = 3; o <= 300; o += 3) {
        series.add(o, (o == 150) ? 60.0f : static_cast<float>(1 + o % 2));
    }
    EXPECT_EQ(selectCandidates(series, 12.0), (std::vector<Candidate>{{150, 60.0f}}));

    // Uniform grey: nothing stands out; the fallback takes 18 entries, then suppression.
    ScoreSeries grey;
    for (std::int64_t o = 3; o <= 600; o += 3) {
        grey.add(o, 0.0f);
    }
    auto picked = selectCandidates(grey, 24.0);
    EXPECT_FALSE(picked.empty());
    EXPECT_LE(picked.size(), 18u);
    for (std::size_t i = 1; i < picked.size(); ++i) {
        EXPECT_GT(picked[i].ordinal - picked[i - 1].ordinal, 20);
    }
    EXPECT_TRUE(selectCandidates(grey, 24.0, 10, 0.0f, false).empty()) << "no fallback";
    // A duration the file does not tell counts as a minute: the same budget, no wild number.
    for (double unknown : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(selectCandidates(grey, unknown), picked) << unknown;
    }
}

TEST(SelectCandidates, ARunOfShortShotsKeepsEveryExaminedFrameOfIt) {
    // Examined frames every 3 ordinals, calm at 1 or 2. A run of high scores, each frame across a
    // cut, between two that stand out from their calm sides; and a busy shot, high for longer.
    auto seriesOf = [](std::initializer_list<std::pair<std::int64_t, float>> high) {
        std::map<std::int64_t, float> table;
        for (std::int64_t o = 3; o <= 600; o += 3) {
            table[o] = static_cast<float>(1 + o % 2);
        }
        for (auto [o, score] : high) {
            table[o] = score;
        }
        ScoreSeries series;
        for (auto [o, score] : table) {
            series.add(o, score);
        }
        return series;
    };
    auto ordinals = [](const std::vector<Candidate>& candidates) {
        std::vector<std::int64_t> out;
        for (const Candidate& candidate : candidates) {
            out.push_back(candidate.ordinal);
        }
        return out;
    };
    auto montage = seriesOf({{150, 60}, {153, 30}, {156, 35}, {159, 70}});
    EXPECT_EQ(ordinals(selectCandidates(montage, 20.0, 1, 1.6f)),
              (std::vector<std::int64_t>{150, 153, 156, 159}));
    auto busy =
        seriesOf({{300, 60}, {303, 40}, {306, 42}, {309, 41}, {312, 40}, {315, 39}, {318, 70}});
    EXPECT_EQ(ordinals(selectCandidates(busy, 20.0, 1, 1.6f)),
              (std::vector<std::int64_t>{300, 318}));
    // Between the two, a step of a dissolve scores far less than a cut.
    auto dissolve = seriesOf({{450, 20}, {453, 5}, {456, 22}});
    EXPECT_EQ(ordinals(selectCandidates(dissolve, 20.0, 1, 1.6f)),
              (std::vector<std::int64_t>{450, 456}));
}

TEST(MergeNearbyMarkers, CollapsesRunsIntoTheirLastMember) {
    auto m = [](std::int64_t f) { return EditMarker{f, MediaTime::make(f, 25), std::nullopt}; };
    auto frames = [](const std::vector<EditMarker>& ms) {
        std::vector<std::int64_t> out;
        for (const auto& x : ms) {
            out.push_back(x.frameIndex);
        }
        return out;
    };
    EXPECT_EQ(frames(mergeNearbyMarkers({m(106), m(100), m(103)}, 3)),
              (std::vector<std::int64_t>{106}));
    EXPECT_EQ(frames(mergeNearbyMarkers({m(100), m(104)}, 3)),
              (std::vector<std::int64_t>{100, 104}));
    EXPECT_EQ(frames(mergeNearbyMarkers({m(500), m(500)}, 3)), (std::vector<std::int64_t>{500}));
    EXPECT_TRUE(mergeNearbyMarkers({}, 3).empty());
    // With confidences on both, the more confident stays.
    EditMarker strong{10, MediaTime::make(10, 25), 0.9f};
    EditMarker weak{12, MediaTime::make(12, 25), 0.1f};
    EXPECT_EQ(mergeNearbyMarkers({strong, weak}, 3), std::vector<EditMarker>{strong});
}

} // namespace
} // namespace tallvex::analysis
