#pragma once

#include "cuts/FrameRunMeasures.h"

#include <cstddef>
#include <optional>

namespace tallvex::cuts {

// Frames [first, first + count) of a run, as a run of their own.
class FrameRunSlice : public FrameRunMeasures {
public:
    // The run must outlive the slice; the slice must lie inside it.
    FrameRunSlice(const FrameRunMeasures& run, std::size_t first, std::size_t count)
        : m_run(&run), m_first(first), m_count(count) {}

    std::size_t size() const override { return m_count; }
    double difference(std::size_t a, std::size_t b) const override {
        return m_run->difference(m_first + a, m_first + b);
    }
    std::optional<double> layoutDifference(std::size_t a) const override {
        return m_run->layoutDifference(m_first + a);
    }
    double meanLevel(std::size_t a) const override { return m_run->meanLevel(m_first + a); }
    std::optional<double> colourDifference(std::size_t a) const override {
        return m_run->colourDifference(m_first + a);
    }
    std::optional<double> structureDifference(std::size_t a, std::size_t b) const override {
        return m_run->structureDifference(m_first + a, m_first + b);
    }

    std::size_t first() const { return m_first; }

private:
    const FrameRunMeasures* m_run;
    std::size_t m_first;
    std::size_t m_count;
};

} // namespace tallvex::cuts
