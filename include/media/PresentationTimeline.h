#pragma once

#include "media/MediaTime.h"
#include "media/SampleTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallvex::media {

// The frames a full decode of a track shows, in presentation order: frame ordinal n is the n-th
// of them, at the presentation time its sample has in the track's sample table (samples that no
// edit shows have no ordinal). Ordinals stay right where frames are not evenly spaced (dropped
// frames, variable rate, a late start). The one map between ordinals, times and samples: the
// frame analysis numbers its frames by it and the readers find their samples by it.
class PresentationTimeline {
public:
    explicit PresentationTimeline(const SampleTable& table);

    std::size_t size() const { return m_times.size(); }
    // The time of ordinal n; none outside the timeline.
    std::optional<MediaTime> timeOf(std::int64_t ordinal) const;
    // The ordinal of the frame shown at `time` (the last one at or before it); none before the
    // first frame.
    std::optional<std::int64_t> ordinalAt(MediaTime time) const;
    // The ordinal of the frame shown exactly at `time`; none when no frame is.
    std::optional<std::int64_t> ordinalShownAt(MediaTime time) const;
    // The first ordinal shown at or after `time`; size() when none is.
    std::int64_t firstOrdinalAtOrAfter(MediaTime time) const;
    // The decode index of ordinal n's sample (n must lie on the timeline).
    std::size_t sampleOf(std::int64_t ordinal) const {
        return m_samples.at(static_cast<std::size_t>(ordinal));
    }

private:
    std::int32_t m_timescale;
    std::vector<std::int64_t> m_times;    // in the table's timescale, ascending
    std::vector<std::uint32_t> m_samples; // decode index of each ordinal
};

} // namespace tallvex::media
