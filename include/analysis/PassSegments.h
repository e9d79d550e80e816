#pragma once

#include "media/PresentationTimeline.h"
#include "media/SampleTable.h"
#include "media/TimeRange.h"

#include <cstdint>
#include <vector>

namespace tallvex::analysis {

// A stretch of the scoring pass that a reader of its own decodes: the frames of ordinals
// [first, end), read as the time range `range` (the last stretch's range has no end), and the
// work its decoding takes, in bytes of coded pictures.
struct PassSegment {
    std::int64_t first = 0;
    std::int64_t end = 0;
    media::TimeRange range;
    std::int64_t work = 0;
};

// Splits the presentation timeline at presented full sync samples into about `wanted` stretches
// of even work, none shorter than `minimumFrames` frames, so that every stretch after the first
// starts on a key frame and decodes without the frames before it. The work of a frame is its
// coded size (pictures with more to decode take longer), plus half the mean size for
// what every picture costs. One stretch for a track with no key frame after its start, none for
// an empty timeline.
std::vector<PassSegment> planPassSegments(const media::SampleTable& table,
                                          const media::PresentationTimeline& timeline,
                                          std::int64_t minimumFrames, std::int64_t wanted);

} // namespace tallvex::analysis
