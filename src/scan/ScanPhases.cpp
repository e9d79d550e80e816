#include "scan/ScanPhases.h"

namespace tallvex::scan {

namespace {

// The packet pass reads without decoding: a small part of the time the decoding pass takes.
constexpr double kIndexingShare = 0.05;
// Of what follows the opening: the pass decodes the whole track, the refinements a few frames
// around each candidate. Key-frame scans have fewer candidates left to refine.
constexpr double kDecodingPassShare = 0.3;
constexpr double kKeyframePassShare = 0.5;

} // namespace

ProgressPhase ScanPhases::openingPhase(bool indexes) {
    return {0.0, indexes ? kIndexingShare : 0.0};
}

ScanPhases ScanPhases::of(ProgressPhase opening, ScanMode mode, bool analysisRuns) {
    const ProgressPhase rest(opening.end(), 1.0);
    if (!analysisRuns && mode == ScanMode::trustedKeyframes) {
        return {opening, rest, ProgressPhase(1.0, 1.0)};
    }
    const double passShare =
        mode == ScanMode::trustedKeyframes ? kKeyframePassShare : kDecodingPassShare;
    return {opening, rest.part(0.0, passShare), rest.part(passShare, 1.0)};
}

} // namespace tallvex::scan
