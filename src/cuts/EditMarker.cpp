/*
 * Gives edit markers equality and hashing over frame index, time and confidence, plus an ordering
 * that leaves confidence out.
 */
#include "cuts/EditMarker.h"

#include "core/HashCombine.h"

namespace tallvex::cuts {

bool operator==(const EditMarker& a, const EditMarker& b) {
    return a.frameIndex == b.frameIndex && a.time == b.time && a.confidence == b.confidence;
}

// Weak because markers differing only in confidence tie here yet are unequal under ==; a std::set
// would keep just one.
std::weak_ordering operator<=>(const EditMarker& a, const EditMarker& b) {
    if (auto byTime = a.time <=> b.time; byTime != 0) {
        return byTime;
    }
    return a.frameIndex <=> b.frameIndex;
}

} // namespace tallvex::cuts

std::size_t std::hash<tallvex::cuts::EditMarker>::operator()(
    const tallvex::cuts::EditMarker& marker) const noexcept {
    std::size_t seed = 0;
    tallvex::hashCombine(seed, marker.frameIndex);
    tallvex::hashCombine(seed, marker.time);
    // Mixing in presence separates an empty confidence from a stored 0.0.
    tallvex::hashCombine(seed, marker.confidence.has_value() ? 1 : 0);
    if (marker.confidence) {
        // -0 and +0 are equal, so they must hash alike.
        float value = *marker.confidence == 0.0f ? 0.0f : *marker.confidence;
        tallvex::hashCombine(seed, value);
    }
    return seed;
}
