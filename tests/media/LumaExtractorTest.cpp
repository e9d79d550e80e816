#include "media/LumaExtractor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tallvex::media {
namespace {

// A picture whose luma sample x (in every row) is x % levels, shifted left by `shift` bits in
// 16-bit formats; chroma planes are neutral.
FramePtr makePicture(AVPixelFormat format, AVColorRange range, int width, int levels,
                     int shift = 0) {
    FramePtr frame = makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = 4;
    frame->color_range = range;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane) {
        std::memset(frame->buf[plane]->data, 0x80, frame->buf[plane]->size);
    }
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < width; ++x) {
            if (format == AV_PIX_FMT_RGB24) {
                std::memset(row + 3 * x, x % levels, 3);
            } else if (levels > 256) {
                const auto value = static_cast<std::uint16_t>((x % levels) << shift);
                std::memcpy(row + 2 * x, &value, 2);
            } else {
                row[x] = static_cast<std::uint8_t>(x % levels);
            }
        }
    }
    return frame;
}

int limitedToFull(double v, double unit) {
    return static_cast<int>(
        std::clamp(std::lround((v - 16 * unit) * 255 / (219 * unit)), 0L, 255L));
}

// Every source level of each supported kind of plane, in both output ranges, against the
// conversion written out. The widths leave a tail after the 16-pixel blocks.
TEST(LumaExtractorTest, ConvertsEveryLevelOfEverySourceKind) {
    struct Case {
        const char* what;
        AVPixelFormat format;
        AVColorRange range;
        int levels;
        int shift;
        bool fullRange;
        std::function<int(int)> expected;
        bool sharesDecoderPlane;
    };
    const Case cases[] = {
        {"8-bit limited to full", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 256, 0, true,
         [](int v) { return limitedToFull(v, 1); }, false},
        {"8-bit unknown range counts as limited", AV_PIX_FMT_NV12, AVCOL_RANGE_UNSPECIFIED, 256, 0,
         true, [](int v) { return limitedToFull(v, 1); }, false},
        {"8-bit limited kept", AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, 256, 0, false,
         [](int v) { return v; }, true},
        {"jpeg format is full range", AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_UNSPECIFIED, 256, 0, true,
         [](int v) { return v; }, true},
        {"8-bit full to limited", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 256, 0, false,
         [](int v) { return static_cast<int>(std::lround(16 + v * 219.0 / 255)); }, false},
        {"10-bit limited kept", AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, 1024, 0, false,
         [](int v) { return std::min((v + 2) >> 2, 255); }, false},
        {"10-bit limited to full", AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, 1024, 0, true,
         [](int v) { return limitedToFull(v, 4); }, false},
        {"10-bit in the high bits (P010)", AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, 1024, 6, true,
         [](int v) { return limitedToFull(v, 4); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = c.levels + 7;
        const FramePtr frame = makePicture(c.format, c.range, width, c.levels, c.shift);
        LumaExtractor extractor(c.fullRange);
        const LumaPlane plane = extractor.extract(*frame);
        ASSERT_NE(plane.base, nullptr);
        EXPECT_EQ(plane.width, width);
        EXPECT_EQ(plane.height, 4);
        EXPECT_EQ(plane.base == frame->data[0], c.sharesDecoderPlane);
        for (int y = 0; y < plane.height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(plane.base[y * plane.bytesPerRow + x], c.expected(x % c.levels))
                    << "level " << x % c.levels;
            }
        }
    }
}

// Deep pictures are scaled from their own samples, then only the small image changes range: the
// result stays within a level of converting every sample first and scaling that.
TEST(LumaExtractorTest, DeepAndRangeConvertedPicturesScaleDirectly) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV420P}) {
        for (bool fullRange : {true, false}) {
            if (format == AV_PIX_FMT_YUV420P && !fullRange) {
                continue; // nothing to convert: below
            }
            SCOPED_TRACE(std::to_string(format) + (fullRange ? " full" : " video"));
            const bool deep = format != AV_PIX_FMT_YUV420P;
            FramePtr frame = makePicture(format, AVCOL_RANGE_MPEG, 960, deep ? 1024 : 256);
            LumaExtractor direct(fullRange);
            ASSERT_TRUE(direct.canScaleDirectly(*frame));
            std::vector<std::uint8_t> scaled(96 * 2);
            ASSERT_TRUE(direct.scaleInto(*frame, 96, 2, scaled.data()));

            LumaExtractor viaPlane(fullRange);
            const LumaPlane plane = viaPlane.extract(*frame);
            // Each destination pixel averages ten source samples x .. x + 9 of one row. The
            // 8-bit levels wrap every 256 samples and clip outside 16 to 235 when converted;
            // converted after the averaging they differ there, so only the blocks clear of
            // both are compared.
            for (int x = 0; x < 96; ++x) {
                const int low = x * 10 % 256;
                if (!deep && (low < 24 || low + 9 > 226)) {
                    continue;
                }
                double sum = 0;
                for (int k = 0; k < 10; ++k) {
                    sum += plane.base[x * 10 + k];
                }
                EXPECT_NEAR(scaled[static_cast<std::size_t>(x)], sum / 10, 1.0) << x;
            }
        }
    }
    // 8-bit pictures already in the wanted range take the plane's way.
    FramePtr eightBit = makePicture(AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 64, 256);
    EXPECT_FALSE(LumaExtractor(false).canScaleDirectly(*eightBit));
}

TEST(LumaExtractorTest, OtherFormatsGoThroughTheScaler) {
    const FramePtr frame = makePicture(AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, 64, 256);
    LumaExtractor full(true);
    LumaExtractor video(false);
    const LumaPlane fullPlane = full.extract(*frame);
    const LumaPlane videoPlane = video.extract(*frame);
    ASSERT_NE(fullPlane.base, nullptr);
    ASSERT_NE(videoPlane.base, nullptr);
    for (int x = 0; x < 64; ++x) { // grey RGB: luma is the grey level
        EXPECT_NEAR(fullPlane.base[x], x, 1);
        EXPECT_NEAR(videoPlane.base[x], 16 + x * 219.0 / 255, 1.5);
    }

    FramePtr empty = makeFrame();
    EXPECT_EQ(full.extract(*empty).base, nullptr);
}

} // namespace
} // namespace tallvex::media
