/*
 * Turns a decoded frame into 8-bit luma in the range m_fullRange selects, by the cheapest route
 * its pixel format allows: the frame's own plane, a lookup table, or swscale's conversion to gray.
 * Both extract and canScaleDirectly run prepare first, which picks the route and leaves the path,
 * shift, mask and table for the steps after it. scaleInto instead resizes plane 0 straight into
 * the caller's buffer. Planes returned by extract borrow either the frame's memory or this
 * object's buffers, so a later call can overwrite or invalidate them.
 */
#include "media/LumaExtractor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tallvex::media {

namespace {

bool isJpegFormat(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// An explicit color_range wins. Only when it is neither of the two does the format decide: the
// YUVJ formats imply full range, and everything else counts as limited.
bool sourceIsFullRange(const AVFrame& frame) {
    if (frame.color_range == AVCOL_RANGE_JPEG) {
        return true;
    }
    if (frame.color_range == AVCOL_RANGE_MPEG) {
        return false;
    }
    return isJpegFormat(frame.format);
}

// Entry v of the table from `depth`-bit luma of one range to 8-bit luma of the other (or the
// same range at a lower depth), rounded to the nearest level.
std::vector<std::uint8_t> makeTable(int depth, bool sourceFull, bool targetFull) {
    // One entry for each code of `depth` bits, so a sample masked to that depth cannot index past
    // the end. The depth must be at least 8, or the shift below would be negative.
    const int size = 1 << depth;
    // Scales the 8-bit levels to the source depth: at 10 bits the unit is 4, which puts black at
    // 64 and makes the span 876.
    const double unit = static_cast<double>(1 << (depth - 8));
    std::vector<std::uint8_t> table(static_cast<std::size_t>(size));
    // Numerators first, so that exact halves (954 of 10-bit video range is 238.5) stay exact.
    const double black = sourceFull ? 0.0 : 16.0 * unit;
    const double span = sourceFull ? static_cast<double>(size - 1) : 219.0 * unit;
    for (int v = 0; v < size; ++v) {
        // For 10-bit limited input, 940 becomes (940 - 64) * 255 / 876 = 255 in full range, or 16
        // + 876 * 219 / 876 = 235 in limited range.
        const double out =
            targetFull ? (v - black) * 255.0 / span : 16.0 + (v - black) * 219.0 / span;
        // Limited input may hold codes outside black to white. A 10-bit 0 expands to about -18.6,
        // which would wrap in a byte without the clamp.
        table[static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(out), 0L, 255L));
    }
    return table;
}

// One row through the table. For the common case, limited 8-bit luma expanded to full range (what
// the scoring pass asks of every H.264 frame it examines), 16 pixels at a time in integer SIMD:
// out = v + round(v * 36 / 219) with v = in - 16 clamped at 0, the 36/219 part as 43092 / 2^18
// (a high-half multiply of v << 8, kept to 10 fraction bits). No fraction v * 255 / 219 lies
// within 1/1024 of one half, so the result is exactly the table's.
void convertRow(const std::uint8_t* in, std::uint8_t* out, int width, const std::uint8_t* table,
                bool expandVideoRange) {
    // Shared by both loops: for a width of 100 the SIMD loop handles 96 pixels and the table loop
    // the last 4. Without SSE2, or for any other conversion, the table does the whole row.
    int x = 0;
#if defined(__SSE2__)
    if (expandVideoRange) {
        const __m128i black = _mm_set1_epi8(16);
        const __m128i zero = _mm_setzero_si128();
        const __m128i factor = _mm_set1_epi16(static_cast<short>(43092));
        const __m128i half = _mm_set1_epi16(512);
        const auto expand = [&](__m128i v) {
            // The multiply must be the unsigned one, since both v << 8 and the factor can exceed
            // 32767. For an input of 126, v is 110: the high half is 18516, adding 512 and
            // shifting by 10 gives 18, and 110 + 18 = 128, as in the table.
            const __m128i scaled = _mm_mulhi_epu16(_mm_slli_epi16(v, 8), factor);
            return _mm_add_epi16(v, _mm_srli_epi16(_mm_add_epi16(scaled, half), 10));
        };
        for (; x + 16 <= width; x += 16) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            // Saturating subtraction holds codes below 16 at 0, matching the table's lower clamp.
            const __m128i v = _mm_subs_epu8(pixels, black);
            const __m128i low = expand(_mm_unpacklo_epi8(v, zero));
            const __m128i high = expand(_mm_unpackhi_epi8(v, zero));
            // The unsigned saturating pack is the upper clamp: an input of 255 gives 239 + 39 =
            // 278, stored as 255.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
        }
    }
#else
    (void)expandVideoRange;
#endif
    for (; x < width; ++x) {
        out[x] = table[in[x]];
    }
}

