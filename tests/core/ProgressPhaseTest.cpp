/*
 * Checks how a stage's own progress from 0 to 1 is mapped onto its share of the whole, directly,
 * through nested parts and through reporters.
 */
#include "core/ProgressPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tallvex {
namespace {

TEST(ProgressPhase, MapsTheStageFractionOntoItsShare) {
    const ProgressPhase phase(0.2, 0.6);
    struct Case {
        double own;
        double whole;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halfway through 0.2 to 0.6 is 0.2 + 0.5 * 0.4 = 0.4. Values outside 0 to 1 are clamped, and
    // NaN counts as finished.
    for (auto [own, whole] : {Case{0.0, 0.2}, Case{0.5, 0.4}, Case{1.0, 0.6}, Case{1.7, 0.6},
                              Case{-0.2, 0.2}, Case{nan, 0.6}}) {
        SCOPED_TRACE(own);
        EXPECT_DOUBLE_EQ(phase.map(own), whole);
    }
    EXPECT_EQ(phase.part(0.5, 1.0), ProgressPhase(0.4, 0.6));
    // An end before the start collapses to an empty share at the start.
    EXPECT_EQ(ProgressPhase(0.5, 0.3), ProgressPhase(0.5, 0.5));

    std::vector<double> seen;
    ProgressReporter whole = [&](double f) { seen.push_back(f); };
    ProgressReporter stage = phase.part(0.0, 0.5).reporter(whole);
    stage(0.0);
    stage(1.0);
    EXPECT_EQ(seen, (std::vector<double>{0.2, 0.4}));
    EXPECT_FALSE(phase.reporter({}));
}

} // namespace
} // namespace tallvex
