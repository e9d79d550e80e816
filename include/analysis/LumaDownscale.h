#pragma once

#include "media/DecodedFrame.h"
#include "media/LumaPlane.h"

#include <cstdint>
#include <vector>

namespace tallvex::analysis {

// The size every examined frame is reduced to: small enough that all later work is independent
// of the video's resolution.
inline constexpr int kAnalysisWidth = 96;
inline constexpr int kAnalysisHeight = 54;

// Writes the luma plane into `image` (width x height bytes, rows of exactly width bytes): a row
// copy when the sizes match, otherwise high-quality resampling, and a plain resampling when the
// high-quality path refuses the plane. False, with `image` untouched, when the plane has no
// bytes to read.
bool downscaleLuma(const media::LumaPlane& plane, int width, int height,
                   std::vector<std::uint8_t>& image);

// The same for a decoded frame's plane.
bool downscaleLuma(const media::DecodedFrame& frame, int width, int height,
                   std::vector<std::uint8_t>& image);

} // namespace tallvex::analysis
