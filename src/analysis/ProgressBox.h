#pragma once

#include "scan/ScanReporters.h"

#include <algorithm>

namespace tallvex::analysis {

// The progress of one detection: a report never lowers it, so the bar never runs backwards when
// the refinements finish out of order or a phase reports less than the one before.
class ProgressBox {
public:
    explicit ProgressBox(scan::ProgressReporter reporter) : m_reporter(std::move(reporter)) {}

    void report(double fraction) {
        m_value = std::max(m_value, fraction);
        if (m_reporter) {
            m_reporter(m_value);
        }
    }
    double value() const { return m_value; }

private:
    scan::ProgressReporter m_reporter;
    double m_value = 0.0;
};

} // namespace tallvex::analysis
