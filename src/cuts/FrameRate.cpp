#include "cuts/FrameRate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tallvex::cuts {

double FrameRate::framesPerSecond() const {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

FrameRate frameRateFrom(std::optional<media::MediaTime> minFrameDuration, float nominalFrameRate) {
    if (minFrameDuration && minFrameDuration->isValid() && minFrameDuration->value != 0) {
        return {minFrameDuration->timescale, minFrameDuration->value};
    }
    float r = nominalFrameRate;
    if (r >= 23.975f && r <= 23.977f) {
        return {24000, 1001};
    }
    if (r == 24.0f) {
        return {24, 1};
    }
    if (r == 25.0f) {
        return {25, 1};
    }
    if (r >= 29.969f && r <= 29.971f) {
        return {30000, 1001};
    }
    if (r == 30.0f) {
        return {30, 1};
    }
    if (r >= 47.95f && r <= 47.98f) {
        return {48000, 1001};
    }
    if (r == 50.0f) {
        return {50, 1};
    }
    if (r >= 59.93f && r <= 59.95f) {
        return {60000, 1001};
    }
    if (r == 60.0f) {
        return {60, 1};
    }
    double thousandths = std::round(static_cast<double>(r) * 1000.0);
    if (!std::isfinite(thousandths) || std::fabs(thousandths) > 9.0e18) {
        return {0, 1000}; // no usable rate: every time is frame 0
    }
    return {static_cast<std::int64_t>(thousandths), 1000};
}

FrameRate frameRateOf(const media::Track& track) {
    return frameRateFrom(track.minFrameDuration(), track.nominalFrameRate());
}

std::int64_t frameIndexAt(media::MediaTime time, FrameRate rate) {
    if (!time.isNumeric()) {
        return 0;
    }
    double fps = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
    double exact = static_cast<double>(time.value) * static_cast<double>(rate.numerator) /
                   (static_cast<double>(time.timescale) * static_cast<double>(rate.denominator));
    // A time stamp stands for any time within half a unit of its timescale: a container that
    // counts in milliseconds stores frame 25 at 29.97 fps as 834 ms, a hair before the frame's
    // slot. That much slack (at most a tenth of a frame) puts it back in its slot.
    double slack = std::min(0.5 * fps / static_cast<double>(time.timescale), 0.1);
    double frames = std::floor(exact + (std::isfinite(slack) && slack > 0 ? slack : 0.0) + 1e-9);
    if (std::isnan(frames)) {
        return 0;
    }
    if (frames >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (frames < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(frames);
}

} // namespace tallvex::cuts