// Formats whose plane 0 starts with luma samples one after the other, in native little-endian
// words for depths above 8 (planar and semi-planar YUV, gray).
bool hasPlainLumaPlane(const AVPixFmtDescriptor& descriptor) {
    constexpr std::uint64_t kUnusable = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                        AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                        AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT |
                                        AV_PIX_FMT_FLAG_BE;
    if ((descriptor.flags & kUnusable) != 0 || descriptor.nb_components < 1) {
        return false;
    }
    const AVComponentDescriptor& luma = descriptor.comp[0];
    // Packed formats whose luma does not come first, such as UYVY, fail on the offset; those with
    // chroma between the luma bytes, such as YUYV, fail on the step below.
    if (luma.plane != 0 || luma.offset != 0) {
        return false;
    }
    if (luma.depth == 8) {
        return luma.step == 1 && luma.shift == 0;
    }
    // Any shift is accepted here, unlike at 8 bits, because the 16-bit path shifts each word
    // before looking it up.
    return luma.depth > 8 && luma.depth <= 16 && luma.step == 2;
}

} // namespace

void LumaExtractor::prepare(const AVFrame& frame) {
    const bool sourceFull = sourceIsFullRange(frame);
    // Frame size is not compared because neither the path nor the table depends on it. A path of
    // none is worked out again each time.
    if (frame.format == m_format && sourceFull == m_sourceFullRange && m_path != Path::none) {
        return;
    }
    m_format = frame.format;
    m_sourceFullRange = sourceFull;
    // convertWithScaler sets the source range only when it creates a scaler and does not compare
    // the range itself, so a scaler kept across a range change would go on using the old one.
    m_scaler.reset();
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (descriptor != nullptr && hasPlainLumaPlane(*descriptor)) {
        const AVComponentDescriptor& luma = descriptor->comp[0];
        if (luma.depth == 8) {
            // Equal ranges at 8 bits need no conversion, so the direct path leaves m_table
            // untouched and nothing may read it there.
            if (sourceFull == m_fullRange) {
                m_path = Path::direct;
                return;
            }
            m_path = Path::lookup8;
        } else {
            m_path = Path::lookup16;
            m_shift = luma.shift;
            // A 10-bit format with a shift of 6 stores 940 as 0xEB00; shifting gives 940 back, and
            // the mask of 1023 keeps the index inside the table.
            m_mask = (1 << luma.depth) - 1;
        }
        m_table = makeTable(luma.depth, sourceFull, m_fullRange);
        return;
    }
    // The scaler's gray output is always full range.
    m_path = descriptor != nullptr ? Path::scaler : Path::none;
    if (!m_fullRange) {
        m_table = makeTable(8, true, false);
    }
}

LumaPlane LumaExtractor::extract(const AVFrame& frame) {
    // A negative line size, which FFmpeg uses for bottom-up images, also yields an empty plane, so
    // the code below can assume a positive stride.
    if (frame.data[0] == nullptr || frame.width <= 0 || frame.height <= 0 ||
        frame.linesize[0] <= 0) {
        return {};
    }
    prepare(frame);
    const int width = frame.width;
    const int height = frame.height;
    switch (m_path) {
    case Path::none:
        return {};
    case Path::direct:
        // No copy is made: the plane is valid only as long as the frame's buffer, and its stride
        // may be larger than the width.
        return {frame.data[0], width, height, frame.linesize[0]};
    case Path::lookup8: {
        m_pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // The SIMD route knows only limited to full. Full to limited also arrives on this path and
        // goes through the table alone.
        const bool expand = m_fullRange && !m_sourceFullRange;
        for (int y = 0; y < height; ++y) {
            convertRow(frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0],
                       m_pixels.data() + static_cast<std::size_t>(y) * width, width, m_table.data(),
                       expand);
        }
        return {m_pixels.data(), width, height, width};
    }
    case Path::lookup16: {
        m_pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const std::uint8_t* table = m_table.data();
        const int shift = m_shift;
        const unsigned mask = static_cast<unsigned>(m_mask);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row =
                frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
            std::uint8_t* out = m_pixels.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                std::uint16_t word;
                // Copying the two bytes avoids reading a 16-bit value through a byte pointer that
                // need not be aligned for it.
                std::memcpy(&word, row + 2 * x, sizeof word);
                out[x] = table[(static_cast<unsigned>(word) >> shift) & mask];
            }
        }
        return {m_pixels.data(), width, height, width};
    }
    case Path::scaler:
        return convertWithScaler(frame);
    }
    return {};
}

