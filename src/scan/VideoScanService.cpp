#include "scan/VideoScanService.h"

#include "core/Log.h"
#include "media/WindowReader.h"
#include "scan/FrameRate.h"
#include "scan/SyncSampleCollector.h"

#include <algorithm>
#include <utility>

namespace tallvex::scan {

namespace {

// Finishes the stream on every way out of a scan, also when it fails or is cancelled.
class StreamFinisher {
public:
    explicit StreamFinisher(const ScanReporters& reporters) : m_reporters(reporters) {}
    ~StreamFinisher() { m_reporters.finish(); }
    StreamFinisher(const StreamFinisher&) = delete;
    StreamFinisher& operator=(const StreamFinisher&) = delete;

private:
    const ScanReporters& m_reporters;
};

} // namespace

VideoScanService::ScanError::ScanError(Kind kind)
    : Error("VideoScanService.ScanError", 0, "The file has no video track."), m_kind(kind) {}

VideoScanService::VideoScanService(FrameAnalysis frameAnalysis)
    : m_frameAnalysis(std::move(frameAnalysis)) {}

VideoScanService::Scan VideoScanService::scan(const std::filesystem::path& file) const {
    auto stream = std::make_shared<ProgressEventStream>();
    auto task = std::make_shared<ScanTask>([service = *this, file, stream](std::stop_token stop) {
        ScanReporters reporters(stream);
        StreamFinisher finisher(reporters);
        return service.runScan(file, reporters, stop);
    });
    return {stream, task};
}

VideoScanService::Markers VideoScanService::runScan(const std::filesystem::path& file,
                                                    const ScanReporters& reporters,
                                                    std::stop_token stop) const {
    media::Asset asset = media::Asset::open(file);
    std::vector<media::Track> videoTracks = asset.tracksWithMediaType(media::MediaType::video);
    if (videoTracks.empty()) {
        throw ScanError(ScanError::Kind::noVideoTrack);
    }
    const media::Track& track = videoTracks.front(); // further video tracks are ignored

    bool trusted = keyframesTrustable(asset, track);
    logLine(std::string("🧭 trusted? ") + (trusted ? "true" : "false"));

    if (!trusted) {
        reporters.reportMode(false);
        if (!m_frameAnalysis) {
            throw Error("VideoScanService", -5, "Frame analysis is not available yet.");
        }
        Markers markers = m_frameAnalysis(file, reporters.progressReporter(), stop, nullptr);
        reporters.finish(1.0);
        return markers;
    }

    reporters.reportMode(true);
    std::vector<SyncSample> syncs = collectSyncSamplesFast(track);
    if (syncs.empty()) {
        reporters.progressReporter()(1.0);
        reporters.reportMode(false);
        return {};
    }
    ProgressReporter progress = reporters.progressReporter();
    if (!m_frameAnalysis) {
        Markers markers =
            confirmEditsNearSyncs(asset, track, syncs, SyncConfirmationTuning{}, progress, stop);
        reporters.finish(1.0);
        return markers;
    }
    // Encoders leave cuts without a key frame (inside their minimum key-frame interval, or where
    // their own scene test missed the change), so the frame analysis looks for those too. Its
    // pass over the file also keeps the frames around each key frame: the key frames are
    // confirmed from those after the pass, with no decoding of their own, and the analysis
    // refines only the candidates that no confirmed key frame explains. The pass runs over the
    // first half of the progress, the refinements over the second.
    SyncConfirmationTuning tuning;
    media::MediaTime frameDuration = confirmationFrameDuration(track);
    WindowCapture capture;
    capture.maxFrames = tuning.framesBefore + tuning.framesAfter + 1;
    capture.width = tuning.width;
    capture.height = tuning.height;
    for (const SyncSample& sync : syncs) {
        capture.windows.push_back(confirmationWindow(sync, frameDuration, tuning));
    }
    FrameRate timelineRate = frameRateFrom(track.minFrameDuration(), track.nominalFrameRate());
    capture.confirmKeyframes = [&] {
        std::size_t next = 0;
        WindowReader captured = [&capture, &next](const media::TimeRange&, int, int, int) {
            return capture.images[next++];
        };
        return scan::confirmEditsNearSyncs(
            syncs, captured, frameDuration, timelineRate, tuning, [](double) {}, stop);
    };
    constexpr double kPassShare = 0.3; // of the analysis's own progress
    Markers decoded = m_frameAnalysis(
        file,
        [&progress](double f) {
            progress(f <= kPassShare ? 0.5 * f / kPassShare
                                     : 0.5 + 0.5 * (f - kPassShare) / (1.0 - kPassShare));
        },
        stop, &capture);

    Markers confirmed;
    if (capture.confirmed) {
        confirmed = std::move(*capture.confirmed);
    } else if (capture.images.size() == capture.windows.size()) {
        confirmed = capture.confirmKeyframes();
    } else {
        // An analysis that kept no frames: read the windows after all.
        confirmed = confirmEditsNearSyncs(
            asset, track, syncs, tuning, [](double) {}, stop);
    }
    reporters.finish(1.0);
    return mergeKeyframeAndDecodedMarkers(std::move(confirmed), std::move(decoded));
}

media::MediaTime VideoScanService::confirmationFrameDuration(const media::Track& track) {
    float rate = track.nominalFrameRate();
    double frameSeconds = rate > 0.0f ? 1.0 / static_cast<double>(rate) : 1.0 / 30.0;
    return media::MediaTime::fromSeconds(frameSeconds, 600);
}

VideoScanService::Markers VideoScanService::mergeKeyframeAndDecodedMarkers(Markers confirmed,
                                                                           Markers decoded) {
    // A confirmed key frame is the cut's own frame; a decoded marker within a few frames of one
    // is the same cut and gives way to it.
    constexpr std::int64_t kGap = 1;
    std::sort(confirmed.begin(), confirmed.end(),
              [](const EditMarker& a, const EditMarker& b) { return a.frameIndex < b.frameIndex; });
    Markers merged = confirmed;
    for (const EditMarker& marker : decoded) {
        auto near = std::lower_bound(
            confirmed.begin(), confirmed.end(), marker.frameIndex - kGap,
            [](const EditMarker& m, std::int64_t frame) { return m.frameIndex < frame; });
        if (near == confirmed.end() || near->frameIndex > marker.frameIndex + kGap) {
            merged.push_back(marker);
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const EditMarker& a, const EditMarker& b) {
        return a.frameIndex < b.frameIndex;
    });
    return merged;
}

bool VideoScanService::keyframesTrustable(const media::Asset& asset, const media::Track& track,
                                          const KeyframeTrustTuning& tuning) {
    KeyframeTrustInputs inputs;
    inputs.canProvideSampleCursors = track.canProvideSampleCursors();
    inputs.makeCursor = [&track] { return track.makeSampleCursorAtFirstSampleInDecodeOrder(); };
    inputs.durationSeconds = asset.duration().seconds();
    inputs.nominalFrameRate = track.nominalFrameRate();
    if (media::FourCC codec = track.mediaSubType(); codec != 0) {
        inputs.codec = codec;
    }
    return scan::keyframesTrustable(inputs, tuning);
}

std::vector<SyncSample> VideoScanService::collectSyncSamplesFast(const media::Track& track) {
    return scan::collectSyncSamplesFast(track.canProvideSampleCursors(), [&track] {
        return track.makeSampleCursorAtFirstSampleInDecodeOrder();
    });
}

VideoScanService::Markers VideoScanService::confirmEditsNearSyncs(
    const media::Asset& asset, const media::Track& track, const std::vector<SyncSample>& syncs,
    const SyncConfirmationTuning& tuning, const ProgressReporter& progress, std::stop_token stop) {
    media::MediaTime frameDuration = confirmationFrameDuration(track);
    FrameRate timelineRate = frameRateFrom(track.minFrameDuration(), track.nominalFrameRate());
    WindowReader reader = [&asset, &track](const media::TimeRange& range, int maxFrames, int width,
                                           int height) {
        return media::decodeLumaFrames(asset, track, range, maxFrames, width, height);
    };
    return scan::confirmEditsNearSyncs(syncs, reader, frameDuration, timelineRate, tuning, progress,
                                       stop);
}

} // namespace tallvex::scan
