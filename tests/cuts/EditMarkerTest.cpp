/*
 * Checks that markers compare, hash and sort by the value of their time rather than by how it is
 * written, so that they work in sorted vectors and hash sets.
 */
#include "cuts/EditMarker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace tallvex::cuts {
namespace {

using media::MediaTime;

TEST(EditMarker, EqualityHashingAndOrdering) {
    EditMarker a{10, MediaTime::make(1, 2), std::nullopt};
    EditMarker b{10, MediaTime::make(2, 4), std::nullopt}; // the same time in another scale
    EXPECT_EQ(a, b);
    // Equal markers must hash alike or a hash set would keep both, so 1/2 and 2/4 have to give one
    // hash.
    EXPECT_EQ(std::hash<EditMarker>{}(a), std::hash<EditMarker>{}(b));
    // A missing last value is not the same as a value of zero.
    EXPECT_NE(a, (EditMarker{10, MediaTime::make(1, 2), 0.0f}));
    // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would
    // break the rule above.
    EXPECT_EQ((EditMarker{1, MediaTime::zero(), 0.0f}), (EditMarker{1, MediaTime::zero(), -0.0f}));
    EXPECT_EQ(std::hash<EditMarker>{}({1, MediaTime::zero(), 0.0f}),
              std::hash<EditMarker>{}({1, MediaTime::zero(), -0.0f}));

    std::vector<EditMarker> markers{{5, MediaTime::make(2, 1), {}},
                                    {9, MediaTime::make(1, 1), {}},
                                    {3, MediaTime::make(1, 1), {}}};
    std::sort(markers.begin(), markers.end());
    EXPECT_EQ(markers[0].frameIndex, 3); // equal times order by frame index
    EXPECT_EQ(markers[1].frameIndex, 9);
    EXPECT_EQ(markers[2].frameIndex, 5);
    std::unordered_set<EditMarker> set(markers.begin(), markers.end());
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace tallvex::cuts
