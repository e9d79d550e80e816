#pragma once

#include "analysis/FrameMeasureRecorder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace tallvex::analysis {

// Where the pass decodes only the frames it examines (intra-only tracks), keeps the reduced
// images of the examined frames around each one whose score stands out from its neighbours,
// so that a refinement there decodes only the frames between them. Which frames it keeps costs
// speed only: a refinement decodes whatever is not kept.
class ExaminedImageKeeper {
public:
    // The three scores of an examined frame against the one examined before it.
    struct Scores {
        float plain = 0.0f;
        float layout = 0.0f;
        float colour = 0.0f;
    };

    // Frames are examined every `stride` ordinals; a refinement of a candidate looks at the
    // frames from `before` ordinals before it to `after` ordinals after it. `budget`, shared by
    // the keepers of a pass, counts down the images all of them may still keep.
    ExaminedImageKeeper(std::int64_t stride, std::int64_t before, std::int64_t after,
                        std::atomic<std::ptrdiff_t>& budget);

    // An examined frame, in ordinal order, with its scores when there is a frame examined before
    // it in this reader's stretch.
    void offer(const FrameMeasureRecorder::Held& frame, const std::optional<Scores>& scores);

    // The images kept, in ordinal order, once the stretch has ended.
    std::vector<FrameMeasureRecorder::Held> take();

private:
    struct Scored {
        std::int64_t ordinal;
        Scores scores;
    };
    bool standsOut(const Scored& frame, const Scored* before, const Scored* after) const;
    void keep(const FrameMeasureRecorder::Held& frame);

    std::int64_t m_stride;
    std::int64_t m_before;
    std::int64_t m_after;
    std::atomic<std::ptrdiff_t>* m_budget;
    std::deque<FrameMeasureRecorder::Held> m_recent;
    std::deque<Scored> m_scored;     // the last three, for the middle one's neighbours
    std::deque<Scores> m_history;    // the scores judged before, for what is ordinary
    std::int64_t m_keepThrough = -1; // examined frames up to here are kept as they come
    std::int64_t m_lastKept = -1;
    std::size_t m_offered = 0;
    std::vector<FrameMeasureRecorder::Held> m_kept;
};

} // namespace tallvex::analysis
