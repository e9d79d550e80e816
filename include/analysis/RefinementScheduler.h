#pragma once

#include "analysis/FrameScoring.h"
#include "analysis/ProgressBox.h"
#include "cuts/EditMarker.h"

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace tallvex::analysis {

// Refines a group of candidate ordinals (one, or several close together, in ordinal order) into
// their markers (none, one, or two for a short insert, each); throws to fail the detection.
using Refinement = std::function<std::vector<cuts::EditMarker>(
    std::span<const std::int64_t> ordinals, std::stop_token stop)>;

// Runs a refinement per group of candidates, at most `slots` at a time (at least one), starting
// them in ordinal order and a new one only when one finishes. A candidate at most `groupGap`
// ordinals after the one before it joins that one's group (0: every candidate alone), so that
// refinements whose frames overlap run one after another and can share what they read. Progress
// runs from 0 to 1 as the candidates finish. The first error stops the others, waits for them and
// is thrown on (with no final 1). The markers come back merged (3 frames) and sorted.
std::vector<cuts::EditMarker> refineCandidates(const std::vector<Candidate>& candidates,
                                               const Refinement& refine, unsigned slots,
                                               ProgressBox& progress, std::stop_token stop,
                                               std::int64_t groupGap = 0);

} // namespace tallvex::analysis
