/*
 * Turns cut markers into the bytes of a MIDI marker file laid out on a session timeline.
 * exportMarkerFile drives the work: placeMarkers converts the start timecodes to frames, retimes
 * the markers when their rate differs from the export rate, then sorts and merges them. placedCuts
 * numbers those after the video's start, and markerFrameDeltas turns their positions into gaps for
 * the file builder. Frames are counted from the video's start, from the session's start or from
 * timecode zero depending on the step, and mixing these origins shifts every marker.
 */
#include "midi/MarkerExport.h"

#include "core/CheckedMath.h"
#include "core/Error.h"
#include "core/Log.h"
#include "midi/ExportError.h"
#include "midi/MidiRateCode.h"
#include "midi/StandardMidiFile.h"
#include "timecode/TimecodeModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

namespace tallvex::midi {

namespace {

bool within(float rate, float target, float tolerance) {
    return std::fabs(rate - target) < tolerance;
}

// Rates closer than this are one rate: the rate codes tell 29.97 from 30 and 23.976 from 24.
constexpr double kSameRateTolerance = 0.01;

// Beyond this a frame count, or a time in frames, is no place on any timeline (far beyond the
// 100 hours two timecode digits hold), and arithmetic on it could overflow.
constexpr double kMaxFrames = 1e15;

std::string secondsText(double seconds) {
    std::ostringstream out;
    out << seconds;
    return out.str();
}

[[noreturn]] void throwTooFarOut(double seconds) {
    throw Error("Export", -1,
                "A cut at " + secondsText(seconds) +
                    " s lies too far from the start of the video to be placed on a timeline.");
}

// The export frame nearest the marker's time, or its frame scaled from the rate it counts at
// when its time is not known.
std::int64_t retimedFrame(const MarkerPosition& marker, double markerRate, double exportRate) {
    // Frame 100 counted at 25 fps is 4 s, which is frame 96 at 24 fps. A marker that carries its
    // own time uses that instead, because a frame index says little about time when the frame rate
    // varies.
    const double seconds =
        marker.seconds ? *marker.seconds : static_cast<double>(marker.frameIndex) / markerRate;
    const double frames = std::round(seconds * exportRate);
    // Tested before the cast, because converting a double outside the integer's range is
    // undefined. A marker rate of 0 with no known time gives an infinity or not-a-number and ends
    // here too.
    if (!std::isfinite(frames) || std::fabs(frames) > kMaxFrames) {
        throwTooFarOut(seconds);
    }
    return static_cast<std::int64_t>(frames);
}

// Frames that were not retimed have not passed the kMaxFrames limit, so the sum itself has to be
// checked for overflow.
std::int64_t checkedSessionFrame(std::int64_t videoStartFrame, std::int64_t frame) {
    const std::optional<std::int64_t> sessionFrame = checkedAdd(videoStartFrame, frame);
    if (!sessionFrame) {
        throw Error("Export", -1,
                    "A cut lies too far from the start of the video to be placed on a timeline.");
    }
    return *sessionFrame;
}

} // namespace

// Gives the gap from each distinct positive frame to the one before it, the first counted from 0.
// Frames 30, 10, 10 and -5 give 10 and 20: the repeat and the negative frame add nothing, so the
// result can be shorter than the input.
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

// These markers are known by frame alone. With no time of their own they are retimed from their
// frame index, and with no confidence they count as sure.
std::vector<MarkerPosition> markersAtFrames(std::span<const std::int64_t> frames) {
    std::vector<MarkerPosition> markers;
    markers.reserve(frames.size());
    for (std::int64_t frame : frames) {
        markers.push_back({frame, std::nullopt, std::nullopt});
    }
    return markers;
}

double exportFramesPerSecond(std::uint8_t rateCode) {
    const std::optional<TicksPerFrame> ticks = ticksPerFrame(rateCode);
    if (!ticks) {
        throw Error("Export", -1,
                    "There is no frame rate for rate code " + std::to_string(rateCode) + ".");
    }
    // Divides the ticks in a quarter note by the ticks in a frame, which is a fraction. The result
    // is frames per second as long as a quarter note lasts one second.
    return static_cast<double>(kTicksPerQuarter) * static_cast<double>(ticks->denominator) /
           static_cast<double>(ticks->numerator);
}

bool needsRetiming(double markerFramesPerSecond, double exportFramesPerSecond) {
    // Negated so that a rate that is not a number counts as different. 29.97 and 30000/1001 are
    // one rate here, while 29.97 and 30 are 0.03 apart and need retiming.
    return !(std::fabs(markerFramesPerSecond - exportFramesPerSecond) < kSameRateTolerance);
}

// Gives the frame of the video's start counted from the session's start, negative when the video
// starts first. At a base of 25, a session from 01:00:00:00 and a video from 01:00:10:00 give 250.
// Both timecodes must be converted with the same base and drop-frame flag, or the difference means
// nothing.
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

// In the result, sessionFrames and markerIndexes run in parallel, with the frames strictly
// ascending. Each index points into request.markers, so a caller can get back from a placed frame
// to the marker it came from.
MarkerPlacement placeMarkers(const MarkerExportRequest& request) {
    MarkerPlacement placement;
    placement.videoStartFrame = videoStartOffset(request);
    placement.rateCode = exportRateCode(request.nominalFPS, request.userPrefersDropFrame,
                                        request.detectedIsDropFrame);
    const float rate = timecode::snapFrameRate(request.nominalFPS);
    placement.dropFrame = timecode::effectiveDropFrame(rate, request.userPrefersDropFrame,
                                                       request.detectedIsDropFrame);
    placement.frameBase = timecode::exportFrameBase(rate);
    // videoStartOffset converted it already.
    placement.sessionStartFrame =
        timecode::framesFromDigits(request.sessionStartDigits, placement.frameBase,
                                   placement.dropFrame)
            .value_or(0);
    const double exportRate = exportFramesPerSecond(placement.rateCode);
    // Without a stated marker rate the frame indexes are taken as export frames already.
    placement.retimed =
        request.markerFramesPerSecond && needsRetiming(*request.markerFramesPerSecond, exportRate);
    std::vector<std::pair<std::int64_t, std::size_t>> placed; // session frame, marker
    for (std::size_t i = 0; i < request.markers.size(); ++i) {
        const MarkerPosition& marker = request.markers[i];
        const std::int64_t frame =
            placement.retimed ? retimedFrame(marker, *request.markerFramesPerSecond, exportRate)
                              : marker.frameIndex;
        // Tests the rounded frame, so a retimed marker a fraction of a frame early is kept: -0.01
        // s at 25 fps is -0.25 frames and rounds to 0.
        if (frame < 0) {
            continue; // before Video Start there is no picture to cut: dropped, as ever, uncounted
        }
        const std::int64_t sessionFrame = checkedSessionFrame(placement.videoStartFrame, frame);
        // With a video start of -250, a marker at frame 100 falls at -150 and is counted as left
        // out, while one at frame 300 lands at 50 and stays.
        if (sessionFrame < 0) {
            ++placement.markersBeforeSessionStart;
            continue;
        }
        placed.emplace_back(sessionFrame, i);
    }
    // A marker without a confidence counts as sure: it has nothing to look at.
    const auto sureness = [&](std::size_t i) { return request.markers[i].confidence.value_or(1); };
    // At one session frame the least sure marker comes first, and the loop below keeps only the
    // first. Of two markers at frame 120, one with confidence 0.4 and one with none, the 0.4
    // marker is kept. The stable sort lets equally sure markers stay in request order.
    std::stable_sort(placed.begin(), placed.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : sureness(a.second) < sureness(b.second);
    });
    for (const auto& [sessionFrame, marker] : placed) {
        if (placement.sessionFrames.empty() || placement.sessionFrames.back() != sessionFrame) {
            placement.sessionFrames.push_back(sessionFrame);
            placement.markerIndexes.push_back(marker);
        }
    }
    return placement;
}

