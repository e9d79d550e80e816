#pragma once

#include "scan/ProgressEventStream.h"

#include <functional>
#include <memory>
#include <optional>

namespace tallvex::scan {

// Reports a fraction of the work done; callable from any thread.
using ProgressReporter = std::function<void(double fraction)>;

// A fraction as the stream carries it: above 1 (or not a number) is 1, below 0 is 0.
double clampFraction(double fraction);

// The three ways a scan writes to its event stream.
class ScanReporters {
public:
    explicit ScanReporters(std::shared_ptr<ProgressEventStream> stream);

    // The only reporter the stages receive.
    ProgressReporter progressReporter() const;
    void reportMode(bool trusted) const;
    // Sends the final fraction when given, then finishes the stream.
    void finish(std::optional<double> finalFraction = std::nullopt) const;

private:
    std::shared_ptr<ProgressEventStream> m_stream;
};

} // namespace tallvex::scan
