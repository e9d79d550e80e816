/*
 * Half-open ranges of media time, held as a start and a duration; isEmpty, end and containsTime
 * all lean on isValid, so an invalid range is not empty, has an invalid end and contains nothing.
 */
#include "media/TimeRange.h"

#include <ostream>

namespace tallvex::media {

TimeRange TimeRange::make(MediaTime start, MediaTime duration) {
    return {start, duration};
}

TimeRange TimeRange::fromStartEnd(MediaTime start, MediaTime end) {
    return {start, end - start};
}

bool TimeRange::isValid() const {
    // A negative duration is invalid, so fromStartEnd(5 s, 3 s) gives a range that holds no time.
    return start.isValid() && duration.isValid() && duration.epoch == 0 &&
           compare(duration, MediaTime::zero()) >= 0;
}

bool TimeRange::isEmpty() const {
    return isValid() && duration == MediaTime::zero();
}

MediaTime TimeRange::end() const {
    return isValid() ? start + duration : MediaTime::invalid();
}

bool TimeRange::containsTime(MediaTime t) const {
    if (!isValid() || !t.isValid()) {
        return false;
    }
    return compare(start, t) <= 0 && compare(t, end()) < 0;
}

std::ostream& operator<<(std::ostream& out, const TimeRange& range) {
    return out << "[" << range.start << " + " << range.duration << "]";
}

} // namespace tallvex::media
