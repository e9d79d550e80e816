#include "analysis/FrameMeasureTable.h"

#include <algorithm>

namespace tallvex::analysis {

bool FrameMeasureTable::covers(std::int64_t first, std::int64_t last, std::int64_t frames) const {
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, frames - 1);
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
