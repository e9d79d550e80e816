#pragma once

#include "analysis/WindowCapture.h"
#include "media/MediaTime.h"
#include "media/PresentationTimeline.h"
#include "media/TimeRange.h"

#include <cstdint>
#include <vector>

namespace tallvex::analysis {

// The frames the pass looks at: every stride-th in presentation order, and those of a capture's
// windows. The readers leave the others out where nothing depends on them. Read only once made,
// so the readers of a pass may share one.
class FrameDemand {
public:
    FrameDemand(const media::PresentationTimeline& timeline, std::int64_t stride,
                const WindowCapture* capture);

    bool operator()(media::MediaTime time) const;

private:
    const media::PresentationTimeline* m_timeline;
    std::int64_t m_stride;
    std::vector<media::TimeRange> m_windows; // disjoint, sorted by start
};

} // namespace tallvex::analysis
