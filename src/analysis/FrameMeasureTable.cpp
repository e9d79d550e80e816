/*
 * Tells whether every ordinal from first to last has been measured; an empty range counts as not
 * covered.
 */
#include "analysis/FrameMeasureTable.h"

namespace tallvex::analysis {

bool FrameMeasureTable::covers(std::int64_t first, std::int64_t last) const {
    if (last < first) {
        return false;
    }
    for (std::int64_t o = first; o <= last; ++o) {
        if (!present(o)) {
            return false;
        }
    }
    return true;
}

} // namespace tallvex::analysis
