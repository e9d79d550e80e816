#include "media/StretchSamples.h"

#include <algorithm>

namespace tallvex::media {

StretchSamples::StretchSamples(const SampleTable* table, const PresentationTimeline* timeline,
                               const ReadStretch& stretch, const WantedFrames& wanted,
                               bool intraOnly)
    : m_table(table), m_timeline(timeline), m_range(stretch.range), m_intraOnly(intraOnly),
      m_rangeRead(!stretch.isWholeTrack()), m_recoveryPoints(stretch.startsAtRecoveryPoints) {
    if (!wanted.everyFrame()) {
        m_wanted = wanted;
    }
    if (m_rangeRead) {
        planRange();
    }
    if (m_wanted && !m_intraOnly && !m_nothingInRange) {
        planGroups();
    }
}

void StretchSamples::planRange() {
    m_rangeStart = m_range.start;
    m_rangeEnd = m_range.end();
    if (!m_range.isValid() || m_range.isEmpty()) {
        m_nothingInRange = true;
        return;
    }
    const PresentationTimeline& timeline = *m_timeline;
    const auto frames = static_cast<std::int64_t>(timeline.size());
    const std::int64_t first = timeline.firstOrdinalAtOrAfter(m_rangeStart);
    if (first == frames || !(*timeline.timeOf(first) < m_rangeEnd)) {
        m_nothingInRange = true;
        return;
    }
    m_firstTime = *timeline.timeOf(first);
    const std::int64_t after = timeline.firstOrdinalAtOrAfter(m_rangeEnd); // after `first`
    m_lastTime = *timeline.timeOf(after - 1);
    for (std::int64_t o = first; o < after; ++o) {
        m_lastNeededSample = std::max(m_lastNeededSample, timeline.sampleOf(o));
    }
    if (after < frames) {
        const std::size_t sample = timeline.sampleOf(after);
        if (sample > m_lastNeededSample && startsClosedGroup(sample)) {
            m_endInputAt = *timeline.timeOf(after);
        }
    }
    m_key = m_table->keySampleAtOrBefore(m_firstTime, m_recoveryPoints).value_or(0);
    if (m_key > 0) {
        const std::size_t before = keySampleBefore(m_key);
        if (m_table->sample(before).startsDecoding(m_recoveryPoints)) {
            m_readOnFrom = m_table->presentationTime(before);
        }
    }
}

std::size_t StretchSamples::keySampleBefore(std::size_t sample) const {
    for (std::size_t i = sample; i-- > 0;) {
        if (m_table->sample(i).startsDecoding(m_recoveryPoints)) {
            return i;
        }
    }
    return 0;
}

// A closed GOP starts at a full sync sample when no sample decoded after it (up to the next one)
// is shown before it, so that no picture from before it is needed after it.
bool StretchSamples::startsClosedGroup(std::size_t sample) const {
    const SampleTable& table = *m_table;
    if (!table.sample(sample).fullSync) {
        return false;
    }
    const MediaTime shown = table.presentationTime(sample);
    for (std::size_t i = sample + 1; i < table.size() && !table.sample(i).fullSync; ++i) {
        if (table.presentationTime(i) < shown) {
            return false;
        }
    }
    return true;
}

// In every closed GOP, the last sample in decode order that holds a frame the read delivers (a
// wanted one, or a range's first or last): no picture that matters is decoded from the samples
// after it, whether they are reference pictures or not.
void StretchSamples::planGroups() {
    const SampleTable& table = *m_table;
    m_nothingAhead.assign(table.size(), true);
    std::size_t first = 0;
    while (first < table.size()) {
        std::size_t end = first + 1;
        while (end < table.size() && !startsClosedGroup(end)) {
            ++end;
        }
        std::optional<std::size_t> lastNeeded;
        for (std::size_t i = first; i < end; ++i) {
            if (!table.sample(i).presented) {
                continue;
            }
            const MediaTime shown = table.presentationTime(i);
            bool delivered = true;
            bool forced = false;
            if (m_rangeRead) {
                delivered = !(shown < m_rangeStart) && shown < m_rangeEnd;
                forced = shown == m_firstTime || shown == m_lastTime;
            }
            if (delivered && (forced || !unwanted(shown, m_timeline->ordinalShownAt(shown)))) {
                lastNeeded = i;
            }
        }
        for (std::size_t i = first; i < end; ++i) {
            m_nothingAhead[i] = !lastNeeded || i > *lastNeeded;
        }
        first = end;
    }
}

// Not wanted by the read's wanted frames; a time that shows no frame of the timeline is.
bool StretchSamples::unwanted(MediaTime time, std::optional<std::int64_t> ordinal) const {
    return m_wanted && ordinal && !m_wanted->wants(*ordinal, time);
}

StretchSamples::Use StretchSamples::useOf(MediaTime time) const {
    // Only wanted frames need the frame shown at `time` looked up.
    const std::optional<std::int64_t> ordinal =
        m_wanted ? m_timeline->ordinalShownAt(time) : std::nullopt;
    bool leftOut = false;
    if (m_rangeRead) {
        // Before a range nothing is wanted, and after an intra-only one neither (after any other,
        // pictures go on to the decoder for a later read to go on with). A range's first and
        // last frames are always decoded: the read checks that the first comes out and ends
        // with the last.
        leftOut = time < m_rangeStart || (m_intraOnly && !(time < m_rangeEnd)) ||
                  (!(time == m_firstTime) && !(time == m_lastTime) && unwanted(time, ordinal));
    } else {
        leftOut = unwanted(time, ordinal);
    }
    if (!leftOut) {
        return Use::decode;
    }
    if (m_intraOnly ||
        (ordinal && !m_nothingAhead.empty() && m_nothingAhead[m_timeline->sampleOf(*ordinal)])) {
        return Use::leaveOut;
    }
    return Use::decodeUnlessNonReference;
}

} // namespace tallvex::media
