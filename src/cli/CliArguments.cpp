/*
 * Turns the texts of --fps and --frames into checked values, throwing a UsageError that names the
 * value at the first one it cannot use. A rate is read as an exact fraction and looked up in a
 * table, so floats are never compared. Frames are read one by one, and requireFramesWithinDay can
 * then hold them against the room left in the day after Video Start. The remaining functions write
 * a rate as text or as a double that prints short.
 */
#include "CliArguments.h"

#include "timecode/TimecodeModel.h"

#include <array>
#include <charconv>
#include <numeric>
#include <optional>
#include <set>

namespace tallvex::cli {

namespace {

// Strips spaces and tabs only. The result points into the caller's characters and is valid only as
// long as they are.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A rate as a fraction in lowest terms, so that 29.970, 2997/100 and 29.97 compare equal.
struct Fraction {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;

    bool operator==(const Fraction&) const = default;
};

// Divides both parts by their greatest common divisor, so 50/2 becomes 25/1 and 0/5 becomes 0/1. A
// denominator of zero, as in "25/0", gives nothing.
std::optional<Fraction> reduced(std::int64_t numerator, std::int64_t denominator) {
    if (denominator <= 0) {
        return std::nullopt;
    }
    std::int64_t divisor = std::gcd(numerator, denominator);
    if (divisor == 0) {
        return Fraction{0, 1};
    }
    return Fraction{numerator / divisor, denominator / divisor};
}

// Only ASCII digits, and few enough of them that the number fits in 64 bits.
std::optional<std::int64_t> readWholeNumber(std::string_view text) {
    // Every 18-digit number is below 10^18 and fits, while some of 19 digits pass the int64_t
    // maximum of about 9.2 x 10^18.
    constexpr std::size_t kMaxDigits = 18;
    if (text.empty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so the end is compared to
    // refuse "25x". It also accepts a leading minus, which is refused here even for "-0".
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') {
        return std::nullopt;
    }
    return value;
}

// "25", "29.97", "29.970" as decimals; "30000/1001", "25/1" as fractions.
std::optional<Fraction> readRate(std::string_view text) {
    if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        auto numerator = readWholeNumber(text.substr(0, slash));
        auto denominator = readWholeNumber(text.substr(slash + 1));
        if (!numerator || !denominator) {
            return std::nullopt;
        }
        return reduced(*numerator, *denominator);
    }
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? "" : text.substr(point + 1);
    // ".5" is refused, while "25." passes as 25.
    if (whole.empty()) {
        return std::nullopt;
    }
    // Trailing zeros change nothing, and dropping them keeps the power of ten in range.
    while (!decimals.empty() && decimals.back() == '0') {
        decimals.remove_suffix(1);
    }
    // The digits are joined without the point and divided by a power of ten: "29.970" loses its
    // last zero and becomes 2997 over 100. A second point stays among the decimals and makes the
    // read fail.
    auto numerator = readWholeNumber(std::string(whole) + std::string(decimals));
    if (!numerator) {
        return std::nullopt;
    }
    std::int64_t denominator = 1;
    // Cannot overflow: the joined text has at most 18 digits and at least one is before the point,
    // so the power is at most 10^17.
    for (std::size_t i = 0; i < decimals.size(); ++i) {
        denominator *= 10;
    }
    return reduced(*numerator, denominator);
}

struct SupportedRate {
    Fraction decimal; // as its label reads: 29.97
    Fraction exact;   // as the video runs: 30000/1001
    float value;      // as the engine takes it
};

// Fractions are compared field by field, so each must be in lowest terms here or it would never
// match. 23.976 is 23976/1000, which reduces to 2997/125.
constexpr std::array<SupportedRate, 8> kSupportedRates = {{
    {{2997, 125}, {24000, 1001}, 23.976f},
    {{24, 1}, {24, 1}, 24.0f},
    {{25, 1}, {25, 1}, 25.0f},
    {{2997, 100}, {30000, 1001}, 29.97f},
    {{30, 1}, {30, 1}, 30.0f},
    {{50, 1}, {50, 1}, 50.0f},
    {{2997, 50}, {60000, 1001}, 59.94f},
    {{60, 1}, {60, 1}, 60.0f},
}};

} // namespace

