#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The export computations shared by the window's Export MIDI command and the command line, so
// that both write the same file for the same markers and timecodes.
namespace tallvex::midi {

// What an export needs: the frame index of every marker (frames after Video Start), the frame
// rate and counting choices as the user left them, and the two start timecodes as digits.
struct MarkerExportRequest {
    std::vector<std::int64_t> markerFrames;
    float nominalFPS = 29.97f;
    std::optional<bool> userPrefersDropFrame;
    std::optional<bool> detectedIsDropFrame;
    std::string sessionStartDigits = "00000000";
    std::string videoStartDigits = "01000000";
};

// Differences of the sorted frame indices; differences below 1 (a marker at frame 0, repeated
// indices) add nothing, so the deltas up to a marker sum to its frame index.
std::vector<std::int64_t> markerFrameDeltas(std::span<const std::int64_t> markerFrames);

// The rate code of the snapped rate and its effective counting mode.
std::uint8_t exportRateCode(float nominalFPS, std::optional<bool> userPrefersDropFrame,
                            std::optional<bool> detectedIsDropFrame);

// Frames from Session Start to Video Start at the snapped rate (negative when the picture starts
// first). Throws ExportError invalidTimecode when either timecode does not convert.
std::int64_t videoStartOffset(const MarkerExportRequest& request);

// The written marker file, and how many of the request's markers fell before Session Start and
// so are not in it (the caller tells the user; the file alone cannot show it).
struct MarkerFile {
    std::vector<std::uint8_t> bytes;
    std::size_t markersBeforeSessionStart = 0;
};

// The complete marker file for the request. "VIDEO START" sits at Video Start, or at tick 0 when
// the picture starts before Session Start; every marker sits at its own session time, and markers
// before Session Start are left out, counted, and logged. Throws ExportError noMarkers (tested
// first) or invalidTimecode, or passes on the writer's Error.
MarkerFile exportMarkerFile(const MarkerExportRequest& request);

// What to tell the user when `count` (1 or more) markers were left out, as one sentence:
// "2 markers fall before Session Start and were left out."
std::string leftOutMarkersMessage(std::size_t count);

} // namespace tallvex::midi