// Numbers run from 1 over the kept cuts only. With the video starting at 250 and frames at 250,
// 300 and 420, the cut at 300 is number 1 and the one at 420 is number 2.
std::vector<PlacedCut> placedCuts(const MarkerPlacement& placement) {
    const std::int64_t videoStartMarker = std::max<std::int64_t>(placement.videoStartFrame, 0);
    std::vector<PlacedCut> cuts;
    for (std::size_t i = 0; i < placement.sessionFrames.size(); ++i) {
        // A cut on the video's start would have a gap of 0, for which markerFrameDeltas writes no
        // entry. Letting it through would leave one name more than there are gaps and shift the
        // names of the cuts after it.
        if (placement.sessionFrames[i] > videoStartMarker) {
            cuts.push_back(
                {cuts.size() + 1, placement.sessionFrames[i], placement.markerIndexes[i]});
        }
    }
    return cuts;
}

std::string sessionTimecode(const MarkerPlacement& placement, std::int64_t sessionFrame) {
    // Session frames count from the session's start, so its own timecode is added before the
    // digits are made. An overflowing sum and a frame the digits cannot hold end in the same
    // error.
    const std::optional<std::int64_t> frames =
        checkedAdd(placement.sessionStartFrame, sessionFrame);
    const std::optional<std::string> digits =
        frames ? timecode::digitsFromFrames(*frames, placement.frameBase, placement.dropFrame)
               : std::nullopt;
    if (!digits) {
        throw Error("Export", -1,
                    "A cut lies beyond the 100 hours that timecode counts on the session "
                    "timeline.");
    }
    return timecode::formatTimecode(*digits, placement.dropFrame);
}

