#pragma once

#include "media/DecodedFrame.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tallvex::interchange {

// A small picture of one frame in full-range Y'CbCr 4:2:0, the form a JPEG holds: luma of
// width × height, each chroma plane of half that in both directions (rounded up).
struct CutThumbnail {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

// The frame at width × height: its luma scaled as the scan scales it, and its colour from block
// means of its chroma planes (grey where the picture has none). None when the frame cannot be
// read as luma or the size is not usable.
std::optional<CutThumbnail> thumbnailOf(const media::DecodedFrame& frame, int width, int height);

// The height of a picture `width` wide that keeps the aspect of `sourceWidth` × `sourceHeight`,
// even, at least 2; width × 9 / 16 when the source size is unknown.
int thumbnailHeight(int width, int sourceWidth, int sourceHeight);

} // namespace tallvex::interchange
