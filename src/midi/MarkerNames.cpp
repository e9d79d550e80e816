/*
 * Translates marker name styles to text and back through one shared table, so the two directions
 * cannot disagree, and builds a cut marker's name from its style.
 */
#include "midi/MarkerNames.h"

#include <array>
#include <utility>

namespace tallvex::midi {

namespace {

constexpr std::array<std::pair<MarkerNameStyle, std::string_view>, 3> kNames = {{
    {MarkerNameStyle::blank, "blank"},
    {MarkerNameStyle::number, "number"},
    {MarkerNameStyle::timecode, "timecode"},
}};

} // namespace

std::string_view markerNameStyleText(MarkerNameStyle style) {
    for (const auto& [known, text] : kNames) {
        if (known == style) {
            return text;
        }
    }
    return {};
}

// The match is exact and case-sensitive: "number" gives a style, "Number" gives nullopt.
std::optional<MarkerNameStyle> markerNameStyleFromText(std::string_view text) {
    for (const auto& [style, known] : kNames) {
        if (known == text) {
            return style;
        }
    }
    return std::nullopt;
}

std::string cutMarkerName(MarkerNameStyle style, std::size_t number,
                          std::string_view sessionTimecode) {
    switch (style) {
    case MarkerNameStyle::number:
        return "Cut " + std::to_string(number);
    case MarkerNameStyle::timecode:
        return std::string(sessionTimecode);
    case MarkerNameStyle::blank:
        break;
    }
    // Reached for blank and for a value that matches no enumerator.
    return std::string(kBlankMarkerName);
}

} // namespace tallvex::midi
