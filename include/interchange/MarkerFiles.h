#pragma once

#include "interchange/MarkerFormat.h"
#include "midi/MarkerExport.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tallvex::interchange {

// The marker file of the format for the request and the video the markers came from (none when
// they came from elsewhere): its bytes, the markers it holds besides any "VIDEO START", those
// left out before Session Start, and whether they were placed by their times. Throws ExportError
// noMarkers (tested first) or invalidTimecode, or Error.
midi::MarkerFile exportMarkers(MarkerFormat format, const midi::MarkerExportRequest& request,
                               const std::optional<std::filesystem::path>& video);

// The file name to propose: the video's title, "_Markers" and the format's extension.
std::string proposedFileName(MarkerFormat format,
                             const std::optional<std::filesystem::path>& video);

} // namespace tallvex::interchange
