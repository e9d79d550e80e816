#pragma once

namespace tallvex::ui {

// The rack's two timecode fields.
enum class TimecodeFieldID {
    sessionStart,
    videoStart,
};

} // namespace tallvex::ui
