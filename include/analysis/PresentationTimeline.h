#pragma once

#include "media/MediaTime.h"
#include "media/SampleTable.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tallvex::analysis {

// The presentation times of the frames a full decode shows, in order: frame ordinal n is the
// n-th of them. Taken from the sample table, so ordinals stay right where frames are not evenly
// spaced (dropped frames, variable rate, a late start).
class PresentationTimeline {
public:
    explicit PresentationTimeline(const media::SampleTable& table);

    std::size_t size() const { return m_times.size(); }
    // The time of ordinal n; none outside the timeline.
    std::optional<media::MediaTime> timeOf(std::int64_t ordinal) const;
    // The ordinal of the frame shown at `time` (the last one at or before it); none before the
    // first frame.
    std::optional<std::int64_t> ordinalAt(media::MediaTime time) const;

private:
    std::int32_t m_timescale;
    std::vector<std::int64_t> m_times; // in the table's timescale, ascending
};

} // namespace tallvex::analysis
