/*
 * Exercises exact rational times, a 64-bit value over a 32-bit timescale, and the half-open ranges
 * built from them. Operands mostly come from the short helper `t`, and results are judged in two
 * ways: field by field when the stored fraction or the rounding mark matters, or through the
 * comparison operators when only the represented time does. Arithmetic that cannot be represented
 * is expected to yield an invalid time, which then carries through later sums. The tests share no
 * mutable state, so they can run in any order.
 */
#include "media/MediaTime.h"
#include "media/TimeRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

namespace tallvex::media {
namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Goes through `make`, so a timescale of zero or below would give an invalid time here, not a
// failure at the call.
MediaTime t(std::int64_t value, std::int32_t timescale) {
    return MediaTime::make(value, timescale);
}

// A time compared field by field, so that a test can tell 1/2 from 2/4.
void expectExactly(const MediaTime& actual, std::int64_t value, std::int32_t timescale,
                   bool rounded = false) {
    // EXPECT rather than ASSERT lets one bad result report all its wrong fields together. Plain
    // `==` would not do, because it ignores both the chosen timescale and the rounding mark.
    EXPECT_TRUE(actual.isNumeric()) << actual;
    EXPECT_EQ(actual.value, value) << actual;
    EXPECT_EQ(actual.timescale, timescale) << actual;
    EXPECT_EQ(actual.hasBeenRounded(), rounded) << actual;
}

TEST(MediaTimeTest, ConstantsAndValidity) {
    EXPECT_FALSE(MediaTime{}.isValid());
    EXPECT_FALSE(MediaTime::make(1, 0).isValid());
    EXPECT_FALSE(MediaTime::make(1, -600).isValid());
    expectExactly(MediaTime::zero(), 0, 1);
    for (const MediaTime& special :
         {MediaTime::positiveInfinity(), MediaTime::negativeInfinity(), MediaTime::indefinite()}) {
        // Infinities and indefinite are legitimate values that merely have no number, so code that
        // needs a finite time must ask `isNumeric`, not `isValid`.
        EXPECT_TRUE(special.isValid());
        EXPECT_FALSE(special.isNumeric());
    }
    // NaN never equals itself, so these two need `isnan`; the infinities below can be compared
    // directly.
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(t(1001, 30000).seconds(), 1001.0 / 30000.0);
}

TEST(MediaTimeTest, FromSecondsUsesPreferredTimescale) {
    // 600 / 29.97 is about 20.02, so the value becomes 20 and is marked as rounded. The next case,
    // 0.04 * 600, lands on 24 and must stay unmarked.
    expectExactly(MediaTime::fromSeconds(1.0 / 29.97), 20, 600, true);
    expectExactly(MediaTime::fromSeconds(0.04), 24, 600);
    expectExactly(MediaTime::fromSeconds(-2.5), -1500, 600);
    expectExactly(MediaTime::fromSeconds(1.0 / 1200.0), 1, 600, true); // half away from zero
    expectExactly(MediaTime::fromSeconds(-1.0 / 1200.0), -1, 600, true);
    expectExactly(MediaTime::fromSeconds(1.5, 90000), 135000, 90000);
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan("")).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(HUGE_VAL).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-HUGE_VAL).isNegativeInfinity());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
    // Too large for value/600: the timescale shrinks until the value fits.
    const MediaTime huge = MediaTime::fromSeconds(1e17);
    // 1e17 * 600 is 6e19, beyond the int64 limit of about 9.2e18, so the timescale can be at most
    // 92 here. The test fixes only that it shrank, not the value picked.
    ASSERT_TRUE(huge.isNumeric());
    EXPECT_LT(huge.timescale, 600);
    EXPECT_NEAR(huge.seconds(), 1e17, 1e3);
    // Even a timescale of 1 cannot hold this number, so shrinking does not help and the result is
    // invalid.
    EXPECT_FALSE(MediaTime::fromSeconds(1e300).isValid());
}

TEST(MediaTimeTest, AdditionIsExactAcrossTimescales) {
    expectExactly(t(1, 600) + t(2, 600), 3, 600);
    // 1/25 becomes 1200/30000, and 1001 + 1200 = 2201: the sum uses the least common multiple of
    // the two timescales, not their product.
    expectExactly(t(1001, 30000) + t(1, 25), 2201, 30000);
    expectExactly(t(1, 3) + t(1, 7), 10, 21);
    expectExactly(t(1, 3) - t(1, 7), 4, 21);
    expectExactly(t(0, 1) - t(1001, 24000), -1001, 24000);
    EXPECT_EQ(t(1, 2) + t(1, 4), t(3, 4));
    MediaTime rounded = MediaTime::fromSeconds(1.0 / 29.97);
    // The mark survives the addition although the addition itself is exact, so a sum tells whether
    // any precision was lost on the way.
    EXPECT_TRUE((rounded + t(1, 600)).hasBeenRounded());
}

