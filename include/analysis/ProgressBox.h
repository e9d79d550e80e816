#pragma once

#include "core/ProgressPhase.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tallvex::analysis {

// The progress of one stage: a report never lowers it, so the bar never runs backwards when the
// workers of a stage finish out of order. Safe to report from several threads.
class ProgressBox {
public:
    explicit ProgressBox(ProgressReporter reporter) : m_reporter(std::move(reporter)) {}

    void report(double fraction) {
        std::lock_guard lock(m_mutex);
        m_value = std::max(m_value, fraction);
        if (m_reporter) {
            m_reporter(m_value);
        }
    }
    double value() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    ProgressReporter m_reporter;
    double m_value = 0.0;
};

} // namespace tallvex::analysis
