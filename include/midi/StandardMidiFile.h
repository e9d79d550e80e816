#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A marker file is a Standard MIDI File (format 1, one track, 19200 ticks per quarter note,
// 1,000,000 microseconds per quarter note) holding only meta events: the tempo, the track name,
// a first marker where the picture starts, one marker per cut and the end of track.
namespace tallvex::midi {

inline constexpr std::int64_t kTicksPerQuarter = 19200;
inline constexpr std::int64_t kMicrosecondsPerQuarter = 1'000'000;
inline constexpr std::string_view kTrackName = "Tallvex Markers";

// The largest delta time a Standard MIDI File can carry (four bytes of variable-length quantity).
inline constexpr std::int64_t kMaxDeltaTicks = 0x0FFFFFFF;

// Big-endian 7-bit groups, continuation bit on every byte but the last.
std::vector<std::uint8_t> variableLengthQuantity(std::uint64_t value);

// Frame counts (each relative to the previous event) to tick deltas, rounding the absolute
// position of each event to the nearest tick so that fractional ticks per frame do not drift.
// Throws Error for an unknown rate code or positions beyond 64 bits.
std::vector<std::int64_t> tickDeltas(std::span<const std::int64_t> eventFrames,
                                     std::uint8_t rateCode);

// The largest marker file written: a marker at every frame of a day of video at 60 frames per
// second takes half of it. A file larger than that comes from markers hours or years out, or
// from more markers than any video has cuts, and would only stall the workstation that reads it.
inline constexpr std::size_t kMaxMarkerFileBytes = std::size_t{64} * 1000 * 1000;

// The bytes of the marker file. The event frames are the offset, then the lead frame count when
// it is 1 or more, then the frame deltas. The first marker carries `firstMarkerText` when given
// and not empty, every other marker `markerText`. The size is worked out first, so the file takes
// its own size in memory and nothing more. Throws Error for an unknown rate code, a text of 128
// bytes or more, or a file beyond kMaxMarkerFileBytes (saying how far out its last marker lies).
std::vector<std::uint8_t> markerFileBytes(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view markerText,
                                          std::optional<std::string_view> firstMarkerText,
                                          std::int64_t offsetFrames, std::int64_t leadFrames);

// The same file with a text of its own for every marker after the first: `laterTexts` holds one
// per event after the first (the lead frame count's, when there is one, then one per frame
// delta), and the first marker carries `firstMarkerText`. Throws Error as above, and for a number
// of texts that does not match the events.
std::vector<std::uint8_t> markerFileBytes(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view firstMarkerText,
                                          std::span<const std::string> laterTexts,
                                          std::int64_t offsetFrames, std::int64_t leadFrames);

// The bytes the export writes: those of markerFileBytes. They are not passed through a file of
// their own on the way (a temporary file would give back the same bytes, cost the file's size
// again, and be left behind by a signal at the wrong moment).
std::vector<std::uint8_t> buildMarkerFile(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view markerText,
                                          std::optional<std::string_view> firstMarkerText,
                                          std::int64_t offsetFrames, std::int64_t leadFrames);

// buildMarkerFile with a text of its own for every marker after the first, as markerFileBytes.
std::vector<std::uint8_t> buildMarkerFile(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view firstMarkerText,
                                          std::span<const std::string> laterTexts,
                                          std::int64_t offsetFrames, std::int64_t leadFrames);

} // namespace tallvex::midi
