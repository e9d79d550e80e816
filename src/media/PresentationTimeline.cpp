/*
 * Numbers the presented samples of a track from 0 in the order they are shown, and converts
 * between these ordinals and times. The constructor fills two parallel vectors, times and decode
 * indices, in the table's presentation order, so the times come out sorted. The lookups are binary
 * searches that rely on that order.
 */
#include "media/PresentationTimeline.h"

#include <algorithm>

namespace tallvex::media {

PresentationTimeline::PresentationTimeline(const SampleTable& table)
    : m_timescale(table.timescale()) {
    m_times.reserve(table.size());
    m_samples.reserve(table.size());
    for (std::uint32_t index : table.presentationOrder()) {
        const Sample& sample = table.sample(index);
        if (sample.presented) {
            m_times.push_back(sample.presentationTime);
            m_samples.push_back(index);
        }
    }
}

std::optional<MediaTime> PresentationTimeline::timeOf(std::int64_t ordinal) const {
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= m_times.size()) {
        return std::nullopt;
    }
    return MediaTime::make(m_times[static_cast<std::size_t>(ordinal)], m_timescale);
}

std::optional<std::int64_t> PresentationTimeline::ordinalAt(MediaTime time) const {
    MediaTime inScale = time.convertScale(m_timescale);
    if (!inScale.isNumeric()) {
        return std::nullopt;
    }
    // The frame before the first later one: with times 0, 10 and 20, a value of 15 finds 20 at
    // position 2 and gives ordinal 1. Among equal times the last one wins.
    auto after = std::upper_bound(m_times.begin(), m_times.end(), inScale.value);
    if (after == m_times.begin()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(after - m_times.begin()) - 1;
}

std::optional<std::int64_t> PresentationTimeline::ordinalShownAt(MediaTime time) const {
    const std::int64_t ordinal = firstOrdinalAtOrAfter(time);
    // The size test comes first, because past the end timeOf has no value to dereference.
    if (static_cast<std::size_t>(ordinal) == m_times.size() || !(*timeOf(ordinal) == time)) {
        return std::nullopt;
    }
    return ordinal;
}

std::int64_t PresentationTimeline::firstOrdinalAtOrAfter(MediaTime time) const {
    // Compared as times, not in the table's timescale, so that nothing is rounded.
    auto found = std::lower_bound(m_times.begin(), m_times.end(), time,
                                  [this](std::int64_t value, const MediaTime& t) {
                                      return MediaTime::make(value, m_timescale) < t;
                                  });
    return static_cast<std::int64_t>(found - m_times.begin());
}

} // namespace tallvex::media
