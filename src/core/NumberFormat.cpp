/*
 * Turns numbers into text: a decimal that reads back as the same double, and durations whose unit
 * grows with their size.
 */
#include "core/NumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tallvex {

// NaN and infinities leave early, or they would gain the suffix below. A whole 3 becomes "3.0",
// while text with a point or an exponent stays as it is.
std::string shortestDecimal(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), ec == std::errc() ? end : buffer.data());
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string secondsText(double seconds) {
    std::array<char, 48> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.2f s", seconds);
    return buffer.data();
}

std::string lengthText(double seconds) {
    constexpr double kHour = 3600.0;
    constexpr double kDay = 24.0 * kHour;
    std::array<char, 64> buffer{};
    // The negated test also sends NaN to the seconds form. Otherwise 5400 gives "1.5 hours" and
    // 864000 gives "10 days".
    if (!(std::fabs(seconds) >= kHour)) {
        return secondsText(seconds);
    }
    if (std::fabs(seconds) < 10.0 * kDay) {
        std::snprintf(buffer.data(), buffer.size(), "%.1f hours", seconds / kHour);
    } else {
        std::snprintf(buffer.data(), buffer.size(), "%.0f days", seconds / kDay);
    }
    return buffer.data();
}

} // namespace tallvex