TEST(MediaTimeTest, OverflowGivesInvalidTime) {
    struct Case {
        const char* name;
        MediaTime result;
    };
    // Each entry trips a different limit. kMax32 and kMax32 - 1 are neighbours and share no
    // factor, so their common timescale is their product, far past int32. Bringing kMax64 / 2
    // halves to sixths multiplies the value by 3, past int64. Negating kMin64 fails because its
    // positive counterpart does not exist.
    const Case cases[] = {
        {"value overflow", t(kMax64, 1) + t(1, 1)},
        {"value underflow", t(kMin64, 1) - t(1, 1)},
        {"negating min", t(0, 1) - t(kMin64, 1)},
        {"lcm beyond int32", t(1, kMax32) + t(1, kMax32 - 1)},
        {"rescaling overflows", t(kMax64 / 2, 2) + t(1, 3)},
        {"different epochs",
         [] {
             // The epoch is set by hand on one operand only; times from different epochs have no
             // meaningful sum.
             MediaTime a = t(1, 1);
             a.epoch = 1;
             return a + t(1, 1);
         }()},
        {"convertScale overflow", t(kMax64, 1).convertScale(600)},
        {"convertScale bad timescale", t(1, 1).convertScale(0)},
        {"ratio overflow", t(kMax64, 1).multiplyByRatio(2, 1)},
        {"ratio divisor zero", t(1, 1).multiplyByRatio(1, 0)},
        {"ratio min by -1", t(kMin64, 1).multiplyByRatio(-1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.isValid()) << c.name << ": " << c.result;
    }
}

TEST(MediaTimeTest, NonNumericArithmetic) {
    const MediaTime inf = MediaTime::positiveInfinity();
    const MediaTime ninf = MediaTime::negativeInfinity();
    const MediaTime ind = MediaTime::indefinite();
    const MediaTime bad = MediaTime::invalid();
    const MediaTime one = t(1, 1);
    struct Case {
        MediaTime result;
        MediaTime expected;
    };
    // Invalid wins over everything, indefinite wins over infinities and numbers, and an infinity
    // absorbs any number. Opposite infinities added, or equal ones subtracted, have no answer and
    // become invalid.
    const Case cases[] = {
        {inf + one, inf},  {one - inf, ninf}, {ninf + one, ninf}, {inf + inf, inf},
        {inf + ninf, bad}, {inf - inf, bad},  {inf - ninf, inf},  {ind + one, ind},
        {ind + inf, ind},  {bad + ind, bad},  {one + bad, bad},   {bad - inf, bad},
    };
    // `compare` treats two invalid times as equal, so the invalid expectations can be checked the
    // same way as the others. The cases have no names, hence the index in the message.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(compare(cases[i].result, cases[i].expected), 0)
            << "case " << i << ": " << cases[i].result;
    }
}

TEST(MediaTimeTest, ConvertScaleRoundsHalfAwayFromZero) {
    expectExactly(t(1001, 30000).convertScale(600), 20, 600, true); // 20.02
    expectExactly(t(1, 1200).convertScale(600), 1, 600, true);      // 0.5 -> 1
    expectExactly(t(-1, 1200).convertScale(600), -1, 600, true);
    // 600 / 1201 is just under a half, so it goes down to 0. The mark is what separates this zero
    // from an exact one.
    expectExactly(t(1, 1201).convertScale(600), 0, 600, true);
    expectExactly(t(3, 2).convertScale(600), 900, 600);
    EXPECT_TRUE(MediaTime::positiveInfinity().convertScale(600).isPositiveInfinity());
}

TEST(MediaTimeTest, MultiplyByRatioKeepsTimescale) {
    expectExactly(t(600, 600).multiplyByRatio(1001, 1000), 601, 600, true); // 600.6
    // 30 * 3 / -2 = -45: a negative divisor is accepted and moves its sign to the result.
    expectExactly(t(30, 600).multiplyByRatio(3, -2), -45, 600);
    // The intermediate product exceeds int64; only the result must fit.
    expectExactly(t(kMax64, 9).multiplyByRatio(kMax32, kMax32), kMax64, 9);
    // The product by 3 is about 1.38e19, too big for int64; divided by 4 it ends in .25, which is
    // dropped and marked as rounding.
    expectExactly(t(kMax64 / 2, 1).multiplyByRatio(3, 4), 3458764513820540927, 1, true);
    EXPECT_TRUE(MediaTime::positiveInfinity().multiplyByRatio(-1, 2).isNegativeInfinity());
    // Infinity times zero has no defined value, yet it is reported as indefinite, not invalid.
    EXPECT_TRUE(MediaTime::positiveInfinity().multiplyByRatio(0, 2).isIndefinite());
}

