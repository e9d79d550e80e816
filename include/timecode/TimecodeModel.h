#pragma once

#include "timecode/TimecodeLabel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Vocabulary of this module:
// - timecode digits: text holding only the digits of a timecode, most significant first and
//   without separators, HHMMSSFF (eight characters when complete), e.g. "01000000".
// - label: the display form of digits, HH:MM:SS:FF, with ';' before the frames in drop-frame
//   counting, e.g. "01:00:00;00".
// - frame rate: frames per second as a 32-bit float; the supported rates are 23.976, 24, 25,
//   29.97, 30, 50, 59.94 and 60, but every operation takes any finite rate.
// - frame base: the whole number of frame labels per second that a rate counts with (24, 30, 60).
// - frame count: frames from 00:00:00:00, which is frame 0.
// A "character" is a user-perceived character, so a digit of another script counts as one.
namespace tallvex::timecode {

// The characters of the text that Unicode classifies as numeric, in order.
std::string digitsOnly(std::string_view text);

// Exactly eight characters: the last eight of digitsOnly(text), left-padded with '0'.
std::string normalizedDigits(std::string_view text);

// The label of the digits: left-padded with '0' to eight characters, cut into four groups as
// typed; characters beyond the eighth are not shown.
std::string formatTimecode(std::string_view digits, bool dropFrame);

// Reads a drop-frame label; `sixtyFrameVariant` selects the 60-frame limits.
std::variant<TimecodeLabelFields, TimecodeLabelError> parseTimecodeLabel(std::string_view label,
                                                                         bool sixtyFrameVariant);

// Whether the digits are a timecode of a 24-hour day at the rate and counting mode.
bool isValidTimecode(std::string_view digits, bool dropFrame, float rate);

// The frame count of the digits at the frame base (hours unlimited), or none when the digits are
// no timecode at that base or the count does not fit in 64 bits.
std::optional<std::int64_t> framesFromDigits(std::string_view digits, std::int64_t base,
                                             bool dropFrame);

// The eight digits of the frame count at the frame base, the inverse of framesFromDigits: none
// for a negative count, a base below 1, or a count of 100 hours or more (or of more than 99
// frames into a second) that two digits per group cannot hold. In drop-frame counting a count
// whose label would have a frame number the base does not reach (a base other than 30 or 60)
// has no digits either.
std::optional<std::string> digitsFromFrames(std::int64_t frames, std::int64_t base, bool dropFrame);

// Frame base for validation: 64-bit tolerance tests, never below 1.
std::int64_t validationFrameBase(float rate);

// Frame base for export: 32-bit tolerance tests.
std::int64_t exportFrameBase(float rate);

// The supported rate nearest to the rate; a tie goes to the slower rate.
float snapFrameRate(float rate);

// Whether drop-frame counting applies: only near 29.97 and 59.94, where the user's choice wins
// over the flag read from the video, and drop-frame is the default.
bool effectiveDropFrame(float rate, std::optional<bool> userPrefersDropFrame,
                        std::optional<bool> detectedIsDropFrame);

// True within 0.002 of 29.97 or of 59.94, the only rates where drop-frame counting can apply.
bool isDropFrameCapable(float rate);

} // namespace tallvex::timecode
