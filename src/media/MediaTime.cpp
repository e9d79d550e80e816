/*
 * Does exact arithmetic on times held as a value over a timescale, with infinities, indefinite and
 * invalid as special states kept in flags. rank() sorts a time into one of these states, and the
 * predicates, compare(), description() and hashValue() all build on it. Sums go through sum(),
 * which splits numeric from special operands; scaling goes through divideRounded() in 128 bits.
 * Results that do not fit come back as invalid instead of wrapping, and a dropped remainder is
 * recorded in kHasBeenRounded.
 */
#include "media/MediaTime.h"

#include "core/CheckedMath.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>

namespace tallvex::media {

namespace {

__extension__ typedef __int128 Int128; // 63 + 63 bits of products fit

// Checked before narrowing a 128-bit quotient, since the cast alone would silently drop the high
// bits.
bool fitsInt64(Int128 v) {
    return v >= std::numeric_limits<std::int64_t>::min() &&
           v <= std::numeric_limits<std::int64_t>::max();
}

// n / d for d > 0, rounded half away from zero; `inexact` tells whether a remainder was dropped.
Int128 divideRounded(Int128 n, Int128 d, bool& inexact) {
    // Division truncates toward zero and the remainder takes the sign of n, so the correction
    // steps away from zero: -7 / 2 gives q = -3, r = -1, and 1 * 2 >= 2 makes it -4.
    Int128 q = n / d;
    const Int128 r = n % d;
    inexact = r != 0;
    const Int128 absR = r < 0 ? -r : r;
    if (absR * 2 >= d && r != 0) {
        q += n < 0 ? -1 : 1;
    }
    return q;
}

// Position in the total order of compare(): -inf, numeric, indefinite, +inf, invalid.
int rank(const MediaTime& t) {
    // Validity comes first, so a time without kValid ranks as invalid whatever other flags it
    // carries.
    if (!t.isValid()) {
        return 4;
    }
    if (t.flags & MediaTime::kNegativeInfinity) {
        return 0;
    }
    if (t.flags & MediaTime::kPositiveInfinity) {
        return 3;
    }
    if (t.flags & MediaTime::kIndefinite) {
        return 2;
    }
    return 1;
}

MediaTime special(std::uint32_t flag) {
    MediaTime t;
    t.flags = MediaTime::kValid | flag;
    return t;
}

// Non-numeric part of a sum; `bSign` is -1 for a subtraction (b's infinity counts negated).
MediaTime nonNumericSum(const MediaTime& a, const MediaTime& b, int bSign) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    // Invalid wins over indefinite, and indefinite over the infinities.
    if (a.isIndefinite() || b.isIndefinite()) {
        return MediaTime::indefinite();
    }
    auto infinitySign = [](const MediaTime& t) {
        return t.isPositiveInfinity() ? 1 : (t.isNegativeInfinity() ? -1 : 0);
    };
    const int sa = infinitySign(a);
    const int sb = infinitySign(b) * bSign;
    // Opposite infinities have no sum: for +inf - +inf, sa is 1 and sb is -1, which gives invalid.
    // A numeric operand counts as 0 and leaves the other's infinity standing.
    if (sa != 0 && sb != 0 && sa != sb) {
        return MediaTime::invalid();
    }
    const int s = sa != 0 ? sa : sb;
    return s > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
}

// Brings both times to the least common multiple of their timescales, so the sum is exact: 1/24 +
// 1/30 has g = 6 and lcm = 120, hence 5/120 + 4/120 = 9/120. The result is not reduced. Times of
// different epochs cannot be added.
MediaTime numericSum(const MediaTime& a, const MediaTime& b, int bSign) {
    if (a.epoch != b.epoch) {
        return MediaTime::invalid();
    }
    const std::int64_t g = std::gcd<std::int64_t>(a.timescale, b.timescale);
    const std::int64_t lcm = a.timescale / g * std::int64_t{b.timescale};
    // The timescale is stored in 32 bits, so a larger common one cannot be represented.
    if (lcm > std::numeric_limits<std::int32_t>::max()) {
        return MediaTime::invalid();
    }
    const auto va = checkedMul(a.value, lcm / a.timescale);
    const auto vb = checkedMul(b.value, lcm / b.timescale);
    if (!va || !vb) {
        return MediaTime::invalid();
    }
    const auto sum = bSign > 0 ? checkedAdd(*va, *vb) : checkedSub(*va, *vb);
    if (!sum) {
        return MediaTime::invalid();
    }
    MediaTime r = MediaTime::make(*sum, static_cast<std::int32_t>(lcm));
    // make() sets only the valid flag, so the epoch and any earlier rounding must be carried over
    // by hand.
    r.epoch = a.epoch;
    r.flags |= (a.flags | b.flags) & MediaTime::kHasBeenRounded;
    return r;
}

MediaTime sum(const MediaTime& a, const MediaTime& b, int bSign) {
    if (a.isNumeric() && b.isNumeric()) {
        return numericSum(a, b, bSign);
    }
    return nonNumericSum(a, b, bSign);
}

} // namespace