TEST(MediaTimeTest, TotalOrder) {
    // The epoch outranks the value: -5 in epoch 1 must sort after kMax64 in epoch 0.
    MediaTime laterEpoch = t(-5, 1);
    laterEpoch.epoch = 1;
    // Ascending; neighbours are strictly ordered.
    const std::vector<MediaTime> ascending = {
        MediaTime::negativeInfinity(),
        t(kMin64, 1),
        t(-1, 3),
        MediaTime::zero(),
        t(1001, 30000),
        t(1, 25),
        t(kMax64, kMax32),
        t(kMax64, 1),
        laterEpoch,
        MediaTime::indefinite(),
        MediaTime::positiveInfinity(),
        MediaTime::invalid(),
    };
    // Comparing all pairs in both directions, and each element with itself, checks antisymmetry
    // and catches wrong results between distant neighbours. Pairs with kMax64 and large timescales
    // would overflow a 64-bit cross product.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compare(ascending[i], ascending[j]), expected)
                << ascending[i] << " vs " << ascending[j];
        }
    }
    std::vector<MediaTime> shuffled = ascending;
    // The fixed seed makes a failure repeatable. No two elements are equal, so the sorted order is
    // unique.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937{7});
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ascending);

    EXPECT_TRUE(t(1, 2) == t(2, 4));
    EXPECT_TRUE(t(1, 2) >= t(2, 4));
    EXPECT_TRUE(t(1, 3) < t(1, 2));
    EXPECT_TRUE(MediaTime::invalid() == MediaTime{});
    MediaTime rounded = t(1, 2);
    // Only the rounding mark differs, and equality must not look at it.
    rounded.flags |= MediaTime::kHasBeenRounded;
    EXPECT_EQ(rounded, t(1, 2));
}

TEST(MediaTimeTest, HashIsConsistentWithEquality) {
    const std::hash<MediaTime> hash;
    // Equal times must hash alike whatever their timescale, or unordered containers would hold
    // duplicates and miss lookups.
    EXPECT_EQ(hash(t(1, 2)), hash(t(2, 4)));
    EXPECT_EQ(hash(t(0, 1)), hash(t(0, 90000)));
    EXPECT_EQ(hash(t(-3, 6)), hash(t(-1, 2)));
    EXPECT_EQ(hash(MediaTime::invalid()), hash(MediaTime{}));
    // kMin64 has no positive counterpart, so bringing this fraction to lowest terms must cope
    // without negating the value in 64 bits.
    EXPECT_EQ(hash(t(kMin64, 2)), hash(t(kMin64 / 2, 1)));
    std::unordered_set<MediaTime> set = {t(1, 2), t(2, 4), t(3, 6), t(1, 3),
                                         MediaTime::positiveInfinity()};
    // The three spellings of one half collapse into one entry, which leaves one half, one third
    // and infinity.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(t(50, 100)));
}

TEST(MediaTimeTest, TimeRangeFromStartEnd) {
    const TimeRange r = TimeRange::fromStartEnd(t(1, 1), t(3, 2));
    expectExactly(r.duration, 1, 2);
    EXPECT_EQ(r.end(), t(3, 2));
    // The start belongs to the range and the end does not, so adjoining ranges never both claim a
    // time.
    EXPECT_TRUE(r.containsTime(t(1, 1)));
    EXPECT_TRUE(r.containsTime(t(1499, 1000)));
    EXPECT_FALSE(r.containsTime(t(3, 2)));
    EXPECT_FALSE(r.containsTime(t(999, 1000)));
    EXPECT_FALSE(r.containsTime(MediaTime::invalid()));
    // Equal start and end give a valid, empty range that does not contain even its own start; an
    // end before the start gives an invalid one.
    EXPECT_TRUE(TimeRange::fromStartEnd(t(2, 1), t(2, 1)).isEmpty());
    EXPECT_FALSE(TimeRange::fromStartEnd(t(2, 1), t(2, 1)).containsTime(t(2, 1)));
    EXPECT_FALSE(TimeRange::fromStartEnd(t(2, 1), t(1, 1)).isValid());
}

} // namespace
} // namespace tallvex::media
