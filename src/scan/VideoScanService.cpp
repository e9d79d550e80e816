/*
 * Runs a video scan as a task that reports through an event stream and a list of warnings.
 * runScan() opens the file, loads the sample table and decides whether key frames can be trusted.
 * If not, a decoding pass finds candidates and refines them. If so, the key frames are confirmed
 * by the pictures around them, either from windows read one by one or from those kept by a
 * decoding pass that also looks for cuts without key frames. Damage becomes a warning or an
 * exception on the way, and the stream is finished however the task ends.
 */
#include "scan/VideoScanService.h"

#include "core/Log.h"
#include "cuts/FrameRate.h"
#include "media/MediaError.h"
#include "media/WindowReader.h"
#include "scan/ScanCoverage.h"
#include "scan/ScanPhases.h"
#include "scan/SyncSampleCollector.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

namespace tallvex::scan {

// An empty path gives the message without a file name.
VideoScanService::ScanError::ScanError(Kind kind, const std::filesystem::path& file)
    : Error("VideoScanService.ScanError", 0,
            file.empty() ? "The file has no video track."
                         : "The file \"" + file.filename().string() + "\" has no video track."),
      m_kind(kind) {}

VideoScanService::VideoScanService(ScanOptions options) : m_options(options) {}

VideoScanService::Scan VideoScanService::scan(const std::filesystem::path& file,
                                              ScanObservers observers) {
    auto stream = std::make_shared<ProgressEventStream>();
    // Set before the task starts, so that the callback is in place when the first event is sent.
    if (observers.eventsReady) {
        stream->setReadyCallback(std::move(observers.eventsReady));
    }
    auto warnings = std::make_shared<ScanWarnings>();
    // The body has its own copies of the path and options and shares the stream and warnings, so
    // it needs neither the caller's arguments nor the returned Scan to stay alive.
    auto task = std::make_shared<ScanTask>(
        [file, options = m_options, stream, warnings](std::stop_token stop) {
            ScanReporters reporters(stream);
            try {
                return runScan(file, options, reporters, *warnings, stop);
            } catch (const std::bad_alloc&) {
                // What the file asks for is bounded; a machine short of memory still gets words.
                throw media::makeMediaError(media::MediaErrorCode::unsupported, file,
                                            "could not be scanned",
                                            "there is not enough memory to scan it");
            }
        });
    // The stream ends with the task on every way out: a failure, a cancellation, and a stop that
    // came before the body ever ran. First, so that the caller's observer sees it ended.
    task->whenDone([stream] { stream->finish(); });
    if (observers.done) {
        task->whenDone(std::move(observers.done));
    }
    // Started last, once both completion callbacks are registered.
    task->start(m_tasks);
    return {stream, task, warnings};
}

void VideoScanService::waitForAll() {
    m_tasks.waitForAll();
}

namespace {

// A failure wins: it is thrown, and a warning beside it is neither logged nor kept. An empty
// verdict does nothing.
void applyVerdict(CoverageVerdict verdict, ScanWarnings& warnings) {
    if (verdict.failure) {
        throw *verdict.failure;
    }
    if (verdict.warning) {
        logLine(LogTopic::scan, "⚠️ " + *verdict.warning);
        warnings.add(std::move(*verdict.warning));
    }
}

// A frame rate in a sentence: "25", "29.97", "23.976".
std::string rateWords(float rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate));
    std::string words = text;
    // The text has three decimals, so the point stops this loop: 30.000 becomes "30." and then
    // "30", not "3".
    while (words.back() == '0') {
        words.pop_back();
    }
    if (words.back() == '.') {
        words.pop_back();
    }
    return words;
}

} // namespace

