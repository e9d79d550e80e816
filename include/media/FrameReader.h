#pragma once

#include "media/Asset.h"
#include "media/AssetReader.h"
#include "media/DecodedFrame.h"
#include "media/FrameSource.h"
#include "media/MediaTime.h"
#include "media/Track.h"
#include "media/WantedFrames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace tallvex::media {

// The reader configurations of the frame analysis and the loop that drains the sequential one.
//
// Errors raised here (tallvex::Error, domain / code / description):
//   "VideoScanService" -1 "Cannot add video output"        the sequential reader refuses its output
//   "VideoScanService" -2 "Reader already reading"         readFrames on a reader already reading
//   "VideoScanService" -3 "Failed to startReading()"       the sequential reader does not start
//   "VideoScanService" -4 "Reader failed during iteration" it ends failed
//   "Tallvex"          -3 "refineAround: startReading failed"  the refinement reader does not start
// Where the reader holds an error of its own, that error is thrown instead (except for -1 and
// -2). Cancellation ends the loop with tallvex::CancellationError.

// The sequential reader: the whole track, full-range luma ('420f'), not started.
std::unique_ptr<AssetReader> makeFrameReader(const Asset& asset, const Track& track);

// The refinement reader: the frames in [start, end), started, as video-range luma ('420v') unless
// another `pixelFormat` is asked for, read as the plan reads a refinement's window
// (planRefinementRead: `threadCount` decoder threads, 0: a few, as suits a short window of the
// track) and with only the `wanted` frames decoded as far as nothing else needs them (the range's
// first and last always are). Null when the reader cannot take the output (not an error).
std::unique_ptr<AssetReader> makeRefinementReader(const Asset& asset, const Track& track,
                                                  MediaTime start, MediaTime end,
                                                  int threadCount = 0, WantedFrames wanted = {},
                                                  FourCC pixelFormat = kPixelFormat420v);

// Called once per delivered frame with the frame, its presentation time and its ordinal (0 for
// the first delivered frame). The frame is valid only during the call.
using FrameConsumer = std::function<void(const DecodedFrame& frame, MediaTime presentationTime,
                                         std::int64_t ordinal)>;

// The reading protocol of the sequential pass: starts the reader, hands every frame to
// `consumer` and ends normally once the reader stops giving frames, unless it failed. Stops with
// CancellationError when `stop` is requested (tested before every frame). Exceptions of the
// consumer pass through.
void readFrames(FrameSource& reader, std::stop_token stop, const FrameConsumer& consumer);

} // namespace tallvex::media
