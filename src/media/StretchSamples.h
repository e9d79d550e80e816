#pragma once

// What one read does with the samples of its track: where its decoding starts, the first and the
// last frame it delivers, where its decoder's input may end, and for each sample whether the
// decoder gets it. Worked out from the sample table, the timeline, the stretch and the wanted
// frames before anything is read; the reader asks it for every packet. Internal to src/media.

#include "media/MediaTime.h"
#include "media/PresentationTimeline.h"
#include "media/ReadStretch.h"
#include "media/SampleTable.h"
#include "media/WantedFrames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallvex::media {

class StretchSamples {
public:
    // What becomes of one sample: decoded; left out when its headers show that no picture is
    // decoded from it; or left out.
    enum class Use { decode, decodeUnlessNonReference, leaveOut };

    // For a range read (a stretch that is not the whole track), or a whole-track read with wanted
    // frames, `table` and `timeline` are the track's; a whole-track read of every frame needs
    // neither. Both must outlive this.
    StretchSamples(const SampleTable* table, const PresentationTimeline* timeline,
                   const ReadStretch& stretch, const WantedFrames& wanted, bool intraOnly);

    bool isRangeRead() const { return m_rangeRead; }
    // A range read whose range shows no frame: it delivers nothing.
    bool nothingInRange() const { return m_nothingInRange; }
    bool intraOnly() const { return m_intraOnly; }
    // Whether the read looks at packets at all (a whole-track read of every frame does not).
    bool filtersPackets() const { return m_rangeRead || m_wanted.has_value(); }

    // Range reads (all below): where decoding starts (the last sample decoding may start at, at or
    // before the first frame); the first and last frames shown in the range; the first frame after
    // it.
    std::size_t keySample() const { return m_key; }
    MediaTime firstTime() const { return m_firstTime; }
    MediaTime lastTime() const { return m_lastTime; }
    MediaTime rangeEnd() const { return m_rangeEnd; }
    MediaTime rangeStart() const { return m_rangeStart; }
    // The last of the range's samples in decode order: nothing after it is needed.
    std::size_t lastNeededSample() const { return m_lastNeededSample; }
    // The first frame after the range, where the read ends its decoder's input when its sample
    // starts a closed GOP after every sample of the range (a decoder drained before the leading
    // pictures of an open GOP can drop frames, so only a closed one will do); invalid otherwise.
    MediaTime endInputAt() const { return m_endInputAt; }
    // A kept decoder that read a key frame at or after this time is worth reading on from: it
    // has at most the rest of the key-frame interval before the key to go.
    MediaTime readOnFrom() const { return m_readOnFrom; }
    // The sample before `sample` in decode order that decoding may start at; the first sample
    // when there is none.
    std::size_t keySampleBefore(std::size_t sample) const;

    // What the read does with the sample shown at `time` (a packet's presentation time).
    Use useOf(MediaTime time) const;

private:
    bool unwanted(MediaTime time, std::optional<std::int64_t> ordinal) const;
    void planRange();
    void planGroups();
    bool startsClosedGroup(std::size_t sample) const;

    const SampleTable* m_table;
    const PresentationTimeline* m_timeline;
    TimeRange m_range;
    std::optional<WantedFrames> m_wanted;
    bool m_intraOnly;
    bool m_rangeRead;
    bool m_recoveryPoints;
    bool m_nothingInRange = false;
    std::size_t m_key = 0;
    MediaTime m_rangeStart;
    MediaTime m_rangeEnd;
    MediaTime m_firstTime;
    MediaTime m_lastTime;
    std::size_t m_lastNeededSample = 0;
    MediaTime m_endInputAt = MediaTime::invalid();
    MediaTime m_readOnFrom = MediaTime::negativeInfinity();
    // With wanted frames in a track whose pictures are decoded from others: the samples after
    // which, in their closed GOP, no frame the read delivers is decoded (by decode index).
    std::vector<bool> m_nothingAhead;
};

} // namespace tallvex::media
