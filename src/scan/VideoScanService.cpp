#include "scan/VideoScanService.h"

#include "core/Log.h"
#include "media/WindowReader.h"
#include "scan/FrameRate.h"
#include "scan/SyncSampleCollector.h"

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
        Markers markers = m_frameAnalysis(file, reporters.progressReporter(), stop);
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
    Markers markers = confirmEditsNearSyncs(asset, track, syncs, SyncConfirmationTuning{},
                                            reporters.progressReporter(), stop);
    reporters.finish(1.0);
    return markers;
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
    float rate = track.nominalFrameRate();
    double frameSeconds = rate > 0.0f ? 1.0 / static_cast<double>(rate) : 1.0 / 30.0;
    media::MediaTime frameDuration = media::MediaTime::fromSeconds(frameSeconds, 600);
    FrameRate timelineRate = frameRateFrom(track.minFrameDuration(), rate);
    WindowReader reader = [&asset, &track](const media::TimeRange& range, int maxFrames, int width,
                                           int height) {
        return media::decodeLumaFrames(asset, track, range, maxFrames, width, height);
    };
    return scan::confirmEditsNearSyncs(syncs, reader, frameDuration, timelineRate, tuning, progress,
                                       stop);
}

} // namespace tallvex::scan
