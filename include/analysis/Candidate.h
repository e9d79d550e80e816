#pragma once

#include <compare>
#include <cstdint>

namespace tallvex::analysis {

// An examined frame whose score stands out: a cut lies within the stride before it, which a
// refinement finds. Ordered by ordinal, then score.
struct Candidate {
    std::int64_t ordinal = 0;
    float score = 0.0f;

    friend bool operator==(const Candidate&, const Candidate&) = default;
    friend auto operator<=>(const Candidate&, const Candidate&) = default;
};

} // namespace tallvex::analysis
