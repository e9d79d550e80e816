#pragma once

// The most a file may ask of the media layer, so that what opening and indexing it costs is
// bounded by what the file holds and stays within a fixed ceiling, however the file is made.
// Internal to src/media.
//
// What a sample costs: a SampleTable keeps 56 bytes per sample (a 48-byte Sample in decode
// order and two 4-byte order indexes), and building it needs up to 24 bytes more for a moment
// (sorting by time). Every decode session's demuxer keeps an index of the track it decodes too
// (24 bytes per sample, plus its copies of the table boxes), and a scan may hold several
// sessions at once. The limits below keep all of that well under a gigabyte. Real files are far
// from them: a two-hour film at 60 frames per second has 432,000 video samples.

#include <cstdint>

namespace tallvex::media {

// Samples in one track's table: 4.8 hours at 60 frames per second, 12 hours at 24.
inline constexpr std::int64_t kMaxTrackSamples = std::int64_t{1} << 20;

// Index entries of all the tracks of a QuickTime / ISO file together, counted as a demuxer
// indexes them (one per sample, or per chunk of uncompressed sound): room for a long film with
// a dozen compressed sound tracks.
inline constexpr std::int64_t kMaxIsoMovieIndexEntries = std::int64_t{1} << 23;

// Bytes of the sample-table boxes (and fragment runs) the box reader keeps between opening a
// QuickTime / ISO file and building its tables: a multiple of what a long film needs.
inline constexpr std::int64_t kMaxIsoTableBytes = std::int64_t{128} << 20;

// Tracks ('trak' boxes) of a QuickTime / ISO file.
inline constexpr std::int64_t kMaxIsoTracks = 1024;

// Movie fragments ('moof' boxes): one per frame for 2.4 hours at 60 frames per second. A
// demuxer keeps about 110 bytes for every fragment of the file in each decode session.
inline constexpr std::int64_t kMaxIsoFragments = std::int64_t{1} << 19;

// Entries of one edit list. Edited movies have a few, an edit decision list a few hundred.
inline constexpr std::int64_t kMaxIsoEdits = std::int64_t{1} << 16;

// Applying an edit list, a demuxer indexes every sample each edit shows, again for each edit
// that shows it, with the samples from the preceding key frame; and it finds each edit's first
// sample by walking the table from its start when the track has composition offsets. These
// bound the samples so indexed (as many as a track may have) and the steps so walked (a tenth
// of a second or so).
inline constexpr std::int64_t kMaxIsoEditedSamples = kMaxTrackSamples;
inline constexpr std::int64_t kMaxIsoEditSteps = std::int64_t{1} << 26;

// The widest and tallest picture decoded: 8K (8192 x 4320) fits, and so does any picture a
// frame thread can hold at once without gigabytes per frame. A larger one is refused before any
// decoding, by what the container says and, should that lie, by the decoder itself.
inline constexpr int kMaxPictureSide = 8192;

// The largest single block FFmpeg may allocate: a 16-bit plane of the largest picture is 128 MiB,
// and a demuxer's index of the most samples a track may have about 200 MiB.
inline constexpr std::int64_t kMaxFfmpegBlockBytes = std::int64_t{256} << 20;

// The longest timeline a track's frames may be shown on, in seconds, where the file states no
// length of its own: a day, as far as a timecode counts. Beyond it, times come from damaged or
// made-up tables (durations or edits of millions of seconds), and every marker placed from them
// would be as far off.
inline constexpr double kMaxTimelineSeconds = 24.0 * 3600.0;

// How far a track's frames may run past the length its file states: a stated length is rounded,
// or the longest of several tracks', but never wrong by half of itself and ten seconds more.
inline constexpr double kStatedLengthSlackShare = 0.5;
inline constexpr double kStatedLengthSlackSeconds = 10.0;

// The farthest a picture may be shown from where it is decoded (a composition offset), in
// seconds: encoders reorder pictures by a few frames, a second at most in open GOPs with deep
// B-pyramids; offsets of hours are damage.
inline constexpr double kMaxCompositionOffsetSeconds = 10.0;

// The longest a video's frames may last on average, in seconds: a slide show of stills is not a
// video this program reads, and tables whose frames last hours (huge durations, a timescale
// that lost its digits) are damaged.
inline constexpr double kMaxMeanFrameSeconds = 60.0;

// The share of a track's frames that may share their presentation time with another (frames of
// duration 0): a few in damaged but usable files, never most of them.
inline constexpr double kMostSharedTimeShare = 0.1;

} // namespace tallvex::media
