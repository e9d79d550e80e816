/*
 * Brings a luma plane to a requested size as tightly packed 8-bit rows. A decoded frame is first
 * asked to scale itself; failing that, its plane is copied, scaled or, as a last resort, point
 * sampled.
 */
#include "analysis/LumaDownscale.h"

#include "media/PlanarScaler.h"

#include <algorithm>
#include <cstring>

namespace tallvex::analysis {

namespace {

// Point sampling, for planes the high-quality scaler refuses; it cannot fail on a readable plane.
void samplePlain(const media::LumaPlane& plane, int width, int height, std::uint8_t* out) {
    for (int y = 0; y < height; ++y) {
        // Rounds down, so the source row stays below plane.height: from 1080 rows to 90, row 1
        // reads 12 and row 89 reads 1068. The product is taken in 64 bits so that it cannot
        // overflow.
        auto sy =
            static_cast<std::ptrdiff_t>((static_cast<std::int64_t>(y) * plane.height) / height);
        const std::uint8_t* row = plane.base + sy * plane.bytesPerRow;
        for (int x = 0; x < width; ++x) {
            auto sx =
                static_cast<std::ptrdiff_t>((static_cast<std::int64_t>(x) * plane.width) / width);
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] = row[sx];
        }
    }
}

} // namespace

bool downscaleLuma(const media::LumaPlane& plane, int width, int height,
                   std::vector<std::uint8_t>& image) {
    // On false from this check the image is left as it was.
    if (plane.base == nullptr || plane.width <= 0 || plane.height <= 0 || width <= 0 ||
        height <= 0) {
        return false;
    }
    image.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Copied row by row, because the plane's rows may be padded while the image's are not.
    if (plane.width == width && plane.height == height) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.data() +
                            static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                        plane.base + y * plane.bytesPerRow, static_cast<std::size_t>(width));
        }
        return true;
    }
    if (media::scalePlanar8(plane, image.data(), width, height) != media::kScaleOk) {
        samplePlain(plane, width, height, image.data());
    }
    return true;
}

bool downscaleLuma(const media::DecodedFrame& frame, int width, int height,
                   std::vector<std::uint8_t>& image) {
    if (width > 0 && height > 0) {
        // A failed attempt may leave anything in the image; the fallback below writes every pixel
        // again or returns false.
        image.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (frame.scaledLuma(width, height, image.data())) {
            return true;
        }
    }
    // The frame's own plane: a row copy at the same size, else the plain retry.
    return downscaleLuma(frame.lumaPlane(), width, height, image);
}

} // namespace tallvex::analysis
