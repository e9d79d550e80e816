/*
 * Writes a finished marker file and then reports on stderr what was left out and which settings
 * were used. The write comes before the messages, so a failed write throws without claiming
 * success.
 */
#include "MarkerFileOutput.h"

#include "CliArguments.h"

#include "core/Error.h"
#include "timecode/TimecodeModel.h"

#include <iostream>
#include <string>

namespace tallvex::cli {

void writeMarkerFile(const OutputTarget& output, const midi::MarkerFile& file,
                     const midi::MarkerExportRequest& request,
                     std::optional<double> videoFramesPerSecond) {
    // Worked out from the same request fields as the export, so the timecodes printed match the
    // counting in use.
    const bool dropFrame = timecode::effectiveDropFrame(
        request.nominalFPS, request.userPrefersDropFrame, request.detectedIsDropFrame);
    const std::string sessionStart =
        timecode::formatTimecode(request.sessionStartDigits, dropFrame);
    // Tested before the write, so a file already at the output stays as it was.
    if (file.markersWritten == 0) {
        throw Error("Export", -1,
                    "No marker lies after Session Start " + sessionStart +
                        ", so there are no markers to export.");
    }
    output.write(file.bytes);
    if (file.markersBeforeSessionStart != 0) {
        std::cerr << midi::leftOutMarkersMessage(file.markersBeforeSessionStart) << '\n';
    }
    // Both rates are needed for the comparison; a caller without a scanned video leaves the first
    // out and gets no note.
    if (videoFramesPerSecond && request.markerFramesPerSecond) {
        if (auto note = midi::rateNote(*videoFramesPerSecond, *request.markerFramesPerSecond,
                                       request.nominalFPS)) {
            std::cerr << *note << '\n';
        }
    }
    // What it used, so that a wrong rate or start shows before the file is imported.
    const std::size_t written = file.markersWritten;
    // Printed on stderr, as the output may be standard output.
    std::cerr << "Wrote " << written << (written == 1 ? " marker" : " markers") << " to "
              << output.name() << " at " << rateText(request.nominalFPS) << " fps "
              << (dropFrame ? "drop-frame" : "non-drop-frame") << ", Session Start " << sessionStart
              << ", Video Start " << timecode::formatTimecode(request.videoStartDigits, dropFrame)
              << ".\n";
}

} // namespace tallvex::cli