MediaTime MediaTime::make(std::int64_t value, std::int32_t timescale) {
    if (timescale <= 0) {
        return invalid();
    }
    MediaTime t;
    t.value = value;
    t.timescale = timescale;
    t.flags = kValid;
    return t;
}

// With timescale 1, adding zero keeps the other operand's timescale, as lcm(1, 600) is 600.
MediaTime MediaTime::zero() {
    return make(0, 1);
}
MediaTime MediaTime::invalid() {
    return MediaTime{};
}
MediaTime MediaTime::positiveInfinity() {
    return special(kPositiveInfinity);
}
MediaTime MediaTime::negativeInfinity() {
    return special(kNegativeInfinity);
}
MediaTime MediaTime::indefinite() {
    return special(kIndefinite);
}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) {
        return invalid();
    }
    if (std::isinf(seconds)) {
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    }
    // 2^63 as a double; any |scaled| below it converts to int64 without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    std::int32_t timescale = preferredTimescale;
    double scaled = seconds * timescale;
    // Trades precision for range by halving the timescale: 2e16 seconds at 600 would be 1.2e19,
    // too large, but at 300 it is 6e18 and fits. At timescale 1 the loop gives up and the check
    // below returns invalid.
    while (std::fabs(std::round(scaled)) >= kLimit && timescale > 1) {
        timescale /= 2;
        scaled = seconds * timescale;
    }
    const double rounded = std::round(scaled);
    if (std::fabs(rounded) >= kLimit) {
        return invalid();
    }
    MediaTime t = make(static_cast<std::int64_t>(rounded), timescale);
    // A reduced timescale counts as rounding even when the value came out whole.
    if (rounded != scaled || timescale != preferredTimescale) {
        t.flags |= kHasBeenRounded;
    }
    return t;
}

bool MediaTime::isPositiveInfinity() const {
    return rank(*this) == 3;
}
bool MediaTime::isNegativeInfinity() const {
    return rank(*this) == 0;
}
bool MediaTime::isIndefinite() const {
    return rank(*this) == 2;
}

