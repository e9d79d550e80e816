#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace tallvex::media {

// The means of a decoded picture's two chroma planes over a grid of columns x rows blocks, row by
// row, as 8-bit values centred on 128 (deeper samples are shifted down). Large blocks are read on
// a grid of about 8 x 8 samples each: their mean needs no more. False when
// the picture has no chroma planes to read (grey, RGB, palettes, hardware frames) or a size is
// not usable.
bool chromaBlockMeans(const AVFrame& frame, int columns, int rows, std::uint8_t* u,
                      std::uint8_t* v);

} // namespace tallvex::media
