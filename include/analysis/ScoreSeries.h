#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tallvex::analysis {

// One kind of score the pass gives its examined frames (each against the examined frame before
// it): by frame ordinal, and the same scores in the order they were produced.
struct ScoreSeries {
    std::map<std::int64_t, float> byOrdinal;
    std::vector<float> inOrder;

    void add(std::int64_t ordinal, float score) {
        byOrdinal[ordinal] = score;
        inOrder.push_back(score);
    }
    std::size_t size() const { return inOrder.size(); }
    bool empty() const { return inOrder.empty(); }

    friend bool operator==(const ScoreSeries&, const ScoreSeries&) = default;
};

} // namespace tallvex::analysis
