#pragma once

#include "media/MediaTime.h"

#include <iosfwd>

namespace tallvex::media {

// A span of media time: [start, start + duration). A range is valid when both times are valid
// and the duration is not negative.
struct TimeRange {
    MediaTime start;
    MediaTime duration;

    static TimeRange make(MediaTime start, MediaTime duration);
    // The range from start up to (not including) end; duration = end - start, exact.
    static TimeRange fromStartEnd(MediaTime start, MediaTime end);

    bool isValid() const;
    bool isEmpty() const; // valid with a zero duration
    MediaTime end() const;
    // start <= t < end; false for an invalid range or time.
    bool containsTime(MediaTime t) const;

    friend bool operator==(const TimeRange& a, const TimeRange& b) = default;
};

std::ostream& operator<<(std::ostream& out, const TimeRange& range);

} // namespace tallvex::media
