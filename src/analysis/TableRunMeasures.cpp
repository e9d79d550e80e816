/*
 * Answers for pairs of frames in one stretch of a measure table by looking up stored values. The
 * constructor lists the ordinals of the frames that are present, and the other methods take
 * positions in that list, not ordinals. A pair's value sits in the entry of its later frame, at
 * their ordinal distance minus one. The table is held by pointer, so it must outlive the object.
 */
#include "analysis/TableRunMeasures.h"

#include <algorithm>

namespace tallvex::analysis {

TableRunMeasures::TableRunMeasures(const FrameMeasureTable& table, std::int64_t first,
                                   std::int64_t last)
    : m_table(&table) {
    // A run reaching past either end of the table is cut to it, and one wholly outside leaves the
    // list empty.
    first = std::max(first, table.first());
    last = std::min(last, table.end() - 1);
    for (std::int64_t o = first; o <= last; ++o) {
        if (table.present(o)) {
            m_ordinals.push_back(o);
        }
    }
}

double TableRunMeasures::difference(std::size_t a, std::size_t b) const {
    const std::int64_t apart = m_ordinals[b] - m_ordinals[a];
    // A pair out of reach or in reverse order reads as 0.0 here, where structureDifference answers
    // with nothing.
    if (apart < 1 || apart > static_cast<std::int64_t>(FrameMeasureTable::kReach)) {
        return 0.0;
    }
    return m_table->entry(m_ordinals[b]).difference[static_cast<std::size_t>(apart - 1)];
}

std::optional<double> TableRunMeasures::layoutDifference(std::size_t a) const {
    // Needs a following frame, so a must not be the last position.
    const std::int64_t apart = m_ordinals[a + 1] - m_ordinals[a];
    if (apart < 1 || apart > static_cast<std::int64_t>(FrameMeasureTable::kReach)) {
        return 0.0;
    }
    return m_table->entry(m_ordinals[a + 1]).layout[static_cast<std::size_t>(apart - 1)];
}

std::optional<double> TableRunMeasures::colourDifference(std::size_t a) const {
    const FrameMeasureTable::Entry& entry = m_table->entry(m_ordinals[a + 1]);
    const std::int64_t apart = m_ordinals[a + 1] - m_ordinals[a];
    if (!entry.hasColour || !m_table->entry(m_ordinals[a]).hasColour || apart < 1 ||
        apart > static_cast<std::int64_t>(FrameMeasureTable::kReach)) {
        return std::nullopt;
    }
    return entry.colour[static_cast<std::size_t>(apart - 1)];
}

std::optional<double> TableRunMeasures::structureDifference(std::size_t a, std::size_t b) const {
    const std::int64_t apart = m_ordinals[b] - m_ordinals[a];
    if (apart < 1 || apart > static_cast<std::int64_t>(FrameMeasureTable::kReach)) {
        return std::nullopt;
    }
    const float structure =
        m_table->entry(m_ordinals[b]).structure[static_cast<std::size_t>(apart - 1)];
    // A negative stored value stands for no measure.
    if (structure < 0.0f) {
        return std::nullopt;
    }
    return structure;
}

double TableRunMeasures::meanLevel(std::size_t a) const {
    return m_table->entry(m_ordinals[a]).mean;
}

} // namespace tallvex::analysis
