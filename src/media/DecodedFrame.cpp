/*
 * Reduces a picture's luma through its plane and the planar scaler, and offers no chroma means
 * here.
 */
#include "media/DecodedFrame.h"

#include "media/PlanarScaler.h"

namespace tallvex::media {

bool DecodedFrame::scaledLuma(int width, int height, std::uint8_t* destination) const {
    // A null base returns false before the scaler runs.
    LumaPlane plane = lumaPlane();
    return plane.base != nullptr && scalePlanar8(plane, destination, width, height) == kScaleOk;
}

bool DecodedFrame::chromaBlockMeans(int, int, std::uint8_t*, std::uint8_t*) const {
    return false;
}

} // namespace tallvex::media