LumaPlane LumaExtractor::convertWithScaler(const AVFrame& frame) {
    const int width = frame.width;
    const int height = frame.height;
    if (!m_scaler || m_scalerWidth != width || m_scalerHeight != height ||
        m_scalerFormat != frame.format) {
        // Source and target sizes are equal, so swscale only converts the format and point
        // sampling loses nothing.
        m_scaler.reset(sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format),
                                      width, height, AV_PIX_FMT_GRAY8, SWS_POINT | SWS_ACCURATE_RND,
                                      nullptr, nullptr, nullptr));
        m_scalerWidth = width;
        m_scalerHeight = height;
        m_scalerFormat = frame.format;
        // The two 1 arguments mark source and output as full range, so the levels pass through
        // unscaled; brightness 0 with contrast and saturation of 1 << 16 (1.0 in 16.16) leaves
        // them otherwise unchanged.
        if (m_scaler && m_sourceFullRange) {
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(m_scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16,
                                     1 << 16);
        }
    }
    if (!m_scaler) {
        return {};
    }
    m_gray.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* const planes[4] = {m_gray.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width, 0, 0, 0};
    // sws_scale returns the number of rows written; anything but the full height counts as failure
    // and gives an empty plane.
    if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, height, planes, strides) !=
        height) {
        return {};
    }
    if (m_fullRange) {
        return {m_gray.data(), width, height, width};
    }
    // m_gray holds full-range levels, so a limited target needs the 8-bit table that prepare built
    // for this path.
    m_pixels.resize(m_gray.size());
    std::transform(m_gray.begin(), m_gray.end(), m_pixels.begin(),
                   [&](std::uint8_t v) { return m_table[v]; });
    return {m_pixels.data(), width, height, width};
}

namespace {

// The gray format with the same samples as a plane 0 of `depth` bits in little-endian words.
AVPixelFormat grayOfDepth(int depth) {
    switch (depth) {
    case 9:
        return AV_PIX_FMT_GRAY9LE;
    case 10:
        return AV_PIX_FMT_GRAY10LE;
    case 12:
        return AV_PIX_FMT_GRAY12LE;
    case 14:
        return AV_PIX_FMT_GRAY14LE;
    case 16:
        return AV_PIX_FMT_GRAY16LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Recovers the depth from the mask prepare stored: 1023 takes ten shifts to reach 0, giving 10.
int depthOfMask(int mask) {
    int depth = 0;
    while (mask > 0) {
        ++depth;
        mask >>= 1;
    }
    return depth;
}

} // namespace

// Calls prepare, so it changes the object's state, and scaleInto relies on the path and mask it
// leaves. Frames on the direct path return false, as do samples with a shift, because the gray
// formats expect them in the low bits, and depths without a gray format, such as 11.
bool LumaExtractor::canScaleDirectly(const AVFrame& frame) {
    if (frame.data[0] == nullptr || frame.width <= 0 || frame.height <= 0 ||
        frame.linesize[0] <= 0) {
        return false;
    }
    prepare(frame);
    // 8-bit limited range too: converting the levels of the small image costs a fraction of
    // converting the whole plane first.
    return m_path == Path::lookup8 || (m_path == Path::lookup16 && m_shift == 0 &&
                                       grayOfDepth(depthOfMask(m_mask)) != AV_PIX_FMT_NONE);
}

bool LumaExtractor::scaleInto(const AVFrame& frame, int width, int height,
                              std::uint8_t* destination) {
    if (destination == nullptr || width <= 0 || height <= 0 || !canScaleDirectly(frame)) {
        return false;
    }
    const int key[5] = {frame.format, frame.width, frame.height, width, height};
    if (!m_deepScaler || !std::equal(std::begin(key), std::end(key), std::begin(m_deepKey))) {
        // The same filters as scalePlanar8: pixel averaging when shrinking four times or more,
        // Lanczos otherwise; gray to gray keeps the levels (a 10-bit 940 becomes 235).
        const bool shrinks = width * 4 <= frame.width && height * 4 <= frame.height;
        double parameters[2] = {3.0, SWS_PARAM_DEFAULT};
        m_deepScaler.reset(sws_getContext(
            frame.width, frame.height,
            m_path == Path::lookup8 ? AV_PIX_FMT_GRAY8 : grayOfDepth(depthOfMask(m_mask)), width,
            height, AV_PIX_FMT_GRAY8, (shrinks ? SWS_AREA : SWS_LANCZOS) | SWS_ACCURATE_RND,
            nullptr, nullptr, parameters));
        std::copy(std::begin(key), std::end(key), std::begin(m_deepKey));
        m_rangeTable = makeTable(8, m_sourceFullRange, m_fullRange);
    }
    if (!m_deepScaler) {
        return false;
    }
    const std::uint8_t* const sourcePlanes[4] = {frame.data[0], nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {frame.linesize[0], 0, 0, 0};
    std::uint8_t* const planes[4] = {destination, nullptr, nullptr, nullptr};
    // Rows are written without padding, so the destination must hold width * height bytes.
    const int strides[4] = {width, 0, 0, 0};
    // After a failure here the destination may already be partly written, so its contents must not
    // be used when the result is false.
    if (sws_scale(m_deepScaler.get(), sourcePlanes, sourceStrides, 0, frame.height, planes,
                  strides) != height) {
        return false;
    }
    if (m_sourceFullRange != m_fullRange) {
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        for (std::size_t i = 0; i < size; ++i) {
            destination[i] = m_rangeTable[destination[i]];
        }
    }
    return true;
}

} // namespace tallvex::media
