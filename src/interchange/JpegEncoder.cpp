/*
 * Compresses planar 4:2:0 thumbnails to JPEG with TurboJPEG. An encoder owns one compressor
 * handle, created in the constructor and destroyed through Release, and encode uses it for each
 * picture. Failures of the library are thrown as Error.
 */
#include "interchange/JpegEncoder.h"

#include "core/Error.h"

#include <turbojpeg.h>

#include <cstddef>
#include <string>

namespace tallvex::interchange {

namespace {

constexpr const char* kDomain = "JPEG";

// The compressed bytes, which the library allocates.
struct JpegBuffer {
    // Starting from null and zero lets the library allocate the output. The destructor frees it
    // also when encode throws, and copying is disabled because two owners would free it twice.
    unsigned char* data = nullptr;
    unsigned long size = 0;

    JpegBuffer() = default;
    JpegBuffer(const JpegBuffer&) = delete;
    JpegBuffer& operator=(const JpegBuffer&) = delete;
    ~JpegBuffer() { tjFree(data); }
};

} // namespace

void JpegEncoder::Release::operator()(void* handle) const {
    tjDestroy(handle);
}

JpegEncoder::JpegEncoder(int quality) : m_handle(tjInitCompress()), m_quality(quality) {
    if (!m_handle) {
        throw Error(kDomain, -1,
                    std::string("Could not start the JPEG compressor: ") + tjGetErrorStr2(nullptr) +
                        ".");
    }
}

std::vector<std::uint8_t> JpegEncoder::encode(const CutThumbnail& picture) const {
    const auto area = [](int width, int height) {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    };
    // The library gets bare pointers, so sizes are checked first: a 160 by 90 picture needs 14400
    // luma bytes and 80 by 45, or 3600, in each chroma plane.
    const std::size_t chroma = area(picture.chromaWidth(), picture.chromaHeight());
    if (picture.width < 1 || picture.height < 1 ||
        picture.luma.size() != area(picture.width, picture.height) || picture.cb.size() != chroma ||
        picture.cr.size() != chroma) {
        throw Error(kDomain, -3, "A picture's planes do not match its size.");
    }
    const unsigned char* planes[] = {picture.luma.data(), picture.cb.data(), picture.cr.data()};
    const int strides[] = {picture.width, picture.chromaWidth(), picture.chromaWidth()};
    JpegBuffer out;
    if (tjCompressFromYUVPlanes(m_handle.get(), planes, picture.width, strides, picture.height,
                                TJSAMP_420, &out.data, &out.size, m_quality, 0) != 0) {
        throw Error(kDomain, -2,
                    std::string("Could not compress a picture: ") + tjGetErrorStr2(m_handle.get()) +
                        ".");
    }
    // Copies the bytes out before the buffer is freed on return.
    return std::vector<std::uint8_t>(out.data, out.data + out.size);
}

} // namespace tallvex::interchange
