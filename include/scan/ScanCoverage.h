#pragma once

#include "analysis/FrameAnalysis.h"
#include "core/Error.h"
#include "media/Track.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tallvex::scan {

// What a scan makes of the frames its pass could not read: nothing when it read them all; a
// warning beside the markers when a little is missing; a failure when so much is missing that
// the markers would pass for those of a whole file.
struct CoverageVerdict {
    std::optional<Error> failure;
    std::optional<std::string> warning;
};

class ScanCoverage {
public:
    // More than this share of the examined frames missing fails the scan.
    static constexpr double kMostMissingShare = 0.10;

    // `firstMissingSeconds`: where the first missing frame is shown, when known.
    static CoverageVerdict judge(const std::filesystem::path& file,
                                 const analysis::PassCoverage& coverage,
                                 std::optional<double> firstMissingSeconds);
    // A track whose file is cut short: a failure when more than that share of its stated length
    // is gone; a warning when less is, or when the container does not state the length.
    static CoverageVerdict judgeCutShort(const std::filesystem::path& file,
                                         const media::Track::CutShort& cut);
};

} // namespace tallvex::scan
