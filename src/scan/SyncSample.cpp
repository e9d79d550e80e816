/*
 * Compares, orders and hashes sync samples; equality and the hash cover index, time and duration.
 */
#include "scan/SyncSample.h"

#include "core/HashCombine.h"

#include <cmath>

namespace tallvex::scan {

bool operator==(const SyncSample& a, const SyncSample& b) {
    return a.index == b.index && a.time == b.time && a.duration == b.duration;
}

// Weak, because samples that differ only in duration are equivalent here yet not equal. The index
// decides when the times are equal or one is not finite.
std::weak_ordering operator<=>(const SyncSample& a, const SyncSample& b) {
    double sa = a.time.seconds();
    double sb = b.time.seconds();
    if (std::isfinite(sa) && std::isfinite(sb) && sa != sb) {
        return sa < sb ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return a.index <=> b.index;
}

} // namespace tallvex::scan

std::size_t std::hash<tallvex::scan::SyncSample>::operator()(
    const tallvex::scan::SyncSample& sample) const noexcept {
    std::size_t seed = 0;
    tallvex::hashCombine(seed, sample.index);
    tallvex::hashCombine(seed, sample.time);
    // Whether a duration exists is hashed too, before its value.
    tallvex::hashCombine(seed, sample.duration.has_value() ? 1 : 0);
    if (sample.duration) {
        tallvex::hashCombine(seed, *sample.duration);
    }
    return seed;
}
