/*
 * Reduces each chroma plane of a decoded picture to a small grid of 8-bit means, read straight
 * from the frame's memory. chromaBlockMeans refuses pixel formats whose samples cannot be read
 * this way, then handles U and V separately. For each, the sample's depth and byte order pick one
 * instance of the templated loop, which averages at most 8 by 8 evenly spread samples per block.
 */
#include "media/ChromaBlocks.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tallvex::media {

namespace {

// Samples read along each side of a block at most: a block's mean needs no more.
constexpr int kSamplesPerSide = 8;

// One sample of a component as an 8-bit value.
template <bool kWide, bool kBigEndian>
unsigned sampleAt(const std::uint8_t* at, const AVComponentDescriptor& comp) {
    if constexpr (kWide) {
        const unsigned raw =
            kBigEndian ? (unsigned{at[0]} << 8) | at[1] : (unsigned{at[1]} << 8) | at[0];
        // Drops the low bits: 10-bit 512 becomes 128. The shift needs a depth of at least 8, which
        // the dispatch below guarantees. Stray bits above the depth are not masked, so the result
        // can exceed 255.
        return (raw >> comp.shift) >> (comp.depth - 8);
    } else {
        // Shallow samples are scaled up by shifting alone, so a 5-bit 31 gives 248, not 255.
        return ((unsigned{at[0]} >> comp.shift) & ((1u << comp.depth) - 1u)) << (8 - comp.depth);
    }
}

// The block means of one chroma component.
template <bool kWide, bool kBigEndian>
bool componentMeans(const AVFrame& frame, const AVPixFmtDescriptor& desc,
                    const AVComponentDescriptor& comp, int columns, int rows, std::uint8_t* out) {
    const int width = AV_CEIL_RSHIFT(frame.width, desc.log2_chroma_w);
    const int height = AV_CEIL_RSHIFT(frame.height, desc.log2_chroma_h);
    // At least one sample per block in both directions keeps xs and ys above zero, and both are
    // divisors below.
    if (width < columns || height < rows || frame.data[comp.plane] == nullptr) {
        return false;
    }
    // Interleaved chroma works through offset and step: in NV12 both components share a plane, at
    // offsets 0 and 1 with step 2.
    const std::uint8_t* plane = frame.data[comp.plane] + comp.offset;
    const std::ptrdiff_t stride = frame.linesize[comp.plane];
    // Samples at the same places of every block whatever the plane's subsampling: the centres of
    // an even grid over it. Their offsets are worked out once per picture, not once per sample.
    std::vector<std::ptrdiff_t> across(static_cast<std::size_t>(columns) * kSamplesPerSide);
    std::vector<int> acrossCount(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        // Each block ends where the next begins, so none overlap or leave gaps: width 10 in 4
        // columns gives edges 0, 2, 5, 7, 10.
        const int left = c * width / columns;
        const int wide = (c + 1) * width / columns - left;
        const int xs = std::min(wide, kSamplesPerSide);
        acrossCount[static_cast<std::size_t>(c)] = xs;
        for (int k = 0; k < xs; ++k) {
            // A block 16 wide is read at 1, 3, 5 up to 15; one 3 wide at 0, 1, 2, each sample
            // once.
            const int x = left + (2 * k + 1) * wide / (2 * xs);
            across[static_cast<std::size_t>(c * kSamplesPerSide + k)] =
                std::ptrdiff_t{x} * comp.step;
        }
    }
    // Line by line across the whole picture, so that the reads run forwards through memory.
    std::vector<unsigned> sums(static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r) {
        const int top = r * height / rows;
        const int tall = (r + 1) * height / rows - top;
        const int ys = std::min(tall, kSamplesPerSide);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int i = 0; i < ys; ++i) {
            const std::uint8_t* line =
                plane + std::ptrdiff_t{top + (2 * i + 1) * tall / (2 * ys)} * stride;
            for (int c = 0; c < columns; ++c) {
                const int xs = acrossCount[static_cast<std::size_t>(c)];
                const std::ptrdiff_t* offsets = across.data() + std::ptrdiff_t{c} * kSamplesPerSide;
                unsigned sum = 0;
                for (int k = 0; k < xs; ++k) {
                    sum += sampleAt<kWide, kBigEndian>(line + offsets[k], comp);
                }
                sums[static_cast<std::size_t>(c)] += sum;
            }
        }
        for (int c = 0; c < columns; ++c) {
            const auto count = static_cast<unsigned>(acrossCount[static_cast<std::size_t>(c)] * ys);
            // Adding half the count rounds to nearest: a sum of 257 over 2 samples gives 129. The
            // cap keeps an oversized mean from wrapping in the 8-bit cast.
            out[r * columns + c] = static_cast<std::uint8_t>(std::min(
                (sums[static_cast<std::size_t>(c)] + count / 2) / std::max(count, 1u), 255u));
        }
    }
    return true;
}

bool componentMeans(const AVFrame& frame, const AVPixFmtDescriptor& desc,
                    const AVComponentDescriptor& comp, int columns, int rows, std::uint8_t* out) {
    // Choosing the instance here keeps depth and byte order tests out of the per-sample loop.
    if (comp.depth <= 8) {
        return componentMeans<false, false>(frame, desc, comp, columns, rows, out);
    }
    if ((desc.flags & AV_PIX_FMT_FLAG_BE) != 0) {
        return componentMeans<true, true>(frame, desc, comp, columns, rows, out);
    }
    return componentMeans<true, false>(frame, desc, comp, columns, rows, out);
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
    // U is written before V is tried, so on false the contents of `u` may already have changed.
    return componentMeans(frame, *desc, desc->comp[1], columns, rows, u) &&
           componentMeans(frame, *desc, desc->comp[2], columns, rows, v);
}

} // namespace tallvex::media
