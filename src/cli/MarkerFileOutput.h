#pragma once

#include "OutputTarget.h"

#include "midi/MarkerExport.h"

#include <optional>

namespace tallvex::cli {

// Writes the marker file made for the request to the output, as midi and export both do, and
// says on stderr how many markers fell before Session Start, how the markers were counted when
// the video's own rate (`videoFramesPerSecond`, for a scanned video) is not the export's, and how
// many were written at which rate and timecodes. When no marker lies after Session Start nothing
// is written and an Error says so, as for a video without cuts.
void writeMarkerFile(const OutputTarget& output, const midi::MarkerFile& file,
                     const midi::MarkerExportRequest& request,
                     std::optional<double> videoFramesPerSecond = std::nullopt);

} // namespace tallvex::cli
