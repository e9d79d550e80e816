#pragma once

#include "core/BackgroundTask.h"
#include "core/Error.h"
#include "media/Asset.h"
#include "media/Track.h"
#include "scan/EditMarker.h"
#include "scan/KeyframeTrust.h"
#include "scan/ProgressEventStream.h"
#include "scan/ScanReporters.h"
#include "scan/SyncConfirmation.h"
#include "scan/SyncSample.h"
#include "scan/WindowCapture.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tallvex::scan {

// Runs scans of video files. Each scan opens its file, takes the first video track and decides
// whether the key frames mark the cuts. When they do, each key frame is confirmed by a few tiny
// decodes around it and the frame analysis it was given adds the cuts that have no key frame;
// when they do not, the frame analysis alone finds the cuts. The service keeps no state, so any
// number of scans may run at once, each on a thread of its own.
class VideoScanService {
public:
    class ScanError : public Error {
    public:
        enum class Kind { noVideoTrack };
        explicit ScanError(Kind kind = Kind::noVideoTrack);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    using Markers = std::vector<EditMarker>;
    using ScanTask = BackgroundTask<Markers>;

    // The frame analysis: decodes the file and finds its cuts, reports its progress, ends with
    // CancellationError once `stop` is requested. When `capture` is given, its pass over the file
    // also keeps the frames of the capture's windows (the key-frame windows).
    using FrameAnalysis =
        std::function<Markers(const std::filesystem::path& file, const ProgressReporter& progress,
                              std::stop_token stop, WindowCapture* capture)>;

    // The events of a scan and its task: wait on the task for the markers or the error, cancel
    // it to stop the scan. The stream always finishes when the task ends.
    struct Scan {
        std::shared_ptr<ProgressEventStream> events;
        std::shared_ptr<ScanTask> task;
    };

    explicit VideoScanService(FrameAnalysis frameAnalysis = {});

    // Starts a scan and returns at once.
    Scan scan(const std::filesystem::path& file) const;

    // The stages, for the scan body and for tests.
    static bool keyframesTrustable(const media::Asset& asset, const media::Track& track,
                                   const KeyframeTrustTuning& tuning = {});
    static std::vector<SyncSample> collectSyncSamplesFast(const media::Track& track);
    static Markers confirmEditsNearSyncs(const media::Asset& asset, const media::Track& track,
                                         const std::vector<SyncSample>& syncs,
                                         const SyncConfirmationTuning& tuning,
                                         const ProgressReporter& progress, std::stop_token stop);

    // The key frames confirmed as cuts, with the decoded markers that are not within 3 frames of
    // one of them; sorted by frame.
    static Markers mergeKeyframeAndDecodedMarkers(Markers confirmed, Markers decoded);

    // The spacing of a key frame's window: one frame at the nominal rate (30 fps without one),
    // in units of 1/600 s.
    static media::MediaTime confirmationFrameDuration(const media::Track& track);

private:
    Markers runScan(const std::filesystem::path& file, const ScanReporters& reporters,
                    std::stop_token stop) const;

    FrameAnalysis m_frameAnalysis;
};

} // namespace tallvex::scan
