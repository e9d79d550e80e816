#pragma once

#include "media/MediaTime.h"
#include "media/TimeRange.h"

#include <cstdint>
#include <vector>

namespace tallvex::media {

// The frames a read is asked to deliver, as data over the track's presentation timeline
// (PresentationTimeline): every frame (the default); or every stride-th ordinal and the frames
// shown within any of a few windows, except a set of ordinals the caller has already; or a set
// of ordinals. A reader leaves the other frames out where nothing it delivers depends on them,
// and delivers them where it decodes them anyway.
class WantedFrames {
public:
    WantedFrames() = default; // every frame

    // Every stride-th ordinal (0, stride, 2 x stride ...) and the frames shown in `windows`.
    static WantedFrames everyNth(std::int64_t stride, std::vector<TimeRange> windows = {});
    // Exactly these ordinals (in any order).
    static WantedFrames ordinals(std::vector<std::int64_t> ordinals);
    // Every frame but these ordinals (in any order).
    static WantedFrames allBut(std::vector<std::int64_t> ordinals);

    bool everyFrame() const { return m_stride == 1 && m_except.empty(); }
    // Whether the frame of `ordinal`, shown at `time`, is wanted.
    bool wants(std::int64_t ordinal, MediaTime time) const;

    friend bool operator==(const WantedFrames&, const WantedFrames&) = default;

private:
    std::int64_t m_stride = 1;            // 0: none by stride
    std::vector<TimeRange> m_windows;     // disjoint, sorted by start
    std::vector<std::int64_t> m_ordinals; // wanted besides, sorted
    std::vector<std::int64_t> m_except;   // not wanted whatever else says, sorted
};

} // namespace tallvex::media
