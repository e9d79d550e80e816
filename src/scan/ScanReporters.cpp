/*
 * Feeds a scan's progress and mode into its event stream, clamping fractions on the way.
 */
#include "scan/ScanReporters.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallvex::scan {

double clampFraction(double fraction) {
    // Tested first, because std::min(NaN, 1.0) returns NaN and the check below would let it
    // through.
    double upper = std::isnan(fraction) ? 1.0 : std::min(fraction, 1.0);
    return upper < 0.0 ? 0.0 : upper;
}

ScanReporters::ScanReporters(std::shared_ptr<ProgressEventStream> stream)
    : m_stream(std::move(stream)) {}

ProgressReporter ScanReporters::progressReporter() const {
    // The reporter holds its own share of the stream, so it may outlive this object.
    return [stream = m_stream](double fraction) {
        stream->send(ProgressEvent::progress(clampFraction(fraction)));
    };
}

void ScanReporters::reportMode(ScanMode mode) const {
    m_stream->send(ProgressEvent::modeChosen(mode));
}

void ScanReporters::finish(std::optional<double> finalFraction) const {
    if (finalFraction) {
        m_stream->send(ProgressEvent::progress(clampFraction(*finalFraction)));
    }
    m_stream->finish();
}

} // namespace tallvex::scan
