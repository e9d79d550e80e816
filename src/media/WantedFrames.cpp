/*
 * Decides by ordinal and time whether a frame is wanted. The factories fill a stride, time
 * windows, a list of ordinals or a list of exceptions, and wants tests the exceptions first, so
 * they override the rest. Its lookups are binary searches, which is why the factories sort the
 * lists and make the windows disjoint.
 */
#include "media/WantedFrames.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tallvex::media {

namespace {

std::vector<std::int64_t> sorted(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

bool holds(const std::vector<std::int64_t>& values, std::int64_t value) {
    return std::binary_search(values.begin(), values.end(), value);
}

} // namespace

WantedFrames WantedFrames::everyNth(std::int64_t stride, std::vector<TimeRange> windows) {
    WantedFrames wanted;
    wanted.m_stride = std::max<std::int64_t>(stride, 1);
    // The windows' union, as disjoint ranges sorted by start.
    std::sort(windows.begin(), windows.end(),
              [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });
    for (const TimeRange& w : windows) {
        std::vector<TimeRange>& merged = wanted.m_windows;
        // Windows that only touch are joined as well: [0, 2) and [2, 5) become [0, 5). One that
        // lies inside the last merged window changes nothing.
        if (!merged.empty() && !(merged.back().end() < w.start)) {
            if (merged.back().end() < w.end()) {
                merged.back() = TimeRange::fromStartEnd(merged.back().start, w.end());
            }
            continue;
        }
        merged.push_back(w);
    }
    return wanted;
}

WantedFrames WantedFrames::ordinals(std::vector<std::int64_t> ordinals) {
    WantedFrames wanted;
    // A stride of 0 switches the stride test off; wants checks for it before taking the remainder.
    wanted.m_stride = 0;
    wanted.m_ordinals = sorted(std::move(ordinals));
    return wanted;
}

WantedFrames WantedFrames::allBut(std::vector<std::int64_t> ordinals) {
    WantedFrames wanted;
    wanted.m_except = sorted(std::move(ordinals));
    return wanted;
}

bool WantedFrames::wants(std::int64_t ordinal, MediaTime time) const {
    if (holds(m_except, ordinal)) {
        return false;
    }
    if ((m_stride > 0 && ordinal % m_stride == 0) || holds(m_ordinals, ordinal)) {
        return true;
    }
    // Finds the first window starting after the time, so only the one before it can hold the time.
    // With [0, 2) and [5, 8), time 6 is tested against [5, 8) alone.
    auto after = std::upper_bound(m_windows.begin(), m_windows.end(), time,
                                  [](MediaTime t, const TimeRange& w) { return t < w.start; });
    return after != m_windows.begin() && std::prev(after)->containsTime(time);
}

} // namespace tallvex::media
