#pragma once

// Turns plane 0 of decoded pictures into 8-bit luma of the wanted range. Internal to src/media.
//
// Source range: what the decoder says (frame color range); when it says nothing, limited
// ("video") range, except for the yuvj* formats, which are full range by definition.
// - 8-bit planar and semi-planar YUV (and gray) in the wanted range: the decoder's own plane,
//   no copy.
// - 8-bit in the other range, and 9- to 16-bit little-endian formats (ProRes, DNxHR): one lookup
//   per pixel into a table built for (format, range), into a buffer kept between frames.
// - Anything else (RGB, packed, big-endian): libswscale to full-range gray, then the table for
//   video range when that is wanted.

#include "media/FfmpegHandles.h"
#include "media/LumaPlane.h"

#include <cstdint>
#include <vector>

namespace tallvex::media {

class LumaExtractor {
public:
    explicit LumaExtractor(bool fullRange) : m_fullRange(fullRange) {}

    // The luma of `frame`, valid until the next call or until the frame is released; base null
    // when the picture cannot be read as luma.
    LumaPlane extract(const AVFrame& frame);

    // Whether scaleInto takes a shorter way than extract and scaling the result: for 9- to
    // 16-bit pictures, and 8-bit ones whose range needs converting, it scales their own samples,
    // then converts only the small image's range.
    bool canScaleDirectly(const AVFrame& frame);
    // The luma of `frame` scaled into width x height bytes as scalePlanar8 scales; false when
    // the picture or the sizes cannot be used.
    bool scaleInto(const AVFrame& frame, int width, int height, std::uint8_t* destination);

private:
    enum class Path { none, direct, lookup8, lookup16, scaler };
    void prepare(const AVFrame& frame);
    LumaPlane convertWithScaler(const AVFrame& frame);

    bool m_fullRange;
    // What the conversion was prepared for.
    int m_format = -1;
    bool m_sourceFullRange = false;
    Path m_path = Path::none;
    int m_shift = 0;
    int m_mask = 0;
    std::vector<std::uint8_t> m_table;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint8_t> m_gray;
    SwsContextPtr m_scaler;
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;
    int m_scalerFormat = -1;
    // scaleInto: deep samples straight to the small size, then the table for the range.
    SwsContextPtr m_deepScaler;
    int m_deepKey[5] = {-1, -1, -1, -1, -1}; // format, source and destination sizes
    std::vector<std::uint8_t> m_rangeTable;
};

} // namespace tallvex::media
