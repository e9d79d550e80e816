#pragma once

#include "analysis/FrameAnalysis.h"
#include "core/BackgroundTask.h"
#include "core/Error.h"
#include "core/ProgressPhase.h"
#include "core/TaskTracker.h"
#include "cuts/EditMarker.h"
#include "media/Asset.h"
#include "media/Track.h"
#include "scan/KeyframeTrust.h"
#include "scan/ProgressEventStream.h"
#include "scan/ScanReporters.h"
#include "scan/ScanWarnings.h"
#include "scan/SyncConfirmation.h"
#include "scan/SyncSample.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tallvex::scan {

struct ScanOptions {
    analysis::FrameAnalysisOptions analysis;
    // Key-frame scans also look for the cuts that got no key frame, with the frame analysis.
    // Without it they only confirm their key frames, each from a window read of its own (for
    // benchmarks and tests).
    bool findCutsWithoutKeyframes = true;
};

// Who wants to hear from a scan; attached before it starts, so that nothing is missed. Both are
// called on the scan's threads and may only post to their owner's queue, never wait.
struct ScanObservers {
    std::function<void()> eventsReady; // an event was buffered, or the stream finished
    std::function<void()> done;        // the task ended (once)
};

// Runs scans of video files. Each scan opens its file once, takes the first video track and
// decides whether the key frames mark the cuts. When they do, each key frame is confirmed from a
// few tiny frames around it and the frame analysis adds the cuts that have no key frame; when
// they do not, the frame analysis alone finds the cuts. Any number of scans may run at once, each
// on a thread of its own; the service keeps those threads so that its owner can wait for them.
class VideoScanService {
public:
    class ScanError : public Error {
    public:
        enum class Kind { noVideoTrack };
        // The description names the file when one is given.
        explicit ScanError(Kind kind = Kind::noVideoTrack, const std::filesystem::path& file = {});
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    using Markers = std::vector<cuts::EditMarker>;
    using ScanTask = BackgroundTask<Markers>;

    // The events of a scan and its task: wait on the task for the markers or the error, cancel
    // it (or drop it) to stop the scan. The stream always finishes when the task ends. The
    // warnings say what could not be read of a damaged file whose markers still came (each is
    // also logged); complete once the task has ended.
    struct Scan {
        std::shared_ptr<ProgressEventStream> events;
        std::shared_ptr<ScanTask> task;
        std::shared_ptr<ScanWarnings> warnings;
    };

    explicit VideoScanService(ScanOptions options = {});
    // Stops every scan still running and waits for it to end.
    virtual ~VideoScanService() = default;

    VideoScanService(const VideoScanService&) = delete;
    VideoScanService& operator=(const VideoScanService&) = delete;

    // Starts a scan and returns at once. Virtual so that a test can script what a scan reports.
    virtual Scan scan(const std::filesystem::path& file, ScanObservers observers = {});
    // Waits until every scan this service started has ended.
    void waitForAll();

    // The stages, for the scan body and for tests.
    static bool keyframesTrustable(const media::Asset& asset, const media::Track& track,
                                   const KeyframeTrustTuning& tuning = {},
                                   std::stop_token stop = {});
    static std::vector<SyncSample> collectSyncSamplesFast(const media::Track& track);
    static Markers confirmEditsNearSyncs(const media::Asset& asset, const media::Track& track,
                                         const std::vector<SyncSample>& syncs,
                                         const SyncConfirmationTuning& tuning,
                                         const ProgressReporter& progress, std::stop_token stop);

    // The key frames confirmed as cuts, with the decoded markers that are not within a frame of
    // one of them; sorted by frame.
    static Markers mergeKeyframeAndDecodedMarkers(Markers confirmed, Markers decoded);

    // The spacing of a key frame's window: one frame at the nominal rate (30 fps without one),
    // in units of 1/600 s.
    static media::MediaTime confirmationFrameDuration(const media::Track& track);

private:
    static Markers runScan(const std::filesystem::path& file, const ScanOptions& options,
                           const ScanReporters& reporters, ScanWarnings& warnings,
                           std::stop_token stop);
    // Fails the scan when the track's file is cut short by much, else notes what is missing.
    // True when it noted that the file is cut short.
    static bool checkCutShort(const std::filesystem::path& file, const media::Track& track,
                              ScanWarnings& warnings);
    // Fails the scan when its pass could read too little of the track, else notes what it
    // could not read, unless the file is known to be cut short (the frames after the cut are
    // what the pass missed).
    static void checkCoverage(const std::filesystem::path& file,
                              const analysis::FrameAnalysis& analysis,
                              const analysis::ScoringResult& pass, bool knownCutShort,
                              ScanWarnings& warnings);

    ScanOptions m_options;
    TaskTracker m_tasks; // last: its end stops and waits for the scans, which use nothing else
};

} // namespace tallvex::scan
