#pragma once

#include "UsageError.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallvex::cli {

// The frame rates a command accepts, as a person reads them in a message.
inline constexpr std::string_view kAcceptedRates =
    "23.976 (or 24000/1001), 24, 25, 29.97 (or 30000/1001), 30, 50, 59.94 (or 60000/1001) "
    "or 60";

// The --fps value: one of the eight supported rates, as a decimal (25, 29.97, 29.970) or a
// fraction (30000/1001, 25/1); anything else is a UsageError listing the accepted rates.
float parseFrameRate(const std::string& text);

// The --frames value: a comma-separated list of marker frames after Video Start, each 1 or more
// and given once. Anything else, an empty text too, is a UsageError naming the value.
std::vector<std::int64_t> parseFrameList(const std::string& text);

// Throws a UsageError naming the first frame whose marker would pass the end of the 24-hour
// timeline (23:59:59 and the last frame of the second) counted from Video Start.
void requireFramesWithinDay(std::span<const std::int64_t> frames,
                            const std::string& videoStartDigits, float rate, bool dropFrame);

// A 32-bit float as the shortest decimal that reads back to it, widened to double, so that
// 29.97f prints as 29.97 in JSON rather than 29.969999313354492.
double shortestDouble(float value);

// A frame rate as the rate buttons show it: the shortest text that reads back to it (29.97, 25).
std::string rateText(float rate);

// The rate with its counting where counting can differ: "25 fps", "29.97 fps drop-frame".
std::string countingText(float rate, bool dropFrame);

} // namespace tallvex::cli
