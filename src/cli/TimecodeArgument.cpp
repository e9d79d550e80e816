/*
 * Turns a typed timecode into eight digits and decides whether they are valid at a rate. Reading
 * checks the form alone, because the rate may not be known yet; the second step leaves the verdict
 * to the timecode model and works out a reason only after a refusal. Bad input ends in a
 * UsageError naming the option, except in timecodeProblem, which returns its text so that a caller
 * can word its own message.
 */
#include "TimecodeArgument.h"

#include "CliArguments.h"

#include "timecode/TimecodeModel.h"

#include <algorithm>
#include <vector>

namespace tallvex::cli {

namespace {

constexpr std::size_t kDigitCount = 8;

// Plain comparison avoids the locale, and the undefined behaviour std::isdigit has for negative
// char values.
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for an empty text as well, so callers test the length themselves.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isAsciiDigit);
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The four groups of a label, each padded to two digits; none unless the text is exactly four
// groups of one or two digits between ':' or ';'.
std::optional<std::string> labelDigits(std::string_view text) {
    std::vector<std::string_view> groups;
    while (true) {
        // Without a separator left, substr takes the whole rest, so the last group is stored
        // before the loop ends. A trailing separator adds an empty group: "01:02:03:04:" has five
        // and is refused.
        std::size_t separator = text.find_first_of(":;");
        groups.push_back(text.substr(0, separator));
        if (separator == std::string_view::npos) {
            break;
        }
        text.remove_prefix(separator + 1);
    }
    if (groups.size() != 4) {
        return std::nullopt;
    }
    std::string digits;
    for (std::string_view group : groups) {
        if (group.empty() || group.size() > 2 || !allDigits(group)) {
            return std::nullopt;
        }
        // "1:2:3:4" becomes "01020304".
        digits += std::string(2 - group.size(), '0') + std::string(group);
    }
    return digits;
}

// Needs all eight digits: index 3 reads positions 6 and 7, so "01020304" gives 4.
int group(const std::string& digits, std::size_t index) {
    return (digits[index * 2] - '0') * 10 + (digits[index * 2 + 1] - '0');
}

// Meant for digits already refused. The tests run from hours to frames, so the leftmost group out
// of range is the one named.
std::string reason(const std::string& digits, float rate, bool dropFrame) {
    const int hours = group(digits, 0);
    const int minutes = group(digits, 1);
    const int seconds = group(digits, 2);
    const int frames = group(digits, 3);
    const std::int64_t base = timecode::validationFrameBase(rate);
    if (hours > 23) {
        return "the hours go up to 23";
    }
    if (minutes > 59) {
        return "the minutes go up to 59";
    }
    if (seconds > 59) {
        return "the seconds go up to 59";
    }
    // With a base of 30 the highest frame is 29.
    if (frames >= base) {
        return "the frames go up to " + std::to_string(base - 1);
    }
    const bool sixty = base == 60;
    // At a base of 30, 00:01:00 with frame 00 or 01 does not exist, while 00:10:00 with frame 00
    // does, since minute 10 is a multiple of ten. A base of 60 skips four numbers instead of two.
    if (dropFrame && seconds == 0 && minutes % 10 != 0 && frames < (sixty ? 4 : 2)) {
        return std::string("drop-frame counting skips frames ") +
               (sixty ? "00 to 03" : "00 and 01") +
               " at the start of every minute except every tenth";
    }
    // Reached if the model refuses digits for a reason not tested above.
    return "it is not valid there";
}

} // namespace

std::string readTimecode(std::string_view option, const std::string& text) {
    const std::string prefix = std::string(option) + ": ";
    if (text.empty()) {
        throw UsageError(prefix + "the timecode is empty; give digits HHMMSSFF such as 01000000.");
    }
    if (allDigits(text)) {
        if (text.size() > kDigitCount) {
            throw UsageError(prefix + quoted(text) + " has " + std::to_string(text.size()) +
                             " digits; a timecode has at most eight, HHMMSSFF.");
        }
        // Padding on the left makes the last two digits the frames: "1000" becomes "00001000", ten
        // seconds.
        return std::string(kDigitCount - text.size(), '0') + text;
    }
    // A label of the wrong form falls through to the general message below.
    if (text.find_first_of(":;") != std::string::npos) {
        if (std::optional<std::string> digits = labelDigits(text)) {
            return *digits;
        }
    }
    throw UsageError(prefix + quoted(text) +
                     " is not a timecode; give up to eight digits HHMMSSFF, such as 01000000, "
                     "or a label HH:MM:SS:FF.");
}

std::optional<std::string> timecodeProblem(const std::string& digits, float rate, bool dropFrame,
                                           std::string_view origin) {
    if (timecode::isValidTimecode(digits, dropFrame, rate)) {
        return std::nullopt;
    }
    // The label and the reason below rely on eight digits, so text of another form gets its answer
    // here.
    if (digits.size() != kDigitCount || !allDigits(digits)) {
        return quoted(digits) + " is not a timecode of eight digits HHMMSSFF";
    }
    std::string text = timecode::formatTimecode(digits, dropFrame) + " is not a timecode at " +
                       countingText(rate, dropFrame);
    if (!origin.empty()) {
        text += " (" + std::string(origin) + ")";
    }
    return text + "; " + reason(digits, rate, dropFrame);
}

void requireTimecodeAt(std::string_view option, const std::string& digits, float rate,
                       bool dropFrame, std::string_view origin) {
    if (std::optional<std::string> problem = timecodeProblem(digits, rate, dropFrame, origin)) {
        throw UsageError(std::string(option) + ": " + *problem + ".");
    }
}

} // namespace tallvex::cli
