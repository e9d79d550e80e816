/*
 * Refuses a sample table whose times no real video could have, throwing at the first test that
 * fails. The decode times are tested first, for order and then for average spacing. One walk in
 * presentation order then gathers the earliest and latest shown times and the count of shared
 * ones, and the remaining tests hold these against the limits. A table without samples passes.
 */
#include "media/TimelineBounds.h"

#include "core/NumberFormat.h"
#include "media/MediaError.h"
#include "media/MediaLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tallvex::media {

namespace {

constexpr std::string_view kAction = "could not be read";

[[noreturn]] void throwTiming(const std::filesystem::path& file, const std::string& reason) {
    throw makeMediaError(MediaErrorCode::damaged, file, kAction,
                         reason + "; its timing is damaged");
}

} // namespace

void checkTimelineBounds(const SampleTable& table, std::optional<MediaTime> statedLength,
                         const std::filesystem::path& file) {
    if (table.empty()) {
        return;
    }
    const std::vector<Sample>& samples = table.samples();
    // Equal neighbours pass; only a step back is refused. After this loop the last decode time
    // minus the first is the whole span and cannot be negative.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].decodeTime < samples[i - 1].decodeTime) {
            throwTiming(file, "its frames' decode times run backwards (at frame " +
                                  std::to_string(i) + ", " +
                                  lengthText(table.decodeTime(i).seconds()) + ")");
        }
    }
    // Five samples have four gaps, so a span of 8 s means 2 s each. A single sample has no gap and
    // would divide by zero.
    if (samples.size() > 1) {
        const double span = (table.decodeTime(samples.size() - 1) - table.decodeTime(0)).seconds();
        const double mean = span / static_cast<double>(samples.size() - 1);
        if (mean > kMaxMeanFrameSeconds) {
            throwTiming(file, "its frames are " + lengthText(mean) +
                                  " apart on average, far more than any video's");
        }
    }
    std::int64_t presented = 0;
    std::int64_t shared = 0;
    double latest = -INFINITY;
    double earliest = INFINITY;
    // Presentation order puts equal times side by side, so comparing with the last presented frame
    // finds each repeat. Three frames at one time count as two shared.
    std::optional<std::int64_t> previous;
    for (std::uint32_t index : table.presentationOrder()) {
        const Sample& sample = table.sample(index);
        if (!sample.presented) {
            continue;
        }
        ++presented;
        if (previous && *previous == sample.presentationTime) {
            ++shared;
        }
        previous = sample.presentationTime;
        const double seconds = table.presentationTime(index).seconds();
        latest = std::max(latest, seconds);
        earliest = std::min(earliest, seconds);
    }
    if (presented == 0) {
        throw makeMediaError(MediaErrorCode::damaged, file, kAction,
                             "its edit list shows none of its " + std::to_string(table.size()) +
                                 " frames");
    }
    // Times before zero count by their distance, while the message keeps the sign: with frames
    // from -90 s to 10 s, farthest is 90 and shown is -90.
    const double farthest = std::max(std::fabs(latest), std::fabs(earliest));
    const double shown = std::fabs(latest) >= std::fabs(earliest) ? latest : earliest;
    if (statedLength && statedLength->isNumeric() && statedLength->seconds() > 0.0) {
        const double stated = statedLength->seconds();
        const double allowed = stated * (1.0 + kStatedLengthSlackShare) + kStatedLengthSlackSeconds;
        if (farthest > allowed) {
            throwTiming(file, "its frames are timed up to " + lengthText(shown) +
                                  ", far beyond the " + lengthText(stated) +
                                  " it states as its length");
        }
    }
    if (farthest > kMaxTimelineSeconds) {
        throwTiming(file, "its frames are timed up to " + lengthText(shown) +
                              ", beyond the 24 hours a video may last");
    }
    if (presented > 1 &&
        static_cast<double>(shared) > kMostSharedTimeShare * static_cast<double>(presented)) {
        throwTiming(file, std::to_string(shared) + " of its " + std::to_string(presented) +
                              " frames are shown at the same time as another (they last no time)");
    }
}

} // namespace tallvex::media
