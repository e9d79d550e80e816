#pragma once

#include <cstddef>
#include <cstdint>

namespace tallvex::media {

// A view of an 8-bit luma plane: `height` rows of `width` bytes, each row starting
// `bytesPerRow` bytes after the previous one. It owns nothing; whoever hands it out says how
// long the bytes stay valid. `base` is null when there is no plane to read.
struct LumaPlane {
    const std::uint8_t* base = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;
};

} // namespace tallvex::media
