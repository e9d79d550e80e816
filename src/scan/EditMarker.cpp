/*
 * Defines equality, ordering and hashing for edit markers. Equality compares frame, time and
 * confidence, while ordering uses time and then frame, so two markers differing only in confidence
 * are unequal yet neither sorts first. The hash covers the same fields as equality.
 */
#include "scan/EditMarker.h"

#include "scan/HashCombine.h"

namespace tallvex::scan {

bool operator==(const EditMarker& a, const EditMarker& b) {
    return a.frameIndex == b.frameIndex && a.time == b.time && a.confidence == b.confidence;
}

std::weak_ordering operator<=>(const EditMarker& a, const EditMarker& b) {
    if (auto byTime = a.time <=> b.time; byTime != 0) {
        return byTime;
    }
    return a.frameIndex <=> b.frameIndex;
}

} // namespace tallvex::scan

std::size_t std::hash<tallvex::scan::EditMarker>::operator()(
    const tallvex::scan::EditMarker& marker) const noexcept {
    std::size_t seed = 0;
    tallvex::scan::hashCombine(seed, marker.frameIndex);
    tallvex::scan::hashCombine(seed, marker.time);
    // Mixing in presence first separates a missing confidence from one of 0.
    tallvex::scan::hashCombine(seed, marker.confidence.has_value() ? 1 : 0);
    if (marker.confidence) {
        // -0 and +0 are equal, so they must hash alike.
        float value = *marker.confidence == 0.0f ? 0.0f : *marker.confidence;
        tallvex::scan::hashCombine(seed, value);
    }
    return seed;
}