float parseFrameRate(const std::string& text) {
    if (std::optional<Fraction> rate = readRate(text)) {
        for (const SupportedRate& supported : kSupportedRates) {
            // Other roundings match neither form: 23.98 reduces to 1199/50 and is refused.
            if (*rate == supported.decimal || *rate == supported.exact) {
                return supported.value;
            }
        }
    }
    throw UsageError("--fps: \"" + text + "\" is not a supported frame rate; use one of " +
                     std::string(kAcceptedRates) + ".");
}

std::vector<std::int64_t> parseFrameList(const std::string& text) {
    if (trimmed(text).empty()) {
        throw UsageError("--frames: no frame given; give the comma-separated frame indices of the "
                         "markers, such as 25,50,75.");
    }
    std::vector<std::int64_t> frames;
    std::set<std::int64_t> seen;
    std::string_view rest = text;
    while (true) {
        std::size_t comma = rest.find(',');
        const std::string_view given = trimmed(rest.substr(0, comma));
        std::string_view item = given;
        // from_chars does not take a leading plus, so one is removed first.
        if (!item.empty() && item.front() == '+') {
            item.remove_prefix(1);
        }
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // An empty item is refused too, so "25,,50" and a trailing comma as in "25," are errors.
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) {
            throw UsageError(
                "--frames: \"" + std::string(given) +
                "\" is not a frame index; give comma-separated whole numbers such as 25,50,75.");
        }
        // Every frame given is one marker of the file, or is counted as falling before Session
        // Start: none is dropped or merged without a word.
        if (value < 0) {
            throw UsageError("--frames: " + std::string(given) +
                             " is before Video Start; marker frames count from 1.");
        }
        if (value == 0) {
            throw UsageError("--frames: 0 is Video Start itself, where the VIDEO START marker "
                             "sits; marker frames count from 1.");
        }
        // Compares values, not spellings, so "25,+25" and "25,025" count as repeats.
        if (!seen.insert(value).second) {
            throw UsageError("--frames: " + std::to_string(value) +
                             " is given twice; give each marker's frame once.");
        }
        // The frames keep the order in which they were given; they are not sorted.
        frames.push_back(value);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return frames;
}

void requireFramesWithinDay(std::span<const std::int64_t> frames,
                            const std::string& videoStartDigits, float rate, bool dropFrame) {
    const std::int64_t base = timecode::exportFrameBase(rate);
    const std::optional<std::int64_t> start =
        timecode::framesFromDigits(videoStartDigits, base, dropFrame);
    // The frame count of 24:00:00:00 (hours are not limited there) is the length of the day.
    const std::optional<std::int64_t> day = timecode::framesFromDigits("24000000", base, dropFrame);
    if (!start || !day) {
        return; // the timecodes were refused before
    }
    // The day's last frame has index *day - 1, and frames count from Video Start. At 25 frames a
    // second the day has 2160000 frames, so a start of 01:00:00:00, frame 90000, leaves 2069999 as
    // the last frame allowed.
    const std::int64_t last = *day - 1 - *start;
    for (std::int64_t frame : frames) {
        if (frame > last) {
            const std::string lastLabel = timecode::formatTimecode(
                timecode::digitsFromFrames(*day - 1, base, dropFrame).value_or(""), dropFrame);
            throw UsageError("--frames: " + std::to_string(frame) +
                             " is beyond the 24-hour timeline; from Video Start " +
                             timecode::formatTimecode(videoStartDigits, dropFrame) + " at " +
                             countingText(rate, dropFrame) + " the last frame is " +
                             std::to_string(last) + " (" + lastLabel + ").");
        }
    }
}

double shortestDouble(float value) {
    std::array<char, 64> buffer{};
    // The value must still be a float here, as to_chars writes the shortest text that is exact for
    // the type it is given; widened first, 29.97f would come out with all its double digits.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) {
        return value;
    }
    // from_chars leaves its target alone when it fails, so the plain widening is the fallback.
    double widened = value;
    std::from_chars(buffer.data(), end, widened);
    return widened;
}

std::string rateText(float rate) {
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rate);
    // to_chars writes no null terminator, so the text is bounded by the end it returned.
    return ec == std::errc() ? std::string(buffer.data(), end) : std::to_string(rate);
}

std::string countingText(float rate, bool dropFrame) {
    std::string text = rateText(rate) + " fps";
    // At a rate that cannot drop frames, dropFrame is ignored and the text ends at "fps".
    if (timecode::isDropFrameCapable(rate)) {
        text += dropFrame ? " drop-frame" : " non-drop-frame";
    }
    return text;
}

} // namespace tallvex::cli
