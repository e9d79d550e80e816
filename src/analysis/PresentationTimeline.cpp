/*
 * Turns a frame's ordinal into its time and back, through one list of presentation times filled at
 * construction.
 */
#include "analysis/PresentationTimeline.h"

#include <algorithm>

namespace tallvex::analysis {

PresentationTimeline::PresentationTimeline(const media::SampleTable& table)
    : m_timescale(table.timescale()) {
    m_times.reserve(table.size());
    for (std::uint32_t index : table.presentationOrder()) {
        const media::Sample& sample = table.sample(index);
        // Samples that are not presented take no ordinal, so later frames close up.
        if (sample.presented) {
            m_times.push_back(sample.presentationTime);
        }
    }
}

std::optional<media::MediaTime> PresentationTimeline::timeOf(std::int64_t ordinal) const {
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= m_times.size()) {
        return std::nullopt;
    }
    return media::MediaTime::make(m_times[static_cast<std::size_t>(ordinal)], m_timescale);
}

std::optional<std::int64_t> PresentationTimeline::ordinalAt(media::MediaTime time) const {
    // The list holds bare values in the table's timescale, so the time must be in it too.
    media::MediaTime inScale = time.convertScale(m_timescale);
    if (!inScale.isNumeric()) {
        return std::nullopt;
    }
    // With times 0, 100, 200, a time of 150 stops at index 2 and gives ordinal 1; 100 itself also
    // gives 1, and 900 gives the last, 2.
    auto after = std::upper_bound(m_times.begin(), m_times.end(), inScale.value);
    if (after == m_times.begin()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(after - m_times.begin()) - 1;
}

} // namespace tallvex::analysis
