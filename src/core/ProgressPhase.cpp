/*
 * Maps a step's own progress into its share of a larger range: in a phase from 0.2 to 0.6, 0.5
 * becomes 0.4.
 */
#include "core/ProgressPhase.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallvex {

double ProgressPhase::map(double fraction) const {
    // NaN would pass through clamp, so it counts as finished.
    double own = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    return m_begin + (m_end - m_begin) * own;
}

ProgressPhase ProgressPhase::part(double from, double to) const {
    return {map(from), map(to)};
}

ProgressReporter ProgressPhase::reporter(ProgressReporter whole) const {
    if (!whole) {
        return {};
    }
    return
        [phase = *this, whole = std::move(whole)](double fraction) { whole(phase.map(fraction)); };
}

} // namespace tallvex
