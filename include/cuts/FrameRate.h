#pragma once

#include "media/MediaTime.h"
#include "media/Track.h"

#include <cstdint>
#include <optional>

namespace tallvex::cuts {

// A frame rate as an exact ratio: numerator / denominator frames per second.
struct FrameRate {
    std::int64_t numerator = 30;
    std::int64_t denominator = 1;

    double framesPerSecond() const;

    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// The rate of a track: the inverse of its minimum frame duration when that is usable (so a
// variable-rate track uses its fastest rate), else its nominal rate mapped onto the exact
// broadcast ratios (29.97 is 30000/1001) or, for other rates, to a thousandth.
FrameRate frameRateFrom(std::optional<media::MediaTime> minFrameDuration, float nominalFrameRate);

// frameRateFrom for a track's own minimum frame duration and nominal rate: the rate its markers
// are numbered at.
FrameRate frameRateOf(const media::Track& track);

// The number of the frame shown at `time` when frames are counted at `rate` from time zero.
// Slack of half a unit of the time's own timescale (at most a tenth of a frame) keeps time stamps
// stored with less precision than the rate needs from falling one frame short; results beyond
// 64 bits saturate and a time that is not numeric counts as frame 0.
std::int64_t frameIndexAt(media::MediaTime time, FrameRate rate);

} // namespace tallvex::cuts
