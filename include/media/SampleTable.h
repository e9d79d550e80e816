#pragma once

#include "media/MediaTime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallvex::media {

// One sample of a track, as its container indexes it. Times are in the track's timescale:
// the decode time is when the sample enters the decoder, the presentation time when it is shown,
// both on the asset's timeline (for edited files: after the edit list is applied, so that the
// first presented sample of an ordinary file is at 0).
struct Sample {
    std::int64_t decodeTime = 0;
    std::int64_t presentationTime = 0;
    std::int64_t duration = 0;    // decode duration
    std::int64_t fileOffset = -1; // byte position of the sample data, -1 when unknown
    std::int64_t size = -1;       // bytes, -1 when unknown
    bool fullSync = false;        // a key frame decodable from itself
    bool partialSync = false;     // a recovery point (open-GOP key frame)
    bool droppable = false;       // no other sample depends on it
    bool presented = true;        // false for samples that no edit shows

    // Whether a read may start decoding here, for the frames shown from it on: at a full sync
    // sample; with `recoveryPoints` (a codec whose recovery points hold back only the leading
    // pictures of their open GOP), at a partial sync sample too.
    bool startsDecoding(bool recoveryPoints) const {
        return fullSync || (recoveryPoints && partialSync);
    }

    friend bool operator==(const Sample&, const Sample&) = default;
};

// The samples of one track in decode order, with the presentation order alongside. Immutable
// after construction, so one table can be shared by any number of cursors and threads. It keeps
// 56 bytes a sample (the 48-byte Sample and two 4-byte indexes), and needs 16 more for a
// moment while it sorts the presentation order.
class SampleTable {
public:
    // Throws tallvex::Error for a timescale <= 0 or more samples than a 32-bit index can hold.
    SampleTable(std::int32_t timescale, std::vector<Sample> samplesInDecodeOrder);

    std::int32_t timescale() const { return m_timescale; }
    std::size_t size() const { return m_samples.size(); }
    bool empty() const { return m_samples.empty(); }

    // Decode order.
    const std::vector<Sample>& samples() const { return m_samples; }
    const Sample& sample(std::size_t decodeIndex) const { return m_samples.at(decodeIndex); }
    // Decode indexes sorted by presentation time; samples of equal time keep their decode order.
    const std::vector<std::uint32_t>& presentationOrder() const { return m_presentationOrder; }
    // Where a sample stands in presentationOrder().
    std::size_t presentationPosition(std::size_t decodeIndex) const {
        return m_presentationPosition.at(decodeIndex);
    }

    MediaTime presentationTime(std::size_t decodeIndex) const;
    MediaTime decodeTime(std::size_t decodeIndex) const;
    MediaTime duration(std::size_t decodeIndex) const;

    // True when every sample is a full sync sample (an intra-only track: ProRes, MJPEG, DNxHD,
    // all-intra H.264); false for an empty table.
    bool everySampleIsFullSync() const { return m_everySampleIsFullSync; }

    // The sample decoding may start at (Sample::startsDecoding) with the latest presentation time
    // at or before `time`, as a decode index: where decoding starts to show the frame at `time`.
    // None when no such sample is at or before it.
    std::optional<std::size_t> keySampleAtOrBefore(MediaTime time,
                                                   bool recoveryPoints = false) const;

private:
    std::int32_t m_timescale;
    std::vector<Sample> m_samples;
    std::vector<std::uint32_t> m_presentationOrder;
    std::vector<std::uint32_t> m_presentationPosition;
    bool m_everySampleIsFullSync = false;
};

} // namespace tallvex::media
