#pragma once

// What the asset, the packet scan and the decode sessions share about libavformat inputs.
// Internal to src/media.

#include "media/StreamTimeline.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct AVFormatContext;
struct AVStream;

namespace tallvex::media {

// Sends FFmpeg's own messages (errors only) to our diagnostic log and bounds the largest block
// it may allocate; idempotent.
void setUpFfmpeg();

// True when the demuxer libavformat chose is the one of that (first) name, e.g. "mxf".
bool formatNameIs(const AVFormatContext& context, std::string_view name);

// True when libavformat read the file as QuickTime / ISO-BMFF.
bool isIsoFamily(const AVFormatContext& context);

// True for containers whose timestamp seeks do not land on key frames (MPEG-TS, MPEG-PS), so
// that seeks must go to a key packet's byte position instead.
bool needsByteSeeks(const AVFormatContext& context);

// The most common positive step between successive times of `sortedTimes` (the usual frame
// duration of a stream's timestamps; the smallest such step on a tie); none without two
// different times.
std::optional<std::int64_t> mostCommonStep(std::span<const std::int64_t> sortedTimes);

// The stream's time base with the given start moved to 0, counted in `timescale` units; for the
// tracks this layer builds itself, timescale is the time base denominator.
StreamTimeline makeStreamTimeline(const AVStream& stream, std::int32_t timescale,
                                  std::int64_t startPts);

} // namespace tallvex::media
