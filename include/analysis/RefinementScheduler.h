#pragma once

#include "analysis/FrameScoring.h"
#include "analysis/ProgressBox.h"
#include "cuts/EditMarker.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace tallvex::analysis {

// Refines one candidate ordinal into its markers (none, one, or two for a short insert); throws
// to fail the detection.
using Refinement =
    std::function<std::vector<cuts::EditMarker>(std::int64_t ordinal, std::stop_token stop)>;

// Runs a refinement per candidate, at most `slots` at a time (at least one), starting them in
// ordinal order and a new one only when one finishes. Progress runs from 0 to 1 as they finish. The
// first error stops the others, waits for them and is thrown on (with no final 1). The markers come
// back merged (3 frames) and sorted.
std::vector<cuts::EditMarker> refineCandidates(const std::vector<Candidate>& candidates,
                                               const Refinement& refine, unsigned slots,
                                               ProgressBox& progress, std::stop_token stop);

} // namespace tallvex::analysis
