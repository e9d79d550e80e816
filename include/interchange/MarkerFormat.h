#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tallvex::interchange {

// The files the cuts can be written as.
enum class MarkerFormat {
    mid,     // Standard MIDI File of markers, for digital audio workstations
    edl,     // CMX 3600 EDL of timeline markers, for colour and picture tools
    markers, // an editor's tab-separated marker list
    csv,     // a cut list with a header, for spreadsheets
    html,    // a contact sheet of the frames either side of each cut, for people
};

struct MarkerFormatInfo {
    MarkerFormat format;
    // Its name on the command line and in settings: "mid", "edl", "markers", "csv", "html".
    std::string_view name;
    // The extension its files get, without the dot.
    std::string_view extension;
    // What the save dialog calls it.
    std::string_view description;
};

// Every format, MIDI first: the order the save dialog offers them in.
std::span<const MarkerFormatInfo> markerFormats();
const MarkerFormatInfo& markerFormatInfo(MarkerFormat format);
std::optional<MarkerFormat> markerFormatFromName(std::string_view name);
// The format whose extension the path ends in, in any case (".midi" and ".htm" too); none for a
// path without one of them.
std::optional<MarkerFormat> markerFormatFromPath(const std::filesystem::path& path);

} // namespace tallvex::interchange
