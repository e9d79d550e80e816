#include "media/ChromaBlocks.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <vector>

namespace tallvex::media {

namespace {

// Chroma planes wider than this are read at every second sample and row.
constexpr int kSkipAbove = 96;

// The block means of one chroma component.
bool componentMeans(const AVFrame& frame, const AVPixFmtDescriptor& desc,
                    const AVComponentDescriptor& comp, int columns, int rows, std::uint8_t* out) {
    const int width = AV_CEIL_RSHIFT(frame.width, desc.log2_chroma_w);
    const int height = AV_CEIL_RSHIFT(frame.height, desc.log2_chroma_h);
    if (width < columns || height < rows || frame.data[comp.plane] == nullptr) {
        return false;
    }
    const int step = width > kSkipAbove ? 2 : 1;
    const bool wide = comp.depth > 8;
    const int down = comp.depth - 8;
    const std::uint8_t* plane = frame.data[comp.plane];
    const std::ptrdiff_t stride = frame.linesize[comp.plane];
    for (int r = 0; r < rows; ++r) {
        const int top = r * height / rows;
        const int bottom = (r + 1) * height / rows;
        for (int c = 0; c < columns; ++c) {
            const int left = c * width / columns;
            const int right = (c + 1) * width / columns;
            std::uint64_t sum = 0;
            std::uint64_t count = 0;
            for (int y = top; y < bottom; y += step) {
                const std::uint8_t* row = plane + y * stride + comp.offset;
                for (int x = left; x < right; x += step) {
                    const std::uint8_t* at = row + static_cast<std::ptrdiff_t>(x) * comp.step;
                    unsigned value = 0;
                    if (wide) {
                        const unsigned raw = (desc.flags & AV_PIX_FMT_FLAG_BE) != 0
                                                 ? (unsigned{at[0]} << 8) | at[1]
                                                 : (unsigned{at[1]} << 8) | at[0];
                        value = (raw >> comp.shift) >> down;
                    } else {
                        value = (unsigned{at[0]} >> comp.shift) & ((1u << comp.depth) - 1u);
                        value <<= 8 - comp.depth;
                    }
                    sum += value;
                    ++count;
                }
            }
            out[r * columns + c] = count == 0 ? 128
                                              : static_cast<std::uint8_t>(std::min<std::uint64_t>(
                                                    (sum + count / 2) / count, 255));
        }
    }
    return true;
}

} // namespace

bool chromaBlockMeans(const AVFrame& frame, int columns, int rows, std::uint8_t* u,
                      std::uint8_t* v) {
    if (u == nullptr || v == nullptr || columns <= 0 || rows <= 0 || frame.width <= 0 ||
        frame.height <= 0) {
        return false;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    constexpr auto kNoChroma = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                               AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                               AV_PIX_FMT_FLAG_FLOAT;
    if (desc == nullptr || desc->nb_components < 3 || (desc->flags & kNoChroma) != 0 ||
        desc->comp[1].depth > 16 || desc->comp[2].depth > 16 || desc->comp[1].depth < 1 ||
        desc->comp[2].depth < 1) {
        return false;
    }
    return componentMeans(frame, *desc, desc->comp[1], columns, rows, u) &&
           componentMeans(frame, *desc, desc->comp[2], columns, rows, v);
}

} // namespace tallvex::media
