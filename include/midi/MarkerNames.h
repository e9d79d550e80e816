#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallvex::midi {

// What each cut's marker is called. Blank markers (a single space) are what a marker file has
// always held; a workstation that drops blank markers takes numbered or timecode ones.
enum class MarkerNameStyle {
    blank,    // " "
    number,   // "Cut 1", "Cut 2", ...
    timecode, // the cut's session timecode: "01:00:20:00", "01:00:20;00" in drop-frame
};

// The text of a blank marker: one space, as an empty text is no marker to some readers.
inline constexpr std::string_view kBlankMarkerName = " ";

// "blank", "number", "timecode": the style's name on the command line and in settings.
std::string_view markerNameStyleText(MarkerNameStyle style);
// The style of a name as markerNameStyleText writes it; none for any other text.
std::optional<MarkerNameStyle> markerNameStyleFromText(std::string_view text);

// The name of cut `number` (counted from 1) whose session timecode label is `sessionTimecode`.
std::string cutMarkerName(MarkerNameStyle style, std::size_t number,
                          std::string_view sessionTimecode);

} // namespace tallvex::midi
