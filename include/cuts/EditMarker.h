#pragma once

#include "media/MediaTime.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace tallvex::cuts {

// One detected cut: the first frame of the new shot.
struct EditMarker {
    // The marked frame's number at the video's frame rate: its place on the timeline, counted in
    // frames from the track's time zero.
    std::int64_t frameIndex = 0;
    // Presentation time of the marked frame.
    media::MediaTime time;
    // How clearly the pictures either side of the marked frame differ compared with the changes
    // between the frames around it, from 0 ("look at this one") to 1 (sure); absent where the
    // producer cannot tell.
    std::optional<float> confidence;

    friend bool operator==(const EditMarker& a, const EditMarker& b);
    // By time, then by frame index.
    friend std::weak_ordering operator<=>(const EditMarker& a, const EditMarker& b);
};

} // namespace tallvex::cuts

template <>
struct std::hash<tallvex::cuts::EditMarker> {
    std::size_t operator()(const tallvex::cuts::EditMarker& marker) const noexcept;
};
