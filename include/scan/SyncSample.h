#pragma once

#include "media/MediaTime.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace tallvex::scan {

// One full sync (key) sample of the video track.
struct SyncSample {
    // Position in the track's decode order, 0 for the first sample.
    std::int64_t index = 0;
    // Presentation time.
    media::MediaTime time;
    // Left absent by the collector.
    std::optional<media::MediaTime> duration;

    friend bool operator==(const SyncSample& a, const SyncSample& b);
    // By time in seconds when both are finite and differ, otherwise by index.
    friend std::weak_ordering operator<=>(const SyncSample& a, const SyncSample& b);
};

} // namespace tallvex::scan

template <>
struct std::hash<tallvex::scan::SyncSample> {
    std::size_t operator()(const tallvex::scan::SyncSample& sample) const noexcept;
};