VideoScanService::Markers VideoScanService::runScan(const std::filesystem::path& file,
                                                    const ScanOptions& options,
                                                    const ScanReporters& reporters,
                                                    ScanWarnings& warnings, std::stop_token stop) {
    media::Asset asset = media::Asset::open(file, stop);
    std::vector<media::Track> videoTracks = asset.tracksWithMediaType(media::MediaType::video);
    if (videoTracks.empty()) {
        throw ScanError(ScanError::Kind::noVideoTrack, file);
    }
    // The list is known not to be empty here, so front() is valid.
    const media::Track& track = videoTracks.front(); // further video tracks are ignored
    ProgressReporter progress = reporters.progressReporter();
    // The opening gets 5% of the progress when the packets must be read for the table, and none
    // otherwise.
    const ProgressPhase opening = ScanPhases::openingPhase(track.sampleTableNeedsPacketScan());
    // Must come before the uses of the sample table below, both the check for frames and the loss
    // count in checkCoverage().
    track.loadSampleTable(stop, opening.reporter(progress));
    if (track.sampleTable()->empty()) {
        throw media::makeMediaError(media::MediaErrorCode::damaged, file, "could not be scanned",
                                    "its video track holds no frames");
    }
    // Throws when too much is missing. Otherwise the result is kept, so that checkCoverage() does
    // not warn a second time.
    const bool cutShort = checkCutShort(file, track, warnings);
    if (const auto stated = track.statedFrameRate()) {
        // This verdict has no failure, so a wrong stated rate only warns and the scan goes on.
        applyVerdict({std::nullopt, "The file \"" + file.filename().string() + "\" states " +
                                        rateWords(*stated) +
                                        " frames a second, but its frames are shown at " +
                                        rateWords(track.nominalFrameRate()) +
                                        " a second; they are counted as they are shown."},
                     warnings);
    }

    bool trusted = keyframesTrustable(asset, track, {}, stop);
    logLine(LogTopic::scan, std::string("🧭 trusted? ") + (trusted ? "true" : "false"));

    if (!trusted) {
        reporters.reportMode(ScanMode::noKeyframes);
        // The frame analysis is the only source of cuts here, so it runs whatever
        // findCutsWithoutKeyframes says, and its pass gets 30% of what follows the opening.
        const ScanPhases phases = ScanPhases::of(opening, ScanMode::noKeyframes, true);
        analysis::FrameAnalysis analysis(asset, track, options.analysis);
        analysis::ScoringResult pass = analysis.scoreFrames(phases.pass.reporter(progress), stop);
        // Checked before refining, so a file with most of its frames missing fails without that
        // work.
        checkCoverage(file, analysis, pass, cutShort, warnings);
        Markers markers = analysis.refine(pass.candidates, phases.refinements.reporter(progress),
                                          stop, &pass.measures, &pass.examinedImages);
        reporters.finish(1.0);
        return markers;
    }

    reporters.reportMode(ScanMode::trustedKeyframes);
    std::vector<SyncSample> syncs = collectSyncSamplesFast(track);
    if (syncs.empty()) {
        progress(1.0);
        reporters.reportMode(ScanMode::noKeyframes);
        return {};
    }
    // Without the frame analysis, confirming the key frames takes all the progress after the
    // opening and the refinement phase is empty. With it, the pass and the refinements get half
    // each.
    const ScanPhases phases =
        ScanPhases::of(opening, ScanMode::trustedKeyframes, options.findCutsWithoutKeyframes);
    const SyncConfirmationTuning tuning;
    if (!options.findCutsWithoutKeyframes) {
        Markers markers = confirmEditsNearSyncs(asset, track, syncs, tuning,
                                                phases.pass.reporter(progress), stop);
        reporters.finish(1.0);
        return markers;
    }
    // Encoders leave cuts without a key frame (inside their minimum key-frame interval, or where
    // their own scene test missed the change), so the frame analysis looks for those too. Its
    // pass over the file also keeps the frames around each key frame: the key frames are judged
    // from those, with no decoding of their own, and only the candidates that no confirmed key
    // frame explains are refined.
    analysis::WindowCapture capture;
    // Taken from the same tuning as the confirmation below, which throws when a window holds more
    // images than this. The default tuning allows 4 + 4 + 1 = 9.
    capture.maxFrames = confirmationWindowFrames(tuning);
    capture.width = tuning.width;
    capture.height = tuning.height;
    const media::MediaTime frameDuration = confirmationFrameDuration(track);
    // One window for each sync sample, in the same order: confirmEditsFromWindows() pairs them by
    // position and throws when the counts differ.
    for (const SyncSample& sync : syncs) {
        capture.windows.push_back(confirmationWindow(sync, frameDuration, tuning));
    }
    analysis::FrameAnalysis analysis(asset, track, options.analysis);
    analysis::ScoringResult pass =
        analysis.scoreFrames(phases.pass.reporter(progress), stop, &capture);
    checkCoverage(file, analysis, pass, cutShort, warnings);
    // The timeline lets a marker move from the key frame to the image where the change really
    // lies; without one it would stay at the key frame's time.
    Markers confirmed =
        scan::confirmEditsFromWindows(syncs, pass.windows, frameDuration, cuts::frameRateOf(track),
                                      tuning, stop, &analysis.timeline());
    // Comes before refine(), so that no decoding is spent on changes the confirmed key frames
    // already explain.
    analysis.dropCandidatesAtCuts(pass.candidates, confirmed);
    Markers decoded = analysis.refine(pass.candidates, phases.refinements.reporter(progress), stop,
                                      &pass.measures, &pass.examinedImages);
    reporters.finish(1.0);
    // Dropping candidates came before refinement; this merge compares the final frame numbers once
    // more.
    return mergeKeyframeAndDecodedMarkers(std::move(confirmed), std::move(decoded));
}

