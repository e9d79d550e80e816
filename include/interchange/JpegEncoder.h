#pragma once

#include "interchange/CutThumbnail.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tallvex::interchange {

// Compresses thumbnails to baseline JPEG files, which every browser shows. One thread at a time.
class JpegEncoder {
public:
    // Throws Error when the library cannot start a compressor.
    explicit JpegEncoder(int quality = 80);

    // The JPEG file of the picture. Throws Error naming the library's reason.
    std::vector<std::uint8_t> encode(const CutThumbnail& picture) const;

    int quality() const { return m_quality; }

private:
    struct Release {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Release> m_handle;
    int m_quality;
};

} // namespace tallvex::interchange
