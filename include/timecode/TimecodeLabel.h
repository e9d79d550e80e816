#pragma once

#include <cstdint>

namespace tallvex::timecode {

// The four numbers of a timecode label such as 01:00:00;02.
struct TimecodeLabelFields {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0;

    friend bool operator==(const TimecodeLabelFields&, const TimecodeLabelFields&) = default;
};

// Why a label was refused. Never shown to the user; callers only tell success from failure.
enum class TimecodeLabelError {
    badFormat,       // not four integer fields
    fieldOutOfRange, // minutes or seconds above 59 (or negative)
    frameOutOfRange, // frames at or above the 30- or 60-frame limit (or negative)
    droppedFrame,    // a label that drop-frame counting skips
};

} // namespace tallvex::timecode
