#pragma once

#include <cstdint>
#include <optional>

namespace tallvex::midi {

// Ticks per frame at 19200 ticks per second, as an exact ratio (19200 / frame rate).
struct TicksPerFrame {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

// The ratio selected by an export rate code 0-13; none for any other code. The drop-frame and
// non-drop-frame codes of one rate share a ratio, because markers sit in real time.
std::optional<TicksPerFrame> ticksPerFrame(std::uint8_t rateCode);

} // namespace tallvex::midi
