#pragma once

#include "core/ProgressPhase.h"
#include "media/FourCC.h"
#include "media/MediaTime.h"
#include "media/MediaType.h"
#include "media/PresentationTimeline.h"
#include "media/SampleCursor.h"
#include "media/SampleTable.h"
#include "media/TimecodeSample.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace tallvex::media {

class AssetState;

// One track of an opened Asset: a cheap handle that shares the asset's state, so it stays usable
// after the Asset object it came from is gone. Safe to use from several threads at once.
class Track {
public:
    // Made by Asset; a Track is only ever a track of an opened asset.
    Track(std::shared_ptr<AssetState> asset, std::size_t index);

    // Position in the asset's track list (track order).
    std::size_t index() const { return m_index; }
    // The container's track ID (tkhd track ID, Matroska track number, MPEG-TS PID).
    std::uint32_t trackID() const;
    MediaType mediaType() const;
    // Units per second of the track's times: the media timescale of QuickTime / ISO files, the
    // time base denominator of other containers.
    std::int32_t naturalTimescale() const;
    // Coded picture size of a video track; 0 when unknown.
    std::int32_t width() const;
    std::int32_t height() const;

    // Frames per second: for QuickTime / ISO files samples × timescale / sum of sample durations,
    // elsewhere the container's average rate. 0 when the track states no rate, and for every track
    // that is not a video track.
    float nominalFrameRate() const;
    // The shortest frame duration (the reciprocal of the highest rate); invalid when the track
    // cannot tell, and for every track that is not a video track.
    MediaTime minFrameDuration() const;
    // The four-character code of the first format description: the sample entry code of
    // QuickTime / ISO files ('avc1', 'hvc1', 'apcn', 'jpeg', 'dvc ', 'tmcd' ...), a code fitting
    // the codec elsewhere. 0 when the track has no format description.
    FourCC mediaSubType() const;
    // True when no picture of the track is decoded from another (see IntraOnly.h). Throws like
    // sampleTable().
    bool isIntraOnly() const;
    // For timecode tracks: the drop-frame flag of the sample description; none otherwise.
    std::optional<bool> timecodeIsDropFrame() const;
    // For timecode tracks of QuickTime / ISO files: the timecode of the first sample in decode
    // order, read from the file on each call. None for other tracks, for other containers, and
    // when the sample is missing, shorter than its 4-byte frame counter or cannot be read.
    std::optional<TimecodeSample> firstTimecode() const;

    // True once the sample table is available (for containers without one this costs one pass
    // over the track's packets, made once per asset). Throws the table's Error when the track's
    // index is damaged.
    bool canProvideSampleCursors() const;
    // The samples in decode order with presentation times on the asset's timeline, built on first
    // request. Throws a Media error (or the box reader's Error) naming the file.
    std::shared_ptr<const SampleTable> sampleTable() const;
    // For a video track: its frames in presentation order, by ordinal (made with the sample table
    // and shared by every user of the track). Null for other tracks. Throws like sampleTable().
    std::shared_ptr<const PresentationTimeline> timeline() const;
    // Builds the sample table now unless it is there: for containers without one, the pass over
    // the packets, which reports its progress from 0 to 1 and stops as soon as `stop` is
    // requested (CancellationError; the next request builds anew). Throws like sampleTable().
    void loadSampleTable(std::stop_token stop, const ProgressReporter& progress = {}) const;
    // True while loading the sample table takes a pass over the container's packets.
    bool sampleTableNeedsPacketScan() const;
    // Where a file cut short ends its track: where its data stops, and the length the file
    // states, when it states one.
    struct CutShort {
        MediaTime dataEnds;
        std::optional<MediaTime> declaredEnd;
    };
    // None for a file that holds the whole track. Otherwise the file is cut short: its index
    // lists frames whose data lies past the end of the file (the end of the data is then where
    // the first of them is shown, and the index tells the full length), its index ends at the
    // cut (a packet scan that met it, a movie fragment cut short), or the container states a
    // length well beyond the frames it holds. Throws like sampleTable().
    std::optional<CutShort> cutShort() const;

    // Frames the container's demuxer lost to damage inside the track (it reported errors and read
    // past them): as many frames as the gaps they leave in the presentation times hold, and
    // where the first was to be shown. None when nothing was lost, and for QuickTime / ISO files,
    // whose tables list every sample. Throws like sampleTable().
    struct LostFrames {
        std::int64_t count = 0;
        MediaTime firstAt;
    };
    std::optional<LostFrames> lostFrames() const;
    // The frame rate the container states, when its frames' times show another (nominalFrameRate
    // and minFrameDuration are then those of the times); none otherwise.
    std::optional<float> statedFrameRate() const;

    // A cursor on the first sample in decode order; none for a track without samples. Throws like
    // sampleTable().
    std::optional<SampleCursor> makeSampleCursorAtFirstSampleInDecodeOrder() const;

    // Same asset state and same position.
    friend bool operator==(const Track& a, const Track& b) {
        return a.m_asset == b.m_asset && a.m_index == b.m_index;
    }

    // For the media layer's own readers.
    const std::shared_ptr<AssetState>& assetState() const { return m_asset; }

private:
    std::shared_ptr<AssetState> m_asset;
    std::size_t m_index;
};

} // namespace tallvex::media
