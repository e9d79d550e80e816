#pragma once

#include "media/Asset.h"
#include "media/MediaTime.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace tallvex::probe {

// What reading a chosen video tells the controller before any scan, in the order its fields are
// written: an error message (then the rest of the probe is skipped), the frame rate snapped to a
// supported one, the drop-frame flag of the file (always written: none clears it), and the first
// timecode of its timecode track.
struct VideoProbeResult {
    // The description of the error that ended the probe; the drop-frame flag is then cleared and
    // the frame rate kept.
    std::optional<std::string> errorMessage;
    // The snapped rate, when the file gives a usable one; none leaves the rate as it was.
    std::optional<float> nominalFPS;
    // Read only at 29.97 and 59.94; none everywhere else.
    std::optional<bool> detectedIsDropFrame;
    // The digits HHMMSSFF of the first timecode of the file's timecode track; none without one.
    std::optional<std::string> startTimecodeDigits;
    // The file's own rate before snapping (15 for a 15 fps file), with nominalFPS.
    std::optional<double> videoFramesPerSecond;
    // The rate a scan numbers the video track's frames at (the fastest of a variable rate), for
    // a file with a video track.
    std::optional<double> markerFramesPerSecond;
};

// The rate a probe reads from a track, snapped to a supported one: the nominal rate when it is
// above 0, else the reciprocal of the minimum frame duration when that is usable; none when
// neither gives a rate above 0, or when the nominal rate is not a number.
std::optional<float> probedFrameRate(float nominalFrameRate, media::MediaTime minFrameDuration);

// probedFrameRate before snapping.
std::optional<float> unsnappedFrameRate(float nominalFrameRate, media::MediaTime minFrameDuration);

// Opens the file and reads its frame rate, drop-frame flag and start timecode. Never throws: an
// unreadable file ends in errorMessage. Stops at once, as an error, when `stop` is requested.
VideoProbeResult probeVideo(const std::filesystem::path& file, std::stop_token stop = {});

// Whether the asset's timecode counts in drop-frame at `snappedRate` (29.97 or 59.94): the flag
// of its first timecode track's description, or, without one, drop-frame as such rates count by
// default.
bool detectTimecodeDropFrame(const media::Asset& asset, float snappedRate);

} // namespace tallvex::probe
