#include "analysis/AdaptiveYield.h"

#include <gtest/gtest.h>

namespace tallvex::analysis {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand, and a count of the yields.
struct ManualClock {
    std::chrono::nanoseconds now{1'000'000'000};
    int yields = 0;

    AdaptiveYield make() {
        return AdaptiveYield([this] { return now; }, [this] { ++yields; });
    }
};

TEST(AdaptiveYield, YieldsOnlyOnceAWholeBudgetHasPassed) {
    ManualClock clock;
    auto pacing = clock.make();
    EXPECT_FALSE(pacing.tick()); // right after creation
    EXPECT_EQ(pacing.ewmaNs(), 0u);
    // Cheap 100 us steps keep the 2 ms budget; the tick exactly 2 ms after creation yields.
    for (int i = 1; i < 20; ++i) {
        clock.now += 100us;
        EXPECT_FALSE(pacing.tick()) << i;
    }
    clock.now += 100us;
    EXPECT_TRUE(pacing.tick());
    EXPECT_EQ(clock.yields, 1);
}

TEST(AdaptiveYield, SteadyStepsSettleTheBudget) {
    struct Case {
        std::chrono::nanoseconds step;
        int yieldEvery;
    };
    for (auto [step, every] : {Case{1ms, 4}, Case{100us, 20}, Case{300us, 10}}) {
        ManualClock clock;
        auto pacing = clock.make();
        std::vector<int> yieldedAt;
        for (int i = 1; i <= 400; ++i) {
            clock.now += step;
            if (pacing.tick()) {
                yieldedAt.push_back(i);
            }
        }
        ASSERT_GE(yieldedAt.size(), 3u) << step.count();
        // Once the average has settled, the yields come at a fixed period.
        std::size_t n = yieldedAt.size();
        EXPECT_EQ(yieldedAt[n - 1] - yieldedAt[n - 2], every) << step.count();
        EXPECT_EQ(yieldedAt[n - 2] - yieldedAt[n - 3], every) << step.count();
    }
}

TEST(AdaptiveYield, SmoothsWithOneEighthForTheNewestStep) {
    ManualClock clock;
    auto pacing = clock.make();
    clock.now += 1ms;
    pacing.tick();
    EXPECT_EQ(pacing.ewmaNs(), 125'000u);
    clock.now += 1ms;
    pacing.tick();
    EXPECT_EQ(pacing.ewmaNs(), 234'375u);

    clock.now += 1500ms; // a stall
    EXPECT_TRUE(pacing.tick());
    EXPECT_GE(pacing.ewmaNs(), 187'500'000u);
    // Cheap steps after the stall still get the long budget until the average decays.
    int yields = clock.yields;
    for (int i = 0; i < 30; ++i) {
        clock.now += 100us;
        pacing.tick();
    }
    EXPECT_EQ(clock.yields, yields); // 3 ms of work: below the 4 ms budget
}

TEST(AdaptiveYield, AClockThatStepsBackCountsAsNoTime) {
    ManualClock clock;
    auto pacing = clock.make();
    clock.now -= 1s;
    EXPECT_FALSE(pacing.tick());
    EXPECT_EQ(pacing.ewmaNs(), 0u);
}

} // namespace
} // namespace tallvex::analysis
