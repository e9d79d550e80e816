#pragma once

#include "media/Asset.h"
#include "media/TimeRange.h"
#include "media/Track.h"

#include <cstdint>
#include <vector>

namespace tallvex::media {

// A luma image: width × height 8-bit values, row after row, rows of exactly width bytes.
using LumaImage = std::vector<std::uint8_t>;

// The window reader: the frames of `range` as luma images of width × height (full range,
// high-quality scaling of plane 0), in presentation order, at most maxFrames of them.
//
// - maxFrames below 1, or a range whose duration is 0 or less (or not a number): an empty list,
//   without touching the file.
// - A track the reader cannot take (not a video track of this asset): an empty list.
// - The reader stops as soon as it holds maxFrames images, while it is still reading.
// Errors: the reader's own error when it has one, else ("Decode", -1) when it does not start and
// ("Decode", -2) when it ends failed.
// Throws std::invalid_argument for a negative width or height.
std::vector<LumaImage> decodeLumaFrames(const Asset& asset, const Track& track,
                                        const TimeRange& range, std::int64_t maxFrames,
                                        std::int64_t width, std::int64_t height);

} // namespace tallvex::media
