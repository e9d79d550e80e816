#pragma once

#include <cstdint>

namespace tallvex::media {

// The timecode a QuickTime / ISO timecode track ('tmcd') gives its first sample: a frame count
// from 00:00:00:00, counted with `framesPerSecond` labels a second, in drop-frame counting when
// `dropFrame` is set.
struct TimecodeSample {
    // The sample's 32-bit frame counter.
    std::int64_t frameNumber = 0;
    // The number-of-frames byte of the 'tmcd' sample entry (30 for 29.97, 60 for 59.94).
    std::int32_t framesPerSecond = 0;
    // Bit 0 of the sample entry's flags.
    bool dropFrame = false;

    friend bool operator==(const TimecodeSample&, const TimecodeSample&) = default;
};

} // namespace tallvex::media
