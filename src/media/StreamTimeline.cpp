/*
 * Converts timestamps between a stream's time base and its track's timescale, in 128-bit integers
 * so that the products stay exact. Both directions refuse non-positive scales and tick counts
 * beyond a fixed bound, then narrow the result back to 64 bits or give none.
 */
#include "media/StreamTimeline.h"

#include <limits>

namespace tallvex::media {

namespace {

__extension__ typedef __int128 Wide;

// Beyond this many ticks a product of ticks, numerator and timescale could leave 127 bits.
constexpr std::int64_t kMaxTicks = std::int64_t{1} << 60;

std::optional<std::int64_t> narrow(Wide value) {
    if (value < std::numeric_limits<std::int64_t>::min() ||
        value > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// Floor division for a positive divisor.
Wide floorDivide(Wide numerator, Wide divisor) {
    // Division truncates toward zero, so a negative quotient with a remainder goes one lower: -7 /
    // 2 gives -3, then -4.
    Wide quotient = numerator / divisor;
    if (numerator % divisor != 0 && numerator < 0) {
        --quotient;
    }
    return quotient;
}

} // namespace

std::optional<std::int64_t> StreamTimeline::toTrack(std::int64_t streamTimestamp) const {
    if (timeBaseNumerator <= 0 || timeBaseDenominator <= 0 || timescale <= 0) {
        return std::nullopt;
    }
    // Widened before subtracting, since the difference of two 64-bit values may not fit in 64
    // bits.
    const Wide ticks = Wide{streamTimestamp} - Wide{startPts};
    if (ticks > kMaxTicks || ticks < -kMaxTicks) {
        return std::nullopt;
    }
    const Wide numerator = ticks * timeBaseNumerator * timescale;
    // Round half up: floor((2n + d) / 2d).
    return narrow(floorDivide(2 * numerator + timeBaseDenominator, 2 * Wide{timeBaseDenominator}));
}

std::optional<std::int64_t> StreamTimeline::toStream(std::int64_t trackValue) const {
    if (timeBaseNumerator <= 0 || timeBaseDenominator <= 0 || timescale <= 0) {
        return std::nullopt;
    }
    if (trackValue > kMaxTicks || trackValue < -kMaxTicks) {
        return std::nullopt;
    }
    const Wide numerator = Wide{trackValue} * timeBaseDenominator;
    // Rounded down so that a seek never lands late: track value 5 at timescale 3, with a time base
    // of 1/2, gives 10 / 3, so 3 ticks, or 1.5 s against 1.67 s.
    const Wide ticks = floorDivide(numerator, Wide{timeBaseNumerator} * timescale);
    return narrow(ticks + startPts);
}

} // namespace tallvex::media
