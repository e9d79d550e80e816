#pragma once

#include "media/LumaPlane.h"

#include <cstdint>
#include <memory>

namespace tallvex::media {

// Results of scalePlanar8: 0 on success, a negative code otherwise.
inline constexpr int kScaleOk = 0;
inline constexpr int kScaleNullPointer = -1;     // no source bytes or no destination
inline constexpr int kScaleInvalidSize = -2;     // a width or height of 0 or less
inline constexpr int kScaleInvalidRowBytes = -3; // source bytes per row below its width
inline constexpr int kScaleFailed = -4;          // the scaler could not be set up for the sizes

// High-quality resampling of 8-bit planes (Lanczos with accurate rounding, through libswscale).
// Scaler set-ups are expensive and the analysis scales thousands of frames between the same two
// sizes, so they are kept per (source size, destination size) and reused. Safe to use from
// several threads at once: each call borrows a set-up of its own for the duration of the call.
class PlanarScaler {
public:
    PlanarScaler();
    ~PlanarScaler();
    PlanarScaler(const PlanarScaler&) = delete;
    PlanarScaler& operator=(const PlanarScaler&) = delete;

    // Scales `source` into `destination`, a tightly packed image of destinationWidth ×
    // destinationHeight bytes (rows of exactly destinationWidth bytes). The plane is scaled even
    // when the sizes are equal (which is then a plain copy). Returns kScaleOk or one of the
    // negative codes above; on failure the destination is left untouched.
    int scale(const LumaPlane& source, std::uint8_t* destination, int destinationWidth,
              int destinationHeight);

    // The process-wide scaler behind scalePlanar8.
    static PlanarScaler& shared();

private:
    class Cache;
    std::unique_ptr<Cache> m_cache;
};

// PlanarScaler::shared().scale(...): high-quality scaling of one plane.
int scalePlanar8(const LumaPlane& source, std::uint8_t* destination, int destinationWidth,
                 int destinationHeight);

} // namespace tallvex::media
