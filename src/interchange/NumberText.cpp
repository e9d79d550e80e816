/*
 * Formats a number with fixed decimals through to_chars, which ignores the locale, so the
 * separator is a point; text longer than 64 characters gives an empty string.
 */
#include "NumberText.h"

#include <array>
#include <charconv>

namespace tallvex::interchange {

std::string fixedText(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer.data(), result.ptr) : std::string();
}

} // namespace tallvex::interchange
