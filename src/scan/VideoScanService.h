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

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tallvex::scan {

// Runs scans of video files. Each scan opens its file, takes the first video track, decides
// whether the key frames mark the cuts and finds the cuts from them (a few tiny decodes around
// each key frame) or by the frame analysis it was given. The service keeps no state, so any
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

    // The detection for files whose key frames do not mark the cuts: decodes the file, reports
    // its progress, ends with CancellationError once `stop` is requested.
    using FrameAnalysis = std::function<Markers(
        const std::filesystem::path& file, const ProgressReporter& progress, std::stop_token stop)>;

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

private:
    Markers runScan(const std::filesystem::path& file, const ScanReporters& reporters,
                    std::stop_token stop) const;

    FrameAnalysis m_frameAnalysis;
};

} // namespace tallvex::scan
