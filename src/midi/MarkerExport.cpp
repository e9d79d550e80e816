#include "midi/MarkerExport.h"

#include "core/Log.h"
#include "midi/ExportError.h"
#include "midi/StandardMidiFile.h"
#include "timecode/TimecodeModel.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tallvex::midi {

namespace {

bool within(float rate, float target, float tolerance) {
    return std::fabs(rate - target) < tolerance;
}

} // namespace

std::vector<std::int64_t> markerFrameDeltas(std::span<const std::int64_t> markerFrames) {
    std::vector<std::int64_t> sorted(markerFrames.begin(), markerFrames.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int64_t> deltas;
    std::int64_t previous = 0;
    for (std::int64_t frame : sorted) {
        // A marker before Video Start cannot be placed and must not move the ones after it, so
        // the reference never drops below 0; previous <= frame keeps the difference in range.
        if (frame > previous) {
            deltas.push_back(frame - previous);
        }
        previous = std::max(previous, frame);
    }
    return deltas;
}

std::uint8_t exportRateCode(float nominalFPS, std::optional<bool> userPrefersDropFrame,
                            std::optional<bool> detectedIsDropFrame) {
    float rate = timecode::snapFrameRate(nominalFPS);
    bool dropFrame = timecode::effectiveDropFrame(rate, userPrefersDropFrame, detectedIsDropFrame);
    if (within(rate, 23.976f, 0.01f)) {
        return 13;
    }
    if (within(rate, 24.0f, 0.01f)) {
        return 12;
    }
    if (within(rate, 25.0f, 0.01f)) {
        return 11;
    }
    if (within(rate, 29.97f, 0.01f)) {
        return dropFrame ? 9 : 10;
    }
    if (within(rate, 30.0f, 0.01f)) {
        return 8;
    }
    if (within(rate, 47.952f, 0.02f)) {
        return 6;
    }
    if (within(rate, 48.0f, 0.01f)) {
        return 5;
    }
    if (within(rate, 50.0f, 0.01f)) {
        return 4;
    }
    if (within(rate, 59.94f, 0.05f)) {
        return dropFrame ? 2 : 3;
    }
    if (within(rate, 60.0f, 0.01f)) {
        return 1;
    }
    return 12;
}

std::int64_t videoStartOffset(const MarkerExportRequest& request) {
    float rate = timecode::snapFrameRate(request.nominalFPS);
    bool dropFrame = timecode::effectiveDropFrame(rate, request.userPrefersDropFrame,
                                                  request.detectedIsDropFrame);
    std::int64_t base = timecode::exportFrameBase(rate);
    auto session = timecode::framesFromDigits(request.sessionStartDigits, base, dropFrame);
    if (!session) {
        throw ExportError(ExportError::Kind::invalidTimecode);
    }
    auto video = timecode::framesFromDigits(request.videoStartDigits, base, dropFrame);
    if (!video) {
        throw ExportError(ExportError::Kind::invalidTimecode);
    }
    return *video - *session; // both are at most 100 hours of frames
}

MarkerFile exportMarkerFile(const MarkerExportRequest& request) {
    if (request.markerFrames.empty()) {
        throw ExportError(ExportError::Kind::noMarkers);
    }
    std::int64_t offset = videoStartOffset(request);
    std::uint8_t rateCode = exportRateCode(request.nominalFPS, request.userPrefersDropFrame,
                                           request.detectedIsDropFrame);
    // The deltas count from "VIDEO START". When the picture starts first, that marker cannot go
    // before the session's first tick and stays at 0, so the markers move by the offset to keep
    // their own session times.
    std::int64_t shift = std::min<std::int64_t>(offset, 0);
    MarkerFile file;
    std::vector<std::int64_t> placed;
    placed.reserve(request.markerFrames.size());
    for (std::int64_t frame : request.markerFrames) {
        if (frame < 0) {
            continue; // before Video Start there is no picture to cut: dropped, as ever, uncounted
        }
        std::int64_t sessionFrame = frame + shift;
        if (sessionFrame < 0) {
            ++file.markersBeforeSessionStart;
            continue;
        }
        placed.push_back(sessionFrame);
    }
    std::vector<std::int64_t> deltas = markerFrameDeltas(placed);
    file.bytes =
        buildMarkerFile(deltas, rateCode, " ", "VIDEO START", std::max<std::int64_t>(offset, 0), 0);
    if (std::size_t count = file.markersBeforeSessionStart; count != 0) {
        logLine(LogTopic::midi, "exportMIDIData: left out " + std::to_string(count) +
                                    (count == 1 ? " marker" : " markers") +
                                    " before Session Start.");
    }
    return file;
}

std::string leftOutMarkersMessage(std::size_t count) {
    return count == 1
               ? "1 marker falls before Session Start and was left out."
               : std::to_string(count) + " markers fall before Session Start and were left out.";
}

} // namespace tallvex::midi
