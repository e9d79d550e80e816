#pragma once

#include "media/ByteSource.h"
#include "media/FourCC.h"
#include "media/SampleTable.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tallvex::media {

// What the header boxes say about one track, without expanding its sample table.
struct IsoTrackInfo {
    std::uint32_t trackId = 0;       // tkhd track_ID
    std::int64_t trakOffset = 0;     // file offset of the track's 'trak' box
    FourCC handler = 0;              // mdia/hdlr handler type: 'vide', 'soun', 'tmcd', ...
    std::int32_t mediaTimescale = 0; // mdhd timescale, units per second
    FourCC sampleEntryCode = 0;      // format of the first stsd entry: 'avc1', 'apcn', 'tmcd' ...
    std::optional<std::uint32_t> timecodeFlags; // flags of a 'tmcd' entry (bit 0 = drop frame)
    // Number of frames of a 'tmcd' entry: the labels counted per second (30 for 29.97).
    std::optional<std::int32_t> timecodeFramesPerSecond;
    std::int64_t sampleCount = 0;    // samples of the sample table and of every fragment
    std::int64_t sampleDeltaSum = 0; // sum of all decode durations (media timescale)
    // Smallest non-zero decode duration, 0 when none. The last sample is left out when there
    // are others: muxers often give it a made-up length (the rest of the audio, a rounding).
    std::int64_t minSampleDelta = 0;
    std::int32_t width = 0; // of a visual first stsd entry ('vide' handler), else 0
    std::int32_t height = 0;
};

// Our own reader of QuickTime and ISO base media files (mov, mp4, m4v, fragmented mp4). It reads
// the box structure with positioned reads: box headers, and the payloads of the few boxes it
// uses (header fields, sample tables, fragment runs). Sample data (mdat), padding and every box
// it does not use are skipped by their size, so that opening a long movie costs a few reads,
// and memory in proportion to its sample tables, whatever the size of its boxes.
//
// What a file may ask is bounded (MediaLimits.h): tracks, fragments, samples per track and in
// all, edits, and the bytes of the tables; no table may list more entries than its track has
// samples (a few spare ones aside), and a count with no bytes of its own (constant sample
// sizes, fragment runs without per-sample fields) no more samples than the file has bytes. A
// file beyond those is refused with an error saying which.
//
// Terms: the movie timescale is mvhd's (edit list durations and the movie duration use it); a
// track's media timescale is mdhd's (its sample table uses it). A sample's decode time is the
// sum of the decode durations (stts, or trun/tfdt in fragments) before it; its composition
// time adds the composition offset (ctts, trun). Its presentation time maps the composition
// time through the edit list onto the track's timeline:
// - without an edit list, presentation time = composition time;
// - an empty edit (media time -1) only advances the timeline;
// - a non-empty edit with media time m and duration d shows the samples whose composition time
//   c satisfies m <= c < m + d (d converted exactly from the movie timescale; a duration of 0
//   in a fragmented movie means "to the end of the media"). The first sample it shows is placed
//   at the edit's start on the timeline and the others keep their distance to it, so that a
//   file cut in the middle of a frame still starts with a whole frame at the edit's start;
// - a sample that several edits show is listed once, at its first showing;
// - samples no edit shows keep their place in decode order, with presented = false and times
//   shifted like those of the first edit that shows anything; the decode times are shifted the
//   same way.
// Only edits at the normal playback rate (1.0) are supported; sampleTable() reports any other
// rate as an unsupported file, and so an edit list that would cost a player more than the
// limits allow (edits that show the same samples over and over, or that a player can only find
// by walking the table from its start again and again).
//
// Not read: sample groups (sbgp/sgpd), sidx and mfra (every fragment is found by walking the
// top-level boxes), data references to other files, and compressed movie headers (cmov).
class IsoBmffMovie {
public:
    // None when the file is not QuickTime / ISO-BMFF at all (so that another demuxer may try).
    // Throws tallvex::Error naming the file when it cannot be read, or when it is an ISO file
    // whose boxes are damaged, impossible or beyond the limits; CancellationError once `stop`
    // is requested.
    static std::optional<IsoBmffMovie> open(const std::filesystem::path& path,
                                            std::stop_token stop = {});
    // The same over any byte source. The source is only used during the call.
    static std::optional<IsoBmffMovie> parse(ByteSource& source, std::stop_token stop = {});

    const std::filesystem::path& path() const;
    std::int32_t movieTimescale() const;
    // mvhd duration in the movie timescale; for a fragmented movie the longest of that, the
    // mehd fragment duration and the tracks' summed sample durations.
    std::int64_t movieDuration() const;
    bool isFragmented() const;
    // True when the file ends inside a movie fragment, which is then left out: the movie goes on
    // beyond the samples its tables hold.
    bool fragmentCutShort() const;
    // In trak order.
    const std::vector<IsoTrackInfo>& tracks() const;

    // The samples of tracks()[trackIndex], built on first request and shared afterwards (the
    // track's boxes are let go once it is built); thread-safe. Throws tallvex::Error naming the
    // file when the tables are impossible (counts that disagree, chunks that do not exist, times
    // that overflow) or use an unsupported edit; CancellationError once `stop` is requested while
    // it builds them.
    std::shared_ptr<const SampleTable> sampleTable(std::size_t trackIndex,
                                                   std::stop_token stop = {}) const;

    struct State;

private:
    explicit IsoBmffMovie(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace tallvex::media
