#pragma once

// Opening files with libavformat, shared by the asset, the packet scan and the decode sessions.
// Internal to src/media.

#include "media/FfmpegHandles.h"
#include "media/StreamTimeline.h"

#include <filesystem>
#include <stop_token>

struct AVStream;

namespace tallvex::media {

// Opens `file` for demuxing. Stream parameters are completed with a short probe
// (avformat_find_stream_info) except for QuickTime / ISO files, whose headers already hold
// them. Throws a Media error naming the file and the reason.
//
// With `interrupt`, libavformat gives up as soon as a stop is requested, while opening and in
// every later read of the context: the open throws CancellationError, a later read fails with
// AVERROR_EXIT. The token must outlive every use of the context.
FormatContextPtr openFormatInput(const std::filesystem::path& file,
                                 const std::stop_token* interrupt = nullptr);

// True when libavformat read the file as QuickTime / ISO-BMFF.
bool isIsoFamily(const AVFormatContext& context);

// True for containers whose timestamp seeks do not land on key frames (MPEG-TS, MPEG-PS), so
// that seeks must go to a key packet's byte position instead.
bool needsByteSeeks(const AVFormatContext& context);

// The stream's time base with the given start moved to 0, counted in `timescale` units; for the
// tracks this layer builds itself, timescale is the time base denominator.
StreamTimeline makeStreamTimeline(const AVStream& stream, std::int32_t timescale,
                                  std::int64_t startPts);

} // namespace tallvex::media
