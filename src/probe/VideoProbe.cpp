/*
 * Opens a media file and reports its frame rate, drop-frame counting and start timecode. The rate
 * is read from one chosen track, kept both as read and snapped, and the snapped one decides
 * whether drop-frame detection runs at all. Failures caught on the way become an error message in
 * the result, while a file without tracks or without a usable rate yields an empty result and no
 * message.
 */
#include "probe/VideoProbe.h"

#include "core/Error.h"
#include "cuts/FrameRate.h"
#include "media/FourCC.h"
#include "media/Track.h"
#include "timecode/TimecodeModel.h"

#include <cmath>
#include <exception>
#include <new>
#include <vector>

namespace tallvex::probe {

namespace {

constexpr media::FourCC kTimecodeCode = media::makeFourCC('t', 'm', 'c', 'd');

bool within(float rate, float target, float tolerance) {
    return std::fabs(rate - target) < tolerance;
}

// The track to read the rate from: the first video track, else the first track of any kind.
media::Track chosenTrack(const media::Asset& asset) {
    std::vector<media::Track> video = asset.tracksWithMediaType(media::MediaType::video);
    return video.empty() ? asset.tracks().front() : video.front();
}

std::optional<std::string> startTimecodeOf(const media::Asset& asset) {
    // Tracks without a readable first timecode are passed over, so the first one that has a sample
    // decides.
    for (const media::Track& track : asset.tracksWithMediaType(media::MediaType::timecode)) {
        if (auto sample = track.firstTimecode()) {
            return timecode::digitsFromFrames(sample->frameNumber, sample->framesPerSecond,
                                              sample->dropFrame);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<float> probedFrameRate(float nominalFrameRate, media::MediaTime minFrameDuration) {
    const std::optional<float> rate = unsnappedFrameRate(nominalFrameRate, minFrameDuration);
    if (!rate) {
        return std::nullopt;
    }
    return timecode::snapFrameRate(*rate);
}

std::optional<float> unsnappedFrameRate(float nominalFrameRate, media::MediaTime minFrameDuration) {
    float rate = nominalFrameRate;
    // The frame duration is only a fallback for a nominal rate that is zero, negative or NaN. A
    // timescale of 24000 and a value of 1001 give about 23.976.
    if (!(rate > 0.0f) && minFrameDuration.isValid() && minFrameDuration.value != 0 &&
        minFrameDuration.timescale != 0) {
        rate = static_cast<float>(minFrameDuration.timescale) /
               static_cast<float>(minFrameDuration.value);
    }
    // A NaN nominal rate is rejected even when the fallback produced a number. Writing the test as
    // !(rate > 0) also catches a NaN, which every ordered comparison answers with false.
    if (!(rate > 0.0f) || std::isnan(nominalFrameRate)) {
        return std::nullopt;
    }
    return rate;
}

VideoProbeResult probeVideo(const std::filesystem::path& file, std::stop_token stop) {
    VideoProbeResult result;
    try {
        media::Asset asset = media::Asset::open(file, stop);
        if (asset.tracks().empty()) {
            return result;
        }
        const media::Track track = chosenTrack(asset);
        const std::optional<float> rate =
            unsnappedFrameRate(track.nominalFrameRate(), track.minFrameDuration());
        if (!rate) {
            return result;
        }
        const float snapped = timecode::snapFrameRate(*rate);
        result.nominalFPS = snapped;
        result.videoFramesPerSecond = *rate;
        // The marker rate is worked out from a video track only; when the chosen track is of
        // another kind, the field keeps its default.
        if (track.mediaType() == media::MediaType::video) {
            result.markerFramesPerSecond = cuts::frameRateOf(track).framesPerSecond();
        }
        if (timecode::isDropFrameCapable(snapped)) {
            result.detectedIsDropFrame = detectTimecodeDropFrame(asset, snapped);
        }
        result.startTimecodeDigits = startTimecodeOf(asset);
    } catch (const Error& error) {
        // Clears fields filled before the failure, so an error never comes with half a result.
        result = {};
        result.errorMessage = error.description();
    } catch (const std::bad_alloc&) {
        result = {};
        result.errorMessage = "The file \"" + file.filename().string() +
                              "\" could not be opened: there is not enough memory to open it.";
    } catch (const std::exception& error) {
        result = {};
        result.errorMessage = error.what();
    }
    return result;
}

bool detectTimecodeDropFrame(const media::Asset& asset, float snappedRate) {
    std::vector<media::Track> timecodes = asset.tracksWithMediaType(media::MediaType::timecode);
    if (!timecodes.empty()) {
        // Only the first timecode track is asked; if it has another subtype or no drop-frame flag,
        // the rate decides.
        const media::Track& first = timecodes.front();
        if (first.mediaSubType() == kTimecodeCode && first.timecodeIsDropFrame()) {
            return *first.timecodeIsDropFrame();
        }
    }
    // Without a timecode description to say otherwise, 29.97 and 59.94 count in drop-frame.
    const float rate = timecode::snapFrameRate(snappedRate);
    return within(rate, 29.97f, 0.02f) || within(rate, 59.94f, 0.05f);
}

} // namespace tallvex::probe
