#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallvex::cli {

// A timecode as typed on the command line: up to eight digits HHMMSSFF, fewer padded with zeros
// on the left as the window's keypad shifts them in (0 is 00000000), or a label HH:MM:SS:FF with
// ':' or ';' between its four groups. Returns the eight digits; anything else is a UsageError
// naming the option.
std::string readTimecode(std::string_view option, const std::string& text);

// Why the eight digits are no timecode at the rate and counting, as a clause a person reads
// ("25:00:00:00 is not a timecode at 25 fps; the hours go up to 23"); none when they are one.
// The verdict is the window's own test, so that both refuse the same timecodes. `origin` says
// where the rate or counting came from when the user did not give it ("read from a.mov").
std::optional<std::string> timecodeProblem(const std::string& digits, float rate, bool dropFrame,
                                           std::string_view origin = {});

// Throws a UsageError "<option>: <problem>." unless the digits are a timecode at the rate and
// counting.
void requireTimecodeAt(std::string_view option, const std::string& digits, float rate,
                       bool dropFrame, std::string_view origin = {});

} // namespace tallvex::cli
