/*
 * Turns timecode digits into labels and frame counts and back, and picks the frame base and
 * counting for a rate. Digit strings are split into user characters and, where a full timecode is
 * needed, filled with zeros on the left to eight and read as four two-character groups. In
 * drop-frame counting, each minute not divisible by ten lacks its first 2 labels, or 4 at base 60;
 * validation, parsing and both conversions depend on that rule. The functions keep no state.
 */
#include "timecode/TimecodeModel.h"

#include "core/CheckedMath.h"
#include "timecode/UserCharacters.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace tallvex::timecode {

namespace {

constexpr std::size_t kDigitCount = 8;

using Characters = std::vector<std::string_view>;

// The views point into `text`, which must outlive the result. Numerals outside ASCII are kept too;
// readInteger refuses them later.
Characters numericCharacters(std::string_view text) {
    Characters out;
    for (std::string_view c : userCharacters(text)) {
        if (isNumericCharacter(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// "12345" becomes "00012345". Longer input is left as it is, so callers that need exactly eight
// test the size afterwards.
void padToEight(Characters& chars) {
    if (chars.size() < kDigitCount) {
        chars.insert(chars.begin(), kDigitCount - chars.size(), std::string_view("0"));
    }
}

// Stops at the end of `chars`. A count of npos works with `from` at 0; from any later start the
// sum would wrap round.
std::string join(const Characters& chars, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count && i < chars.size(); ++i) {
        out.append(chars[i]);
    }
    return out;
}

// A base-10 signed 64-bit integer: an optional sign, then ASCII digits only, nothing else.
std::optional<std::int64_t> readInteger(std::string_view text) {
    // from_chars takes a minus sign but no plus, so the plus is removed by hand, and "+-5" must be
    // refused here or it would read as -5.
    bool plus = !text.empty() && text.front() == '+';
    if (plus) {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The four two-character groups of eight characters, read as integers.
std::array<std::optional<std::int64_t>, 4> readGroups(const Characters& eight) {
    std::array<std::optional<std::int64_t>, 4> groups;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g] = readInteger(join(eight, g * 2, 2));
    }
    return groups;
}

// Halves away from zero, saturated to the 64-bit range so that any finite rate gives a number.
std::int64_t roundToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    double rounded = std::round(value);
    // 2^63 is exact as a double but the largest int64 is not, hence >= here and a strict < below,
    // where -2^63 itself still fits. Casting a value outside the range would be undefined.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (rounded >= kTwoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (rounded < -kTwoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(rounded);
}

// With 30 labels a second, minute 1 opens at 01:00;02; with 60 it opens at 01:00;04. Hours do not
// matter, as 60 divides by ten.
bool isDroppedLabel(std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                    bool sixtyFrameVariant) {
    return seconds == 0 && minutes % 10 != 0 && frames < (sixtyFrameVariant ? 4 : 2);
}

} // namespace

std::string digitsOnly(std::string_view text) {
    return join(numericCharacters(text), 0, std::string::npos);
}

// Keeps the last eight numerals, so a ninth pushes the first one out: "123456789" gives
// "23456789".
std::string normalizedDigits(std::string_view text) {
    Characters chars = numericCharacters(text);
    if (chars.size() > kDigitCount) {
        chars.erase(chars.begin(), chars.end() - kDigitCount);
    }
    padToEight(chars);
    return join(chars, 0, kDigitCount);
}

std::string formatTimecode(std::string_view digits, bool dropFrame) {
    Characters chars = userCharacters(digits);
    padToEight(chars);
    std::string out = join(chars, 0, 2);
    out += ':';
    out += join(chars, 2, 2);
    out += ':';
    out += join(chars, 4, 2);
    out += dropFrame ? ';' : ':';
    out += join(chars, 6, 2);
    return out;
}

std::variant<TimecodeLabelFields, TimecodeLabelError> parseTimecodeLabel(std::string_view label,
                                                                         bool sixtyFrameVariant) {
    std::vector<std::int64_t> fields;
    std::size_t start = 0;
    while (start <= label.size()) {
        std::size_t end = label.find_first_of(":;", start);
        if (end == std::string_view::npos) {
            end = label.size();
        }
        std::string_view piece = label.substr(start, end - start);
        // Empty pieces are skipped, so doubled or trailing separators add no field; a fifth real
        // field is refused.
        if (!piece.empty()) {
            std::optional<std::int64_t> value = readInteger(piece);
            if (!value || fields.size() == 4) {
                return TimecodeLabelError::badFormat;
            }
            fields.push_back(*value);
        }
        start = end + 1;
    }
    if (fields.size() != 4) {
        return TimecodeLabelError::badFormat;
    }
    TimecodeLabelFields f{fields[0], fields[1], fields[2], fields[3]};
    if (f.minutes < 0 || f.minutes > 59 || f.seconds < 0 || f.seconds > 59) {
        return TimecodeLabelError::fieldOutOfRange;
    }
    if (f.frames < 0 || f.frames >= (sixtyFrameVariant ? 60 : 30)) {
        return TimecodeLabelError::frameOutOfRange;
    }
    if (isDroppedLabel(f.minutes, f.seconds, f.frames, sixtyFrameVariant)) {
        return TimecodeLabelError::droppedFrame;
    }
    return f;
}

bool isValidTimecode(std::string_view digits, bool dropFrame, float rate) {
    Characters chars = userCharacters(digits);
    if (chars.empty()) {
        return false;
    }
    padToEight(chars);
    if (chars.size() != kDigitCount) {
        return false;
    }
    auto groups = readGroups(chars);
    // A group that is not ASCII digits reads as a value each range test refuses.
    std::int64_t hours = groups[0].value_or(0);
    std::int64_t minutes = groups[1].value_or(99);
    std::int64_t seconds = groups[2].value_or(99);
    std::int64_t frames = groups[3].value_or(99);
    if (hours > 23 || minutes > 59 || seconds > 59) {
        return false;
    }
    std::int64_t base = validationFrameBase(rate);
    if (!(frames < base)) {
        return false;
    }
    if (!dropFrame) {
        return true;
    }
    // The drop-frame rule is applied by writing the values as a label and parsing it. The buffer
    // has room for four 64-bit numbers of any size with their separators.
    std::array<char, 96> label{};
    std::snprintf(label.data(), label.size(), "%02lld:%02lld:%02lld;%02lld",
                  static_cast<long long>(hours), static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(frames));
    return std::holds_alternative<TimecodeLabelFields>(
        parseTimecodeLabel(label.data(), base == 60));
}

// Drop-frame example at base 30: 01:00:00;00 is 108000 labels, less 2 for each of the 54 minutes
// not divisible by ten, which gives 107892. More than eight numerals, minutes, seconds or frames
// out of range, a dropped label or an overflow give nothing.
std::optional<std::int64_t> framesFromDigits(std::string_view digits, std::int64_t base,
                                             bool dropFrame) {
    Characters chars = numericCharacters(digits);
    padToEight(chars);
    if (chars.size() != kDigitCount) {
        return std::nullopt;
    }
    auto groups = readGroups(chars);
    std::int64_t hours = groups[0].value_or(0);
    std::int64_t minutes = groups[1].value_or(0);
    std::int64_t seconds = groups[2].value_or(0);
    std::int64_t frames = groups[3].value_or(0);
    if (minutes > 59 || seconds > 59 || base < 0) {
        return std::nullopt;
    }
    if (!(frames < base)) {
        return std::nullopt;
    }

    if (!dropFrame) {
        // The base is the caller's and has no upper limit here, so the arithmetic is checked for
        // overflow.
        auto m = checkedAdd(hours * 60, minutes);
        auto s = m ? checkedMul(*m, 60) : std::nullopt;
        s = s ? checkedAdd(*s, seconds) : std::nullopt;
        auto f = s ? checkedMul(*s, base) : std::nullopt;
        return f ? checkedAdd(*f, frames) : std::nullopt;
    }

    bool sixty = base > 59;
    if (isDroppedLabel(minutes, seconds, frames, sixty)) {
        return std::nullopt;
    }
    std::int64_t labelsPerSecond = sixty ? 60 : 30;
    std::int64_t dropsPerMinute = sixty ? 4 : 2;
    // Hours are two digits, so none of this can overflow.
    std::int64_t totalMinutes = hours * 60 + minutes;
    std::int64_t labels = (hours * 3600 + minutes * 60 + seconds) * labelsPerSecond + frames;
    // Counts the minutes begun that lose labels. At 00:01:00;02 that is 1, so 1802 labels less 2
    // give frame 1800, the one after 00:00:59;29.
    std::int64_t dropped = dropsPerMinute * (totalMinutes - totalMinutes / 10);
    return std::max<std::int64_t>(labels - dropped, 0);
}

// Undoes framesFromDigits in plain counting and at the drop-frame bases 30 and 60. Gives nothing
// for a negative count, a base below 1, or hours or frames that need more than two digits.
std::optional<std::string> digitsFromFrames(std::int64_t frames, std::int64_t base,
                                            bool dropFrame) {
    if (frames < 0 || base < 1) {
        return std::nullopt;
    }
    std::int64_t totalMinutes = 0;
    std::int64_t seconds = 0;
    std::int64_t label = 0;
    if (!dropFrame) {
        const std::int64_t totalSeconds = frames / base;
        totalMinutes = totalSeconds / 60;
        seconds = totalSeconds % 60;
        label = frames % base;
    } else {
        // Every ten minutes hold one whole minute of labels and nine that lose their first
        // labels, as framesFromDigits counts them.
        const bool sixty = base > 59;
        const std::int64_t labelsPerSecond = sixty ? 60 : 30;
        const std::int64_t dropsPerMinute = sixty ? 4 : 2;
        const std::int64_t wholeMinute = labelsPerSecond * 60;
        const std::int64_t shortMinute = wholeMinute - dropsPerMinute;
        // At base 30 this is 1800 + 9 * 1798 = 17982 frames; at base 60 it is 3600 + 9 * 3596 =
        // 35964.
        const std::int64_t tenMinutes = wholeMinute + 9 * shortMinute;
        std::int64_t minuteOfTen = 0;
        std::int64_t labelOfMinute = frames % tenMinutes;
        if (labelOfMinute >= wholeMinute) {
            // Past the full first minute the dropped labels are added back. Frame 1800 at base 30
            // has afterFirst 0, so it lands in minute 1 at label 2, which is 00:01:00;02.
            const std::int64_t afterFirst = labelOfMinute - wholeMinute;
            minuteOfTen = 1 + afterFirst / shortMinute;
            labelOfMinute = dropsPerMinute + afterFirst % shortMinute;
        }
        totalMinutes = frames / tenMinutes * 10 + minuteOfTen;
        seconds = labelOfMinute / labelsPerSecond;
        label = labelOfMinute % labelsPerSecond;
        // Labels here run to 29 or 59 whatever the base; one that the base does not have is
        // refused, as in framesFromDigits.
        if (label >= base) {
            return std::nullopt;
        }
    }
    const std::int64_t hours = totalMinutes / 60;
    if (hours > 99 || label > 99) {
        return std::nullopt;
    }
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02lld%02lld%02lld%02lld",
                  static_cast<long long>(hours), static_cast<long long>(totalMinutes % 60),
                  static_cast<long long>(seconds), static_cast<long long>(label));
    return std::string(text.data());
}

// The result is at least 1 even for a zero, negative or NaN rate, so isValidTimecode has a usable
// base to test against.
std::int64_t validationFrameBase(float rate) {
    double r = rate;
    if (std::fabs(r - 23.976) < 0.02) {
        return 24;
    }
    if (std::fabs(r - 29.97) < 0.03) {
        return 30;
    }
    if (std::fabs(r - 59.94) < 0.05) {
        return 60;
    }
    return std::max<std::int64_t>(roundToInt64(r), 1);
}

// Has no lower limit, unlike validationFrameBase: a zero or NaN rate gives 0, for which
// framesFromDigits and digitsFromFrames return nothing.
std::int64_t exportFrameBase(float rate) {
    if (std::fabs(rate - 23.976f) < 0.01f) {
        return 24;
    }
    if (std::fabs(rate - 29.97f) < 0.01f) {
        return 30;
    }
    if (std::fabs(rate - 59.94f) < 0.01f) {
        return 60;
    }
    return roundToInt64(std::round(rate));
}

float snapFrameRate(float rate) {
    static constexpr std::array<float, 8> kSupported = {23.976f, 24.0f, 25.0f,  29.97f,
                                                        30.0f,   50.0f, 59.94f, 60.0f};
    float best = kSupported.front();
    float bestDistance = std::fabs(rate - best);
    for (float candidate : kSupported) {
        float distance = std::fabs(rate - candidate);
        // The strict < keeps the earlier, lower rate on a tie: 24.5 gives 24. With NaN the test
        // fails each time and 23.976 stays.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// The narrow margin covers 30000/1001 and 60000/1001 held as floats and keeps out 30 and 60.
bool isDropFrameCapable(float rate) {
    return std::fabs(rate - 29.97f) < 0.002f || std::fabs(rate - 59.94f) < 0.002f;
}

// The rate decides first, then the user's choice, then the detected counting; with neither given,
// a capable rate counts in drop-frame.
bool effectiveDropFrame(float rate, std::optional<bool> userPrefersDropFrame,
                        std::optional<bool> detectedIsDropFrame) {
    if (!isDropFrameCapable(rate)) {
        return false;
    }
    if (userPrefersDropFrame) {
        return *userPrefersDropFrame;
    }
    if (detectedIsDropFrame) {
        return *detectedIsDropFrame;
    }
    return true;
}

} // namespace tallvex::timecode
