#pragma once

#include "core/ProgressPhase.h"
#include "interchange/MarkerFormat.h"
#include "media/MediaTime.h"
#include "midi/MarkerExport.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tallvex::interchange {

// The video the markers came from: its file, which names the lists and gives the contact sheet
// its frames, and the presentation time of each of the request's markers, in the request's
// order, where the sheet finds them.
struct MarkerVideo {
    std::filesystem::path path;
    std::vector<media::MediaTime> markerTimes;
};

// The marker file of the format for the request: its bytes, the markers it holds besides any
// "VIDEO START", those left out before Session Start, and whether they were placed by their
// times. The contact sheet needs the video (and reads its frames, reporting its progress and
// stopping with CancellationError once `stop` is requested); the other formats only take its
// name. Throws ExportError noMarkers (tested first) or invalidTimecode, or Error.
midi::MarkerFile exportMarkers(MarkerFormat format, const midi::MarkerExportRequest& request,
                               const std::optional<MarkerVideo>& video, std::stop_token stop = {},
                               const ProgressReporter& progress = {});

// The file name to propose: the video's title, "_Markers" and the format's extension.
std::string proposedFileName(MarkerFormat format,
                             const std::optional<std::filesystem::path>& video);

} // namespace tallvex::interchange
