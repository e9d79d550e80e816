/*
 * Decides frame by frame whether the caller needs it: a frame is wanted if its ordinal is a
 * multiple of the stride or its time lies in a capture window. The constructor merges the windows
 * once, so that each query is a single binary search.
 */
#include "analysis/FrameDemand.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace tallvex::analysis {

FrameDemand::FrameDemand(const media::PresentationTimeline& timeline, std::int64_t stride,
                         const WindowCapture* capture)
    : m_timeline(&timeline), m_stride(stride) {
    if (capture == nullptr) {
        return;
    }
    // The windows' union, as disjoint ranges sorted by start.
    std::vector<media::TimeRange> windows = capture->windows;
    std::sort(windows.begin(), windows.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    for (const media::TimeRange& w : windows) {
        // Windows that overlap or just touch are joined: 0 to 2 and 2 to 5 become 0 to 5. One
        // nested in the last changes nothing.
        if (!m_windows.empty() && !(m_windows.back().end() < w.start)) {
            if (m_windows.back().end() < w.end()) {
                m_windows.back() = media::TimeRange::fromStartEnd(m_windows.back().start, w.end());
            }
            continue;
        }
        m_windows.push_back(w);
    }
}

bool FrameDemand::operator()(media::MediaTime time) const {
    std::optional<std::int64_t> ordinal = m_timeline->ordinalAt(time);
    // A time the timeline does not know counts as wanted, rather than being dropped.
    if (!ordinal || *ordinal % m_stride == 0) {
        return true;
    }
    // The ranges are disjoint, so only the last one starting at or before the time can hold it.
    auto after =
        std::upper_bound(m_windows.begin(), m_windows.end(), time,
                         [](media::MediaTime t, const media::TimeRange& w) { return t < w.start; });
    return after != m_windows.begin() && std::prev(after)->containsTime(time);
}

} // namespace tallvex::analysis
