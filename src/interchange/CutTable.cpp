/*
 * Turns an export request into the table that the text and HTML exports read, and wraps their
 * finished bytes together with counts taken from that table. Placement comes first, because the
 * counting mode and the rows are derived from it.
 */
#include "interchange/CutTable.h"

#include "midi/ExportError.h"
#include "timecode/TimecodeModel.h"

namespace tallvex::interchange {

CutTable makeCutTable(const midi::MarkerExportRequest& request) {
    if (request.markers.empty()) {
        throw midi::ExportError(midi::ExportError::Kind::noMarkers);
    }
    CutTable table;
    table.placement = midi::placeMarkers(request);
    const midi::MarkerPlacement& placement = table.placement;
    table.rate = timecode::snapFrameRate(request.nominalFPS);
    table.framesPerSecond = midi::exportFramesPerSecond(placement.rateCode);
    table.sessionStart = timecode::formatTimecode(request.sessionStartDigits, placement.dropFrame);
    table.videoStart = timecode::formatTimecode(request.videoStartDigits, placement.dropFrame);
    for (const midi::PlacedCut& cut : midi::placedCuts(placement)) {
        // cut.marker is an index into request.markers. The row keeps it so that the marker's time
        // can be looked up later in a parallel list.
        const midi::MarkerPosition& marker = request.markers[cut.marker];
        CutRow row;
        row.number = cut.number;
        row.marker = cut.marker;
        row.frameIndex = marker.frameIndex;
        row.sessionFrame = cut.sessionFrame;
        // Session frames over the placement's rate: frame 50 at 25 frames per second gives 2.0.
        row.sessionSeconds = static_cast<double>(cut.sessionFrame) / table.framesPerSecond;
        row.timecode = midi::sessionTimecode(placement, cut.sessionFrame);
        // The timecode is an input to the name, so it must be set first.
        row.name = midi::cutMarkerName(request.markerNames, cut.number, row.timecode);
        row.confidence = marker.confidence;
        table.rows.push_back(std::move(row));
    }
    return table;
}

midi::MarkerFile describedFile(const CutTable& table, std::vector<std::uint8_t> bytes) {
    midi::MarkerFile file;
    file.bytes = std::move(bytes);
    file.markersWritten = table.rows.size();
    file.markersBeforeSessionStart = table.placement.markersBeforeSessionStart;
    file.retimed = table.placement.retimed;
    return file;
}

} // namespace tallvex::interchange
