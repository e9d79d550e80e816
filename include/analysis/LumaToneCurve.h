#pragma once

#include <array>
#include <cstdint>

namespace tallvex::analysis {

// The tone curve applied to reduced images before scoring: it lifts black to 15, brightens the
// shadows and mid-tones and clips the top, so cuts between dark shots still score. Built once,
// on first use, safely when several threads ask at once.
const std::array<std::uint8_t, 256>& lumaToneCurve();

} // namespace tallvex::analysis
