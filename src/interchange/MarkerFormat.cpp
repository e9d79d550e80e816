/*
 * Maps marker formats to their names, file extensions and labels, and back. The table kFormats
 * answers the lookups, and kAlsoKnownAs is consulted only for path extensions that it does not
 * hold. An unknown name or extension gives no value.
 */
#include "interchange/MarkerFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tallvex::interchange {

namespace {

// Name and extension can differ, as in markers and txt, so the two lookups compare different
// fields. The first entry is also what markerFormatInfo falls back to, so the order matters.
constexpr std::array<MarkerFormatInfo, 5> kFormats = {{
    {MarkerFormat::mid, "mid", "mid", "MIDI markers"},
    {MarkerFormat::edl, "edl", "edl", "EDL of timeline markers"},
    {MarkerFormat::markers, "markers", "txt", "Marker list"},
    {MarkerFormat::csv, "csv", "csv", "Cut list (CSV)"},
    {MarkerFormat::html, "html", "html", "Contact sheet (HTML)"},
}};

// Other extensions people give these files.
constexpr std::array<std::pair<std::string_view, MarkerFormat>, 2> kAlsoKnownAs = {{
    {"midi", MarkerFormat::mid},
    {"htm", MarkerFormat::html},
}};

} // namespace

std::span<const MarkerFormatInfo> markerFormats() {
    return kFormats;
}

const MarkerFormatInfo& markerFormatInfo(MarkerFormat format) {
    const auto* found =
        std::find_if(kFormats.begin(), kFormats.end(),
                     [&](const MarkerFormatInfo& info) { return info.format == format; });
    return found != kFormats.end() ? *found : kFormats.front();
}

std::optional<MarkerFormat> markerFormatFromName(std::string_view name) {
    for (const MarkerFormatInfo& info : kFormats) {
        if (info.name == name) {
            return info.format;
        }
    }
    return std::nullopt;
}

// The case of the extension is ignored: cuts.HTM is reduced to htm, is not found in kFormats and
// becomes html through kAlsoKnownAs.
std::optional<MarkerFormat> markerFormatFromPath(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Covers both a missing extension and a lone trailing dot.
    if (extension.size() < 2) {
        return std::nullopt;
    }
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const MarkerFormatInfo& info : kFormats) {
        if (info.extension == extension) {
            return info.format;
        }
    }
    for (const auto& [other, format] : kAlsoKnownAs) {
        if (other == extension) {
            return format;
        }
    }
    return std::nullopt;
}

} // namespace tallvex::interchange