// Values beyond 2^53 lose digits as a double, so compare() is the exact way to order times.
double MediaTime::seconds() const {
    if (isPositiveInfinity()) {
        return std::numeric_limits<double>::infinity();
    }
    if (isNegativeInfinity()) {
        return -std::numeric_limits<double>::infinity();
    }
    if (!isNumeric()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / static_cast<double>(timescale);
}

// Rounds to the nearest tick: 1/24 becomes exactly 25/600, but 42/1000 with the rounded flag.
// Special times return unchanged, before newTimescale is even looked at.
MediaTime MediaTime::convertScale(std::int32_t newTimescale) const {
    if (!isNumeric()) {
        return *this;
    }
    if (newTimescale <= 0) {
        return invalid();
    }
    if (newTimescale == timescale) {
        return *this;
    }
    bool inexact = false;
    const Int128 v = divideRounded(Int128{value} * newTimescale, timescale, inexact);
    if (!fitsInt64(v)) {
        return invalid();
    }
    MediaTime r = make(static_cast<std::int64_t>(v), newTimescale);
    r.epoch = epoch;
    r.flags |= flags & kHasBeenRounded;
    if (inexact) {
        r.flags |= kHasBeenRounded;
    }
    return r;
}

// Scales the value and keeps the timescale, so 10/24 times 1/3 becomes 3/24, marked as rounded.
MediaTime MediaTime::multiplyByRatio(std::int64_t multiplier, std::int32_t divisor) const {
    if (divisor == 0 || !isValid()) {
        return invalid();
    }
    if (isIndefinite()) {
        return *this;
    }
    const bool negativeRatio = (multiplier < 0) != (divisor < 0);
    if (isPositiveInfinity() || isNegativeInfinity()) {
        if (multiplier == 0) {
            return indefinite();
        }
        // A negative ratio flips the infinity: for -inf, false != true selects +inf.
        return isPositiveInfinity() != negativeRatio ? positiveInfinity() : negativeInfinity();
    }
    Int128 n = Int128{value} * multiplier;
    Int128 d = divisor;
    // divideRounded() needs a positive divisor, so the sign moves to the numerator.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    bool inexact = false;
    const Int128 v = divideRounded(n, d, inexact);
    if (!fitsInt64(v)) {
        return invalid();
    }
    MediaTime r = *this;
    r.value = static_cast<std::int64_t>(v);
    if (inexact) {
        r.flags |= kHasBeenRounded;
    }
    return r;
}

MediaTime operator+(MediaTime a, MediaTime b) {
    return sum(a, b, 1);
}
// The sign is passed along instead of negating b, because the lowest int64 value has no negative.
MediaTime operator-(MediaTime a, MediaTime b) {
    return sum(a, b, -1);
}

// A total order, fit for sorting: two times of the same special state are equal, even two invalid
// ones. Among numeric times the epoch decides before the value, and the rounded flag is ignored.
int compare(MediaTime a, MediaTime b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb || ra != 1) {
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    if (a.epoch != b.epoch) {
        return a.epoch < b.epoch ? -1 : 1;
    }
    // Both timescales are positive, so cross-multiplying keeps the order; 63 + 31 bits fit.
    const Int128 l = Int128{a.value} * b.timescale;
    const Int128 r = Int128{b.value} * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

std::string MediaTime::description() const {
    switch (rank(*this)) {
    case 0:
        return "-inf";
    case 2:
        return "indefinite";
    case 3:
        return "+inf";
    case 4:
        return "invalid";
    default:
        break;
    }
    std::string s;
    if (epoch != 0) {
        s = "e" + std::to_string(epoch) + ":";
    }
    s += std::to_string(value) + "/" + std::to_string(timescale);
    if (hasBeenRounded()) {
        s += " (rounded)";
    }
    return s;
}

// Must agree with compare(): times that compare equal need equal hashes, so special states hash by
// rank alone and the rounded flag is left out.
std::size_t MediaTime::hashValue() const {
    const int r = rank(*this);
    if (r != 1) {
        return std::hash<int>{}(r) ^ 0x9e3779b97f4a7c15ULL;
    }
    // Reduce the fraction so that equal times hash alike (0/n reduces to 0/1).
    const std::uint64_t absValue =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // The absolute value is taken in unsigned arithmetic because the lowest int64 cannot be
    // negated. The divisor is at least 1 and at most timescale, so 2/48 and 1/24 both hash as 1
    // and 24.
    const auto g =
        static_cast<std::int64_t>(std::gcd(absValue, static_cast<std::uint64_t>(timescale)));
    std::size_t h = std::hash<std::int64_t>{}(value / g);
    auto mix = [&h](std::uint64_t v) {
        h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    mix(static_cast<std::uint64_t>(timescale / g));
    mix(static_cast<std::uint64_t>(epoch));
    return h;
}

std::ostream& operator<<(std::ostream& out, const MediaTime& time) {
    return out << time.description();
}

} // namespace tallvex::media
