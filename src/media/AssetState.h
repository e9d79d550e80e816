#pragma once

// What an opened asset knows and keeps: its tracks' properties, their sample tables (built on
// first use) and the decode sessions its readers return for reuse. Shared by Asset, Track and
// AssetReader; internal to src/media.

#include "core/Error.h"
#include "core/ProgressPhase.h"
#include "media/DecodeSession.h"
#include "media/FourCC.h"
#include "media/MediaTime.h"
#include "media/MediaType.h"
#include "media/PresentationTimeline.h"
#include "media/SampleTable.h"
#include "media/TimecodeSample.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tallvex::media {

class FileByteSource;
class IsoBmffMovie;

struct TrackProperties {
    MediaType mediaType = MediaType::other;
    std::uint32_t trackId = 0;
    int streamIndex = -1; // libavformat's index; -1 for ISO tracks (found by track ID)
    std::int32_t timescale = 0;
    float nominalFrameRate = 0.0f;
    MediaTime minFrameDuration;
    FourCC mediaSubType = 0;
    // The codec codes every picture on its own (see IntraOnly.h).
    bool codecIntraOnly = false;
    std::optional<bool> timecodeIsDropFrame;
    // For timecode tracks of ISO files: the labels the timecode counts per second.
    std::optional<std::int32_t> timecodeFramesPerSecond;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Stream timestamp of the asset's time 0 (non-ISO containers); none when the container did
    // not say and the packet scan must find it.
    std::optional<std::int64_t> startPts;
    // For ISO tracks: file offset of the track's 'trak' box.
    std::int64_t trakOffset = -1;
    // The length of the stream as its container states it apart from its index, in `timescale`
    // units (non-ISO containers that state one).
    std::optional<std::int64_t> declaredLength;
    // The frame rate the container states, when its frames are shown at another (then the
    // nominal rate and the minimum frame duration are those of the frames' times).
    std::optional<float> statedFrameRate;
};

class AssetState {
public:
    // Throws a Media error (or the box reader's error) naming the file; CancellationError once
    // `stop` is requested.
    static std::shared_ptr<AssetState> open(const std::filesystem::path& path,
                                            std::stop_token stop = {});
    AssetState() = default; // an empty state; open() fills it
    ~AssetState();

    const std::filesystem::path& path() const { return m_path; }
    MediaTime duration() const { return m_duration; }
    // The size of the opened file, in bytes.
    std::int64_t fileSize() const;
    std::size_t trackCount() const { return m_tracks.size(); }
    const TrackProperties& track(std::size_t index) const { return m_tracks.at(index); }
    bool isIsoFamily() const { return m_movie != nullptr; }

    // The track's sample table: read from the boxes for ISO files, else one packet scan (which
    // reports its progress). Built once; a failure is remembered and thrown again to every later
    // caller, a cancelled build (CancellationError) is not: the next caller builds anew.
    std::shared_ptr<const SampleTable> sampleTable(std::size_t index, std::stop_token stop = {},
                                                   const ProgressReporter& progress = {});
    // The frames of a video track's sample table in presentation order, made with the table
    // (builds it; throws its error). Null for other tracks.
    std::shared_ptr<const PresentationTimeline> timeline(std::size_t index);
    // True while the track's sample table is still to be built by a pass over the packets.
    bool needsPacketScan(std::size_t index);
    // True when the track's index ends where the file was cut (a packet scan that met the cut,
    // a movie fragment cut short). Builds the sample table (throws its error).
    bool indexCutShort(std::size_t index);
    // The frames a packet scan found lost inside the track, and where the first was to be shown
    // (in the track's timescale); 0 for ISO files. Builds the sample table (throws its error).
    std::pair<std::int64_t, std::optional<std::int64_t>> lostFrames(std::size_t index);
    // True when the track's packets carry no presentation times (AVI, an MXF file that lost its
    // index): its decoders' frames take the packets' times in the order they come out. Builds the
    // sample table (throws its error).
    bool stampsInOutputOrder(std::size_t index);
    // The track's sample table when it costs no pass over the file: for ISO files, or once it
    // was built. Null otherwise, also when building it failed.
    std::shared_ptr<const SampleTable> availableSampleTable(std::size_t index);
    // The stream timestamp of the track's time 0 (for ISO files 0: the demuxer applies the edit
    // list itself). May need the packet scan.
    std::int64_t startPts(std::size_t index);
    // The timecode of the first sample of an ISO file's timecode track; none for other tracks
    // and containers, and when the sample cannot be read (never throws for that).
    std::optional<TimecodeSample> firstTimecode(std::size_t index);

    // A decode session for the track with `threadCount` decoder threads (0: libavcodec's choice)
    // and the decoder options `options`:
    // an idle one kept from an earlier read (the first that `preferred` accepts, when one does),
    // else a new one (which may throw a Media error). `fresh` asks for a session that has read
    // nothing yet.
    std::unique_ptr<DecodeSession>
    takeSession(std::size_t index, bool fresh,
                const std::function<bool(const DecodeSession&)>& preferred = {},
                int threadCount = 0, const DecodeOptions& options = {});
    // Keeps a session for the next read of its track (a few per track; the longest idle ones are
    // closed). A session whose position is known keeps its decoder state, so that a later read
    // can read on from it; any other is reset.
    void returnSession(std::size_t index, std::unique_ptr<DecodeSession> session);

private:
    void openIso(std::unique_ptr<IsoBmffMovie> movie);
    // How a demuxer finds the track (with the other tracks of an ISO file hidden from it).
    DecodeSession::StreamChoice streamChoice(std::size_t index) const;
    // The table, or when it calls every sample a full sync sample of a codec that decodes most
    // pictures from others and a picture's own headers show one is not, a copy whose only full
    // sync sample is the first.
    std::shared_ptr<const SampleTable> withTrueSyncFlags(std::size_t index,
                                                         std::shared_ptr<const SampleTable> table);
    void openWithDemuxer(std::stop_token stop);

    struct TableSlot {
        bool built = false;
        std::shared_ptr<const SampleTable> table;
        std::shared_ptr<const PresentationTimeline> timeline; // video tracks
        std::optional<Error> error;
        std::optional<std::int64_t> scannedStartPts;
        bool cutShort = false;            // the index ends where the file was cut
        bool noPresentationTimes = false; // PacketScanResult::noPresentationTimes
        std::int64_t lostFrames = 0;      // PacketScanResult::lostFrames, firstLostTime
        std::optional<std::int64_t> firstLostTime;
    };

    std::filesystem::path m_path;
    std::shared_ptr<FileByteSource> m_file; // opened once; every reader of the asset reads it
    MediaTime m_duration;
    std::vector<TrackProperties> m_tracks;
    std::unique_ptr<IsoBmffMovie> m_movie;

    std::mutex m_tableMutex; // one table is built at a time: the box reader is not shared
    std::vector<TableSlot> m_tables;

    std::mutex m_sessionMutex;
    std::vector<std::vector<std::unique_ptr<DecodeSession>>> m_idleSessions;
};

} // namespace tallvex::media
