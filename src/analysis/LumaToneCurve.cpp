/*
 * Builds, on first use, a 256-entry table that brightens 8-bit luma along a power curve.
 */
#include "analysis/LumaToneCurve.h"

#include <cmath>

namespace tallvex::analysis {

namespace {

std::array<std::uint8_t, 256> buildCurve() {
    std::array<std::uint8_t, 256> curve{};
    for (int v = 0; v < 256; ++v) {
        // Values up to 6 fall to 0 here and so come out as 15, the offset's share.
        float x = std::max(static_cast<float>(v) / 255.0f - 0.025f, 0.0f);
        float y = 1.08f * std::pow(x / 0.975f, 0.65f) + 0.06f;
        // At 255 the curve reaches 1.14, which would not fit a byte.
        y = std::min(y, 1.0f);
        curve[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::lround(y * 255.0f));
    }
    return curve;
}

} // namespace

const std::array<std::uint8_t, 256>& lumaToneCurve() {
    static const std::array<std::uint8_t, 256> curve = buildCurve(); // thread-safe initialisation
    return curve;
}

} // namespace tallvex::analysis
