#include "analysis/PassSegments.h"

#include <algorithm>
#include <optional>

namespace tallvex::analysis {

std::vector<PassSegment> planPassSegments(const media::SampleTable& table,
                                          const media::PresentationTimeline& timeline,
                                          std::int64_t minimumFrames, std::int64_t wanted) {
    const auto total = static_cast<std::int64_t>(timeline.size());
    if (total == 0) {
        return {};
    }
    minimumFrames = std::max<std::int64_t>(minimumFrames, 1);
    wanted = std::max<std::int64_t>(wanted, 1);

    // The work before each ordinal, and the ordinals of the key frames.
    std::vector<std::int64_t> bytes(static_cast<std::size_t>(total), 0);
    std::vector<std::int64_t> keys;
    std::int64_t known = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const media::Sample& sample = table.sample(i);
        if (!sample.presented) {
            continue;
        }
        media::MediaTime time = media::MediaTime::make(sample.presentationTime, table.timescale());
        std::optional<std::int64_t> ordinal = timeline.ordinalAt(time);
        if (!ordinal) {
            continue;
        }
        std::int64_t size = std::max<std::int64_t>(sample.size, 0);
        bytes[static_cast<std::size_t>(*ordinal)] += size;
        known += size;
        if (sample.fullSync && *ordinal > 0) {
            keys.push_back(*ordinal);
        }
    }
    std::sort(keys.begin(), keys.end());
    // Decoding a frame costs about as much for its pictures as for half an average frame's bytes
    // (measured on H.264 and HEVC at 720p): stretches of heavy shots are worth more than their
    // frame count, and light ones are not worth nothing.
    const std::int64_t perFrame = std::max<std::int64_t>(known / total / 2, 1);
    std::vector<std::int64_t> before(static_cast<std::size_t>(total) + 1, 0);
    for (std::int64_t o = 0; o < total; ++o) {
        auto u = static_cast<std::size_t>(o);
        before[u + 1] = before[u] + bytes[u] + perFrame;
    }
    const std::int64_t target = before.back() / wanted;

    std::vector<std::int64_t> starts{0};
    for (std::int64_t key : keys) {
        auto k = static_cast<std::size_t>(key);
        auto last = static_cast<std::size_t>(starts.back());
        // Enough behind the last start, and leaving enough for the stretch after it.
        if (key - starts.back() >= minimumFrames && total - key >= minimumFrames &&
            before[k] - before[last] >= target) {
            starts.push_back(key);
        }
    }
    std::vector<PassSegment> segments;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        PassSegment segment;
        segment.first = starts[i];
        segment.end = i + 1 < starts.size() ? starts[i + 1] : total;
        media::MediaTime start = *timeline.timeOf(segment.first);
        segment.range = i + 1 < starts.size()
                            ? media::TimeRange::fromStartEnd(start, *timeline.timeOf(segment.end))
                            : media::TimeRange::make(start, media::MediaTime::positiveInfinity());
        segment.work = before[static_cast<std::size_t>(segment.end)] -
                       before[static_cast<std::size_t>(segment.first)];
        segments.push_back(segment);
    }
    return segments;
}

} // namespace tallvex::analysis
