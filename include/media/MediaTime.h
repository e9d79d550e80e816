#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace tallvex::media {

// A media time is a rational number of seconds: value / timescale, where the timescale is the
// number of units per second (600, 90000, a track's sample rate...). Times carry flags so that
// "no time", the two infinities and "indefinite" are values too, and an epoch that orders loops
// of the same timeline (times of a larger epoch are later). Arithmetic is exact: times of
// different timescales meet at the least common multiple of the two. Whatever cannot be
// represented (a timescale beyond int32, a value beyond int64, a zero divisor) yields an invalid
// time, never a wrapped one.
struct MediaTime {
    enum Flag : std::uint32_t {
        kValid = 1,
        kHasBeenRounded = 2,
        kPositiveInfinity = 4,
        kNegativeInfinity = 8,
        kIndefinite = 16,
    };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0; // default-constructed = invalid
    std::int64_t epoch = 0;

    // A valid time of value / timescale seconds; invalid when the timescale is not positive.
    static MediaTime make(std::int64_t value, std::int32_t timescale);
    static MediaTime zero();
    static MediaTime invalid();
    static MediaTime positiveInfinity();
    static MediaTime negativeInfinity();
    static MediaTime indefinite();
    // The nearest time in units of preferredTimescale (half away from zero; kHasBeenRounded when
    // inexact). When the value would not fit, the timescale is halved until it does. NaN gives
    // an invalid time, ±infinity the matching infinite time.
    static MediaTime fromSeconds(double seconds, std::int32_t preferredTimescale = 600);

    bool isValid() const { return (flags & kValid) != 0; }
    bool isNumeric() const {
        return (flags & (kValid | kPositiveInfinity | kNegativeInfinity | kIndefinite)) == kValid;
    }
    bool isPositiveInfinity() const;
    bool isNegativeInfinity() const;
    bool isIndefinite() const;
    bool hasBeenRounded() const { return (flags & kHasBeenRounded) != 0; }

    // value / timescale; NaN for invalid and indefinite times, ±infinity for the infinities.
    double seconds() const;
    // The same time in another timescale, rounded half away from zero (kHasBeenRounded when
    // inexact). Non-numeric times are returned unchanged; a timescale <= 0 or a value that does
    // not fit gives an invalid time.
    MediaTime convertScale(std::int32_t newTimescale) const;
    // This time × multiplier / divisor in the same timescale, rounded half away from zero.
    // A zero divisor gives an invalid time; an infinity keeps (or flips) its sign and becomes
    // indefinite when multiplied by zero; indefinite and invalid times stay as they are.
    MediaTime multiplyByRatio(std::int64_t multiplier, std::int32_t divisor) const;

    // Exact sum and difference. Invalid operands (or different epochs of numeric times) give an
    // invalid time; +inf + -inf (and +inf - +inf) is invalid; indefinite spreads; an infinity
    // absorbs every numeric time.
    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);

    // Total order, so that sorting is safe: -inf < every numeric time < indefinite < +inf <
    // invalid. Numeric times compare by epoch, then by exact rational value (1/2 == 2/4);
    // kHasBeenRounded is not part of the comparison.
    friend int compare(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b) {
        return compare(a, b) <=> 0;
    }

    // "1001/30000", "+inf", "-inf", "indefinite", "invalid" (with "e<epoch>:" when non-zero).
    std::string description() const;
    // Hash consistent with ==: equal times (1/2, 2/4) hash alike.
    std::size_t hashValue() const;
};

std::ostream& operator<<(std::ostream& out, const MediaTime& time);

} // namespace tallvex::media

template <>
struct std::hash<tallvex::media::MediaTime> {
    std::size_t operator()(const tallvex::media::MediaTime& time) const noexcept {
        return time.hashValue();
    }
};
