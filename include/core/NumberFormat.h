#pragma once

#include <string>

namespace tallvex {

// The shortest decimal that reads back to the same double, with ".0" after whole numbers
// (0.0, 4.0, 0.5, 29.969999313354492), as the diagnostic lines write numbers.
std::string shortestDecimal(double value);

// A time for a person to read in a message: seconds with two decimals ("4.52 s").
std::string secondsText(double seconds);

// A length of time for a message, in the unit a person would use: seconds up to an hour
// ("4.52 s"), then hours ("26.4 hours"), then days ("11574074 days").
std::string lengthText(double seconds);

} // namespace tallvex
