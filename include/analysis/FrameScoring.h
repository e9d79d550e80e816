#pragma once

#include "analysis/Candidate.h"
#include "analysis/ScoreSeries.h"
#include "cuts/EditMarker.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// The pieces of the frame-difference scoring that work on numbers only: the stride, the score of
// two reduced images, the choice of candidates and the merge of nearby markers.
namespace tallvex::analysis {

// Fewer scores than this cannot tell a cut from the rest: no candidates.
constexpr std::size_t kMinimumScores = 8;

// Examine one frame in this many, by nominal frame rate.
std::int64_t frameStride(float nominalFrameRate);
// The same for a track of `frames` frames, closer together where the track is too short to give
// kMinimumScores scores at the rate's stride (a second of 30 frames is examined every third
// frame, not every fourth), and at least every frame.
std::int64_t frameStride(float nominalFrameRate, std::int64_t frames);

// How much two images differ: the mean absolute difference in each tile of an 8 x 6 grid, with
// the 10% most and least changed tiles dropped, so a change confined to a corner (a logo, a
// lower third) scores low and a change of the whole picture scores high.
float tileDifferenceScore(std::span<const std::uint8_t> previous,
                          std::span<const std::uint8_t> current, int width, int height);

// The median of the values (the mean of the middle two for an even count); 0 for none.
float medianOf(std::vector<float> values);

// Frames whose score stands out: a robust z-score of at least 3 against the file's scores; when
// none does, the highest-scoring frames, 18 per minute of video (at least 18). Then the strongest
// of any candidates within 2 x suppressionWindow ordinals of each other. With a localContrast above
// 0, an outlier must also reach that many times the lower of the two scores either side of it,
// unless it is one of at most four in a row between two that do, each scoring 8 or more (a run of
// short shots, each examined frame across a cut). Without the fallback, none when nothing stands
// out.
std::vector<Candidate> selectCandidates(const ScoreSeries& series, double durationSeconds,
                                        std::int64_t suppressionWindow = 10,
                                        float localContrast = 0.0f, bool fallback = true);

// Keeps the strongest of any entries within `window` ordinals of a kept one; sorted by ordinal.
std::vector<Candidate> suppressNeighbours(const std::map<std::int64_t, float>& selected,
                                          std::int64_t window);

// Sorted by frame index; a run of markers each within `gap` frames of the one kept before it
// collapses into one: the most confident (the earlier of equals), or its last member where a
// marker has no confidence.
std::vector<cuts::EditMarker> mergeNearbyMarkers(std::vector<cuts::EditMarker> markers,
                                                 std::int64_t gap);

} // namespace tallvex::analysis
