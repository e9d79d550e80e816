#pragma once

#include "core/ProgressPhase.h"
#include "scan/ProgressEventStream.h"
#include "scan/ScanMode.h"

#include <memory>
#include <optional>

namespace tallvex::scan {

// A fraction as the stream carries it: above 1 (or not a number) is 1, below 0 is 0.
double clampFraction(double fraction);

// The three ways a scan writes to its event stream.
class ScanReporters {
public:
    explicit ScanReporters(std::shared_ptr<ProgressEventStream> stream);

    // The only reporter the stages receive.
    ProgressReporter progressReporter() const;
    void reportMode(ScanMode mode) const;
    // Sends the final fraction when given, then finishes the stream.
    void finish(std::optional<double> finalFraction = std::nullopt) const;

private:
    std::shared_ptr<ProgressEventStream> m_stream;
};

} // namespace tallvex::scan