// Only a request without markers is refused. When every marker is left out on the way, a file is
// still built, with markersWritten at 0.
MarkerFile exportMarkerFile(const MarkerExportRequest& request) {
    if (request.markers.empty()) {
        throw ExportError(ExportError::Kind::noMarkers);
    }
    const MarkerPlacement placement = placeMarkers(request);
    // The deltas count from "VIDEO START". When the picture starts first, that marker cannot go
    // before the session's first tick and stays at 0, and the markers keep their own session
    // times.
    const std::int64_t videoStartMarker = std::max<std::int64_t>(placement.videoStartFrame, 0);
    const std::vector<PlacedCut> cuts = placedCuts(placement);
    std::vector<std::int64_t> afterVideoStart;
    std::vector<std::string> names;
    afterVideoStart.reserve(cuts.size());
    names.reserve(cuts.size());
    for (const PlacedCut& cut : cuts) {
        afterVideoStart.push_back(cut.sessionFrame - videoStartMarker);
        // The timecode is worked out only for the style that shows it, so a cut beyond 100 hours
        // does not stop an export that uses another style.
        names.push_back(cutMarkerName(request.markerNames, cut.number,
                                      request.markerNames == MarkerNameStyle::timecode
                                          ? sessionTimecode(placement, cut.sessionFrame)
                                          : std::string()));
    }
    // The cuts ascend without repeats and lie after the video's start, so each gives one gap and
    // gaps and names stay in step. With the video at 250, cuts at 300 and 420 become 50 and 170,
    // and the gaps 50 and 120.
    const std::vector<std::int64_t> deltas = markerFrameDeltas(afterVideoStart);
    MarkerFile file;
    file.bytes =
        buildMarkerFile(deltas, placement.rateCode, "VIDEO START", names, videoStartMarker, 0);
    file.markersWritten = deltas.size();
    file.markersBeforeSessionStart = placement.markersBeforeSessionStart;
    file.retimed = placement.retimed;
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

std::string rateText(double framesPerSecond) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.3f", framesPerSecond);
    std::string text(buffer.data());
    // Zeros are removed only as far as the point, so "30.000" becomes "30" and not "3"; "29.970"
    // becomes "29.97".
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

bool isTimecodeRate(double framesPerSecond) {
    static constexpr std::array<double, 8> kTimecodeRates = {
        24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 50.0, 60000.0 / 1001, 60.0};
    return std::any_of(kTimecodeRates.begin(), kTimecodeRates.end(),
                       [&](double rate) { return !needsRetiming(framesPerSecond, rate); });
}

// Explains why markers do not follow the video's own frame count, or gives nothing when their rate
// already matches the export rate. A varying rate is named first, then an unusual one, then a
// plain difference. A video averaging 27.3 fps with markers counted at 30 varies; with video and
// markers both at 15 and an export at 25, the rate is not a timecode rate; with both at 30, the
// note just states the video's rate.
std::optional<std::string> rateNote(double videoFramesPerSecond, double markerFramesPerSecond,
                                    float exportRate) {
    const float snapped = timecode::snapFrameRate(exportRate);
    const double exact = exportFramesPerSecond(exportRateCode(snapped, false, false));
    // The same comparison sets placement.retimed, so the note agrees with what the export does.
    if (!needsRetiming(markerFramesPerSecond, exact)) {
        return std::nullopt;
    }
    const std::string counted =
        "markers sit at the cuts' own times, counted in " + rateText(snapped) + " fps.";
    if (needsRetiming(videoFramesPerSecond, markerFramesPerSecond)) {
        return "The video's frame rate varies (" + rateText(videoFramesPerSecond) +
               " fps on average): " + counted;
    }
    if (!isTimecodeRate(videoFramesPerSecond)) {
        return rateText(videoFramesPerSecond) + " fps is not a timecode rate: " + counted;
    }
    return "The video runs at " + rateText(videoFramesPerSecond) + " fps: " + counted;
}

} // namespace tallvex::midi
