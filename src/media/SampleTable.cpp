/*
 * Holds a track's samples in decode order, together with the order in which they are shown. The
 * constructor checks its input and builds two index vectors that are inverses of each other: one
 * leads from shown position to decode index, the other back. Times are stored as integers and
 * become MediaTime values in the track's timescale when asked for. The key sample search uses the
 * presentation order to find where decoding can start for a given time.
 */
#include "media/SampleTable.h"

#include "core/Error.h"
#include "media/MediaError.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace tallvex::media {

// What a sample costs is part of the media layer's limits (MediaLimits.h).
static_assert(sizeof(Sample) == 48);

SampleTable::SampleTable(std::int32_t timescale, std::vector<Sample> samplesInDecodeOrder)
    : m_timescale(timescale), m_samples(std::move(samplesInDecodeOrder)) {
    if (timescale <= 0) {
        throw Error(std::string(kMediaErrorDomain), static_cast<int>(MediaErrorCode::damaged),
                    "A sample table needs a positive timescale, not " + std::to_string(timescale) +
                        ".");
    }
    // Both index vectors store 32-bit values, so a larger count would be cut short in the casts
    // below.
    if (m_samples.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw Error(std::string(kMediaErrorDomain), static_cast<int>(MediaErrorCode::unsupported),
                    "A track has too many samples to index.");
    }
    // Sorting (time, index) pairs is stable by construction and faster than an indirect sort.
    std::vector<std::pair<std::int64_t, std::uint32_t>> order(m_samples.size());
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        // Samples with equal times are ordered by their decode index, the second half of the pair.
        order[i] = {m_samples[i].presentationTime, static_cast<std::uint32_t>(i)};
    }
    if (!std::is_sorted(order.begin(), order.end())) {
        std::sort(order.begin(), order.end());
    }
    m_presentationOrder.resize(order.size());
    m_presentationPosition.resize(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        // Decode-order times 0, 30, 10, 20 give the order 0, 2, 3, 1 and the positions 0, 3, 1, 2.
        m_presentationOrder[p] = order[p].second;
        m_presentationPosition[order[p].second] = static_cast<std::uint32_t>(p);
    }
    // An empty table reports false here, where all_of alone would say true.
    m_everySampleIsFullSync =
        !m_samples.empty() && std::all_of(m_samples.begin(), m_samples.end(),
                                          [](const Sample& sample) { return sample.fullSync; });
}

MediaTime SampleTable::presentationTime(std::size_t decodeIndex) const {
    return MediaTime::make(sample(decodeIndex).presentationTime, m_timescale);
}

MediaTime SampleTable::decodeTime(std::size_t decodeIndex) const {
    return MediaTime::make(sample(decodeIndex).decodeTime, m_timescale);
}

MediaTime SampleTable::duration(std::size_t decodeIndex) const {
    return MediaTime::make(sample(decodeIndex).duration, m_timescale);
}

std::optional<std::size_t> SampleTable::keySampleAtOrBefore(MediaTime time,
                                                            bool recoveryPoints) const {
    if (m_samples.empty() || !time.isValid() || time.isIndefinite()) {
        return std::nullopt;
    }
    // Number of samples (in presentation order) whose time is <= `time`.
    const auto positionAfter = [&]() -> std::size_t {
        // The infinities are settled before the search, which then compares finite times only.
        if (time.isNegativeInfinity()) {
            return 0;
        }
        if (time.isPositiveInfinity()) {
            return m_presentationOrder.size();
        }
        const auto it = std::upper_bound(
            m_presentationOrder.begin(), m_presentationOrder.end(), time,
            [&](const MediaTime& t, std::uint32_t index) {
                return t < MediaTime::make(m_samples[index].presentationTime, m_timescale);
            });
        return static_cast<std::size_t>(it - m_presentationOrder.begin());
    }();
    // Goes back through the samples as shown, not as decoded, so the result is the latest shown
    // key sample whose time is not after the one asked for. Counting p down to 1 and reading p - 1
    // keeps the unsigned index from wrapping; with no sample early enough the loop never runs.
    for (std::size_t p = positionAfter; p > 0; --p) {
        const std::uint32_t index = m_presentationOrder[p - 1];
        if (m_samples[index].startsDecoding(recoveryPoints)) {
            return index;
        }
    }
    return std::nullopt;
}

} // namespace tallvex::media
