#pragma once

#include <cstdint>
#include <optional>

namespace tallvex::media {

// How the timestamps of one demuxer stream map onto its track's timeline. A stream counts in
// units of timeBaseNumerator / timeBaseDenominator seconds; its track counts in 1 / timescale
// seconds, with the stream's startPts moved to track time 0 (the container clock of MPEG-TS or
// MXF starts anywhere; the asset's timeline starts at 0). Internal to the media layer.
struct StreamTimeline {
    std::int64_t timeBaseNumerator = 1;
    std::int64_t timeBaseDenominator = 1;
    std::int32_t timescale = 1;
    std::int64_t startPts = 0;

    // A stream timestamp as a track value, rounded to the nearest unit; none on overflow.
    std::optional<std::int64_t> toTrack(std::int64_t streamTimestamp) const;
    // A track value as the latest stream timestamp at or before it (for seek targets); none on
    // overflow.
    std::optional<std::int64_t> toStream(std::int64_t trackValue) const;
};

} // namespace tallvex::media
