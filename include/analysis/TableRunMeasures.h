#pragma once

#include "analysis/FrameMeasureTable.h"
#include "cuts/FrameRunMeasures.h"

#include <cstdint>
#include <vector>

namespace tallvex::analysis {

// The present frames of a measure table among ordinals [first, last], as a run.
class TableRunMeasures : public cuts::FrameRunMeasures {
public:
    // The table must outlive the run.
    TableRunMeasures(const FrameMeasureTable& table, std::int64_t first, std::int64_t last);

    std::size_t size() const override { return m_ordinals.size(); }
    // Frames further apart than the table keeps count as not differing.
    double difference(std::size_t a, std::size_t b) const override;
    std::optional<double> layoutDifference(std::size_t a) const override;
    double meanLevel(std::size_t a) const override;
    std::optional<double> colourDifference(std::size_t a) const override;
    std::optional<double> structureDifference(std::size_t a, std::size_t b) const override;

    std::int64_t ordinal(std::size_t a) const { return m_ordinals[a]; }

private:
    const FrameMeasureTable* m_table;
    std::vector<std::int64_t> m_ordinals;
};

} // namespace tallvex::analysis
