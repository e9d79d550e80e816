#include "interchange/CutThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tallvex::interchange {

namespace {

// Chroma comes in the video range of the file (16-240 around 128) and a JPEG holds full range,
// so the distance from grey widens by 255/224. Full-range sources come out a little stronger.
std::uint8_t fullRangeChroma(std::uint8_t value) {
    const int widened = 128 + (static_cast<int>(value) - 128) * 255 / 224;
    return static_cast<std::uint8_t>(std::clamp(widened, 0, 255));
}

} // namespace

std::optional<CutThumbnail> thumbnailOf(const media::DecodedFrame& frame, int width, int height) {
    if (width < 2 || height < 2) {
        return std::nullopt;
    }
    CutThumbnail picture;
    picture.width = width;
    picture.height = height;
    picture.luma.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (!frame.scaledLuma(width, height, picture.luma.data())) {
        return std::nullopt;
    }
    const int columns = picture.chromaWidth();
    const int rows = picture.chromaHeight();
    const std::size_t samples = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    picture.cb.assign(samples, 128);
    picture.cr.assign(samples, 128);
    if (frame.chromaBlockMeans(columns, rows, picture.cb.data(), picture.cr.data())) {
        std::transform(picture.cb.begin(), picture.cb.end(), picture.cb.begin(), fullRangeChroma);
        std::transform(picture.cr.begin(), picture.cr.end(), picture.cr.begin(), fullRangeChroma);
    } else {
        // Too small a picture for this many blocks, or no chroma at all: shown grey.
        std::fill(picture.cb.begin(), picture.cb.end(), 128);
        std::fill(picture.cr.begin(), picture.cr.end(), 128);
    }
    return picture;
}

int thumbnailHeight(int width, int sourceWidth, int sourceHeight) {
    const double aspect = sourceWidth > 0 && sourceHeight > 0
                              ? static_cast<double>(sourceHeight) / sourceWidth
                              : 9.0 / 16.0;
    const long even = 2 * std::lround(width * aspect / 2);
    return static_cast<int>(std::clamp<long>(even, 2, 4 * static_cast<long>(width)));
}

} // namespace tallvex::interchange
