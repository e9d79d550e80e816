#pragma once

#include "midi/MarkerNames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The export computations shared by the window's Export MIDI command and the command line, so
// that both write the same file for the same markers and timecodes.
namespace tallvex::midi {

// One marker on its way to the file: the frame the scan numbered it with (frames after Video
// Start at the video's own rate) and, where known, its presentation time.
struct MarkerPosition {
    std::int64_t frameIndex = 0;
    std::optional<double> seconds;
    // How sure the scan is of the cut, from 0 to 1, where it said.
    std::optional<float> confidence;
};

// Markers known only by their frames at the export rate (the command line's `midi --frames`).
std::vector<MarkerPosition> markersAtFrames(std::span<const std::int64_t> frames);

// What an export needs: every marker, the rate its frame index counts at, the frame rate and
// counting choices as the user left them, and the two start timecodes as digits.
struct MarkerExportRequest {
    std::vector<MarkerPosition> markers;
    // The rate the markers' frame indexes count at: the video's own (the fastest of a variable
    // rate). None when they count at the export rate already.
    std::optional<double> markerFramesPerSecond;
    float nominalFPS = 29.97f;
    std::optional<bool> userPrefersDropFrame;
    std::optional<bool> detectedIsDropFrame;
    std::string sessionStartDigits = "00000000";
    std::string videoStartDigits = "01000000";
    // What each cut's marker is called.
    MarkerNameStyle markerNames = MarkerNameStyle::blank;
};

// Differences of the sorted frame indices; differences below 1 (a marker at frame 0, repeated
// indices) add nothing, so the deltas up to a marker sum to its frame index.
std::vector<std::int64_t> markerFrameDeltas(std::span<const std::int64_t> markerFrames);

// The rate code of the snapped rate and its effective counting mode.
std::uint8_t exportRateCode(float nominalFPS, std::optional<bool> userPrefersDropFrame,
                            std::optional<bool> detectedIsDropFrame);

// The exact frame rate that a rate code counts in (30000/1001 for 29.97), in frames per second.
double exportFramesPerSecond(std::uint8_t rateCode);

// Whether markers numbered at `markerFramesPerSecond` must be placed by their times to land right
// at `exportFramesPerSecond`: the two are not the same rate (within a hundredth of a frame per
// second, as the rate codes are told apart).
bool needsRetiming(double markerFramesPerSecond, double exportFramesPerSecond);

// Frames from Session Start to Video Start at the snapped rate (negative when the picture starts
// first). Throws ExportError invalidTimecode when either timecode does not convert.
std::int64_t videoStartOffset(const MarkerExportRequest& request);

// The request's markers on the session timeline, in frames of the export rate.
struct MarkerPlacement {
    std::uint8_t rateCode = 0;
    bool dropFrame = false;
    // Frames from Session Start to Video Start (negative when the picture starts first).
    std::int64_t videoStartFrame = 0;
    // The frame count of Session Start's timecode and the frame base it counts with.
    std::int64_t sessionStartFrame = 0;
    std::int64_t frameBase = 30;
    // Each marker that lands on the session timeline, in frames from Session Start, ascending;
    // one entry per frame, however many markers fell on it.
    std::vector<std::int64_t> sessionFrames;
    // For each entry of sessionFrames, the request's marker it stands for: of several on one
    // frame, the one the scan is least sure of.
    std::vector<std::size_t> markerIndexes;
    // The markers that fell before Session Start.
    std::size_t markersBeforeSessionStart = 0;
    // The markers were placed by their times, as their frames count at another rate than the
    // export's.
    bool retimed = false;
};

// Where each marker of the request lands. A marker whose frame counts at the export rate keeps
// its frame; one numbered at another rate lands on the export frame nearest its time. Markers
// before Video Start are no cuts of the picture and are dropped uncounted; those before Session
// Start are counted. Throws ExportError invalidTimecode, or Error for a marker too far out to
// place.
MarkerPlacement placeMarkers(const MarkerExportRequest& request);

// One cut as every marker format writes it.
struct PlacedCut {
    // Counted from 1 in session order.
    std::size_t number = 0;
    // Frames from Session Start at the export rate.
    std::int64_t sessionFrame = 0;
    // The request's marker it stands for.
    std::size_t marker = 0;
};

// The cuts that a marker file holds besides "VIDEO START", in order: every placed marker after
// the frame "VIDEO START" sits on (the video's own first frame, or Session Start when the picture
// starts first, is no cut).
std::vector<PlacedCut> placedCuts(const MarkerPlacement& placement);

// The session timecode label of a frame of the placement's timeline ("01:00:20:00", with ';'
// before the frames in drop-frame counting). Throws Error beyond the 100 hours that timecode
// counts.
std::string sessionTimecode(const MarkerPlacement& placement, std::int64_t sessionFrame);

// The written marker file, how many markers it holds besides "VIDEO START", and how many of the
// request's markers fell before Session Start and so are not in it (the caller tells the user;
// the file alone cannot show it).
struct MarkerFile {
    std::vector<std::uint8_t> bytes;
    std::size_t markersWritten = 0;
    std::size_t markersBeforeSessionStart = 0;
    bool retimed = false;
};

// The complete marker file for the request. "VIDEO START" sits at Video Start, or at tick 0 when
// the picture starts before Session Start; every marker sits at its own session time, named as
// the request asks, and markers before Session Start are left out, counted, and logged. Throws
// ExportError noMarkers (tested first) or invalidTimecode, or passes on the writer's Error.
MarkerFile exportMarkerFile(const MarkerExportRequest& request);

// What to tell the user when `count` (1 or more) markers were left out, as one sentence:
// "2 markers fall before Session Start and were left out."
std::string leftOutMarkersMessage(std::size_t count);

// "23.976", "29.97", "25": a rate as people write it, to at most three decimals.
std::string rateText(double framesPerSecond);

// Whether the rate is one of the eight that timecode counts in (within a hundredth).
bool isTimecodeRate(double framesPerSecond);

// What to tell the user when markers numbered at `markerFramesPerSecond` (the fastest rate of a
// video whose rate is `videoFramesPerSecond`) are counted in another rate at export: none when
// they are the same rate. For example "15 fps is not a timecode rate: markers sit at the cuts'
// own times, counted in 23.976 fps." or "The video runs at 25 fps: markers sit at the cuts' own
// times, counted in 30 fps."
std::optional<std::string> rateNote(double videoFramesPerSecond, double markerFramesPerSecond,
                                    float exportRate);

} // namespace tallvex::midi
