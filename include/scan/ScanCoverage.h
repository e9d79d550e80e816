#pragma once

#include "analysis/FrameAnalysis.h"
#include "core/Error.h"
#include "media/Track.h"

#include <cstdint>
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

// Frames missing from the track's index itself, inside it (a container whose demuxer read past
// damage): they could not be read either, beside those the pass could not decode.
struct IndexLoss {
    std::int64_t lostFrames = 0;
    std::int64_t indexedFrames = 0;
    std::optional<double> firstLostSeconds;
};

class ScanCoverage {
public:
    // More than this share of the examined frames missing fails the scan.
    static constexpr double kMostMissingShare = 0.10;

    // `firstMissingSeconds`: where the first missing frame is shown, when known. The share
    // missing is that of the examined frames the pass could not decode, over the indexed frames,
    // and the frames the index lost on top.
    static CoverageVerdict judge(const std::filesystem::path& file,
                                 const analysis::PassCoverage& coverage,
                                 std::optional<double> firstMissingSeconds,
                                 const IndexLoss& loss = {});
    // What the track's index lacks inside it (media::Track::lostFrames), for judge().
    static IndexLoss indexLossOf(const media::Track& track);
    // A track whose file is cut short: a failure when more than that share of its stated length
    // is gone; a warning when less is, or when the container does not state the length.
    static CoverageVerdict judgeCutShort(const std::filesystem::path& file,
                                         const media::Track::CutShort& cut);
};

} // namespace tallvex::scan
