#include "analysis/ExaminedImageKeeper.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tallvex::analysis {
namespace {

using Scores = ExaminedImageKeeper::Scores;

// The ordinals kept of a stretch examined every 4 frames from 0, whose plain scores are `plain`
// (the first examined frame has none), refinements looking 12 frames back and 10 on.
std::vector<std::int64_t> keptOf(const std::vector<float>& plain, std::ptrdiff_t budget = 1000,
                                 bool colourOnly = false) {
    std::atomic<std::ptrdiff_t> left{budget};
    ExaminedImageKeeper keeper(4, 12, 10, left);
    for (std::size_t i = 0; i <= plain.size(); ++i) {
        std::optional<Scores> scores;
        if (i > 0) {
            const float score = plain[i - 1];
            scores = colourOnly ? Scores{1.0f, 1.0f, score} : Scores{score, 1.0f, 0.0f};
        }
        keeper.offer({static_cast<std::int64_t>(4 * i), {}, {}}, scores);
    }
    std::vector<std::int64_t> ordinals;
    for (const auto& held : keeper.take()) {
        ordinals.push_back(held.ordinal);
    }
    return ordinals;
}

TEST(ExaminedImageKeeper, KeepsTheFramesAroundWhatStandsOutAndTheStretchEnds) {
    // 21 examined frames, 0 to 80; the frame at 40 is scored against 36.
    std::vector<float> calm(20, 1.0f);
    std::vector<float> cut = calm;
    cut[9] = 30.0f; // frame 40
    std::vector<float> motion(20, 20.0f);
    motion[9] = 30.0f; // not twice what is ordinary there
    const std::vector<std::int64_t> ends{0, 4, 76, 80};
    EXPECT_EQ(keptOf(calm), ends);
    EXPECT_EQ(keptOf(cut), (std::vector<std::int64_t>{0, 4, 28, 32, 36, 40, 44, 48, 76, 80}));
    EXPECT_EQ(keptOf(cut, 1000, true),
              (std::vector<std::int64_t>{0, 4, 28, 32, 36, 40, 44, 48, 76, 80}));
    EXPECT_EQ(keptOf(motion), ends);
    // The budget is shared: the first images take it.
    EXPECT_EQ(keptOf(cut, 3), (std::vector<std::int64_t>{0, 4, 28}));
}

} // namespace
} // namespace tallvex::analysis