// Returns true only when the user has been warned that the file is cut short, since the other
// outcome for such a file is an exception.
bool VideoScanService::checkCutShort(const std::filesystem::path& file, const media::Track& track,
                                     ScanWarnings& warnings) {
    std::optional<media::Track::CutShort> cut = track.cutShort();
    if (cut) {
        applyVerdict(ScanCoverage::judgeCutShort(file, *cut), warnings);
    }
    return cut.has_value();
}

void VideoScanService::checkCoverage(const std::filesystem::path& file,
                                     const analysis::FrameAnalysis& analysis,
                                     const analysis::ScoringResult& pass, bool knownCutShort,
                                     ScanWarnings& warnings) {
    std::optional<double> firstMissing;
    if (pass.coverage.firstMissing) {
        // A missing frame without a time on the timeline leaves firstMissing unset, and the
        // message then names no place for it.
        if (auto time = analysis.timeline().timeOf(*pass.coverage.firstMissing)) {
            firstMissing = time->seconds();
        }
    }
    CoverageVerdict verdict = ScanCoverage::judge(file, pass.coverage, firstMissing,
                                                  ScanCoverage::indexLossOf(analysis.track()));
    // The file has had its warning from checkCutShort(). Only the warning is dropped; a failure is
    // still thrown below.
    if (knownCutShort) {
        verdict.warning.reset();
    }
    applyVerdict(std::move(verdict), warnings);
}

// The spacing used for confirmation windows: 25 frames a second give 0.04 seconds. A rate that is
// not above zero counts as 30, which also avoids a division by zero.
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
    // The binary search below needs this order.
    std::sort(confirmed.begin(), confirmed.end(),
              [](const cuts::EditMarker& a, const cuts::EditMarker& b) {
                  return a.frameIndex < b.frameIndex;
              });
    // Decoded markers are compared with the confirmed ones only, not with this growing list, so
    // two decoded markers close together both stay.
    Markers merged = confirmed;
    for (const cuts::EditMarker& marker : decoded) {
        // Finds the first confirmed marker that is not more than kGap before this one; it is the
        // same cut if it is also not more than kGap after. With a confirmed marker at 100, decoded
        // ones at 99, 100 and 101 give way, while 98 and 102 stay.
        auto near = std::lower_bound(
            confirmed.begin(), confirmed.end(), marker.frameIndex - kGap,
            [](const cuts::EditMarker& m, std::int64_t frame) { return m.frameIndex < frame; });
        if (near == confirmed.end() || near->frameIndex > marker.frameIndex + kGap) {
            merged.push_back(marker);
        }
    }
    // Decoded markers were appended behind the confirmed ones, so the list is put back into frame
    // order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const cuts::EditMarker& a, const cuts::EditMarker& b) {
                         return a.frameIndex < b.frameIndex;
                     });
    return merged;
}

bool VideoScanService::keyframesTrustable(const media::Asset& asset, const media::Track& track,
                                          const KeyframeTrustTuning& tuning, std::stop_token stop) {
    KeyframeTrustInputs inputs;
    inputs.canProvideSampleCursors = track.canProvideSampleCursors();
    // Holds the track by reference, so the inputs must not outlive this call.
    inputs.makeCursor = [&track] { return track.makeSampleCursorAtFirstSampleInDecodeOrder(); };
    inputs.durationSeconds = asset.duration().seconds();
    inputs.nominalFrameRate = track.nominalFrameRate();
    // A zero subtype means no known codec, and the input is then left unset.
    if (media::FourCC codec = track.mediaSubType(); codec != 0) {
        inputs.codec = codec;
    }
    return scan::keyframesTrustable(inputs, tuning, stop);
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
    // Decodes one window at a time as the confirmation asks for it, unlike the path that reuses
    // images kept by the decoding pass.
    WindowReader reader = [&asset, &track](const media::TimeRange& range, int maxFrames, int width,
                                           int height) {
        return media::decodeLumaFrames(asset, track, range, maxFrames, width, height);
    };
    // Held here for the length of the call, because the confirmation receives only a raw pointer.
    const std::shared_ptr<const media::PresentationTimeline> timeline = track.timeline();
    return scan::confirmEditsNearSyncs(syncs, reader, frameDuration, cuts::frameRateOf(track),
                                       tuning, progress, stop, timeline.get());
}

} // namespace tallvex::scan
