// libFuzzer target for the whole scan of a small file, its stages chained as a scan chains them:
// opening it (our box reader or libavformat), building the video track's sample table, the
// verdict on a file cut short, the key-frame trust decision, and then both scan modes whatever
// that decision says: the frame analysis alone (pass, verdict on what it could not read,
// refinements), and the key frames confirmed from the frames the pass captured around them, from
// windows of their own, and with the analysis's refinements of the rest. tallvex::Error
// (cancellation included) is what a bad file should end in; any other exception escapes and is a
// finding, as are a crash, a hang, a leak, an excessive allocation, markers out of order and
// progress or coverage figures out of range.
//
// The media layer opens files by path only (regular files, through its own I/O), so each input
// is written to a file in a directory of this process's own under TMPDIR.

#include "analysis/FrameAnalysis.h"
#include "analysis/WindowCapture.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/ProgressPhase.h"
#include "cuts/EditMarker.h"
#include "cuts/FrameRate.h"
#include "media/Asset.h"
#include "media/MediaType.h"
#include "media/Track.h"
#include "scan/ScanCoverage.h"
#include "scan/ScanMode.h"
#include "scan/ScanPhases.h"
#include "scan/SyncConfirmation.h"
#include "scan/SyncSample.h"
#include "scan/VideoScanService.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using namespace tallvex;
using Markers = scan::VideoScanService::Markers;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void checkSortedByFrame(const Markers& markers) {
    check(std::is_sorted(markers.begin(), markers.end(),
                         [](const cuts::EditMarker& a, const cuts::EditMarker& b) {
                             return a.frameIndex < b.frameIndex;
                         }));
}

// The whole of one scan's progress; every stage's report must land within it.
ProgressReporter checkedProgress() {
    return [](double fraction) { check(fraction >= 0.0 && fraction <= 1.0); };
}

// The verdict a scan gives on what its pass could not read, made and dropped: a failure would end
// the scan there, and the fuzzer goes on to cover the rest.
void judgeCoverage(const media::Asset& asset, const analysis::FrameAnalysis& frames,
                   const analysis::ScoringResult& pass) {
    const analysis::PassCoverage& coverage = pass.coverage;
    check(coverage.missing >= 0 && coverage.missing <= coverage.examined);
    std::optional<double> firstMissingSeconds;
    if (coverage.firstMissing) {
        if (std::optional<media::MediaTime> time =
                frames.timeline().timeOf(*coverage.firstMissing)) {
            firstMissingSeconds = time->seconds();
        }
    }
    (void)scan::ScanCoverage::judge(asset.path(), coverage, firstMissingSeconds,
                                    scan::ScanCoverage::indexLossOf(frames.track()));
}

// The directory the inputs are written to, made once per process and removed at its exit (a
// crash or a timeout leaves it behind: scripts/fuzz points TMPDIR at a directory it removes).
const std::filesystem::path& scratchDirectory() {
    static const std::filesystem::path directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tallvex-wholescan-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("WholeScanFuzzer: mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return directory;
}

void removeScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory(), ignored);
}

bool startsWith(std::span<const std::uint8_t> data, std::size_t offset, std::string_view bytes) {
    return data.size() >= offset + bytes.size() &&
           std::memcmp(data.data() + offset, bytes.data(), bytes.size()) == 0;
}

// The box reader recognises its files by their content whatever their name; the name's
// extension only weighs in libavformat's probe. Real files carry the extension that fits their
// content, so a recognisable input gets that one. Anything else (a damaged signature, mostly)
// gets one of the common extensions picked by its length, so that a mutant can still reach the
// demuxer its ancestor went to, as a damaged file that kept its extension does in the program.
std::string_view extensionFor(std::span<const std::uint8_t> data) {
    static constexpr std::array<std::string_view, 12> kIsoLeadingTypes = {
        "ftyp", "moov", "mdat", "free", "skip", "wide",
        "pnot", "moof", "styp", "sidx", "uuid", "junk"};
    for (std::string_view type : kIsoLeadingTypes) {
        if (startsWith(data, 4, type)) {
            return ".mov";
        }
    }
    if (startsWith(data, 0, "\x1a\x45\xdf\xa3")) {
        return ".mkv";
    }
    if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "AVI ")) {
        return ".avi";
    }
    if (startsWith(data, 0, "\x47") && startsWith(data, 188, "\x47")) {
        return ".ts";
    }
    if (startsWith(data, 0, std::string_view("\x00\x00\x01\xba", 4))) {
        return ".mpg";
    }
    static constexpr std::array<std::string_view, 5> kFallback = {".mp4", ".mkv", ".avi", ".ts",
                                                                  ".mpg"};
    return kFallback[data.size() % kFallback.size()];
}

std::filesystem::path writeInput(std::span<const std::uint8_t> data) {
    std::filesystem::path file =
        scratchDirectory() / (std::string("input") + std::string(extensionFor(data)));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        std::perror("WholeScanFuzzer: writing the input");
        std::abort();
    }
    return file;
}

// The no-keyframes mode: the frame analysis alone.
void scanWithoutKeyframes(const media::Asset& asset, const media::Track& track,
                          const analysis::FrameAnalysisOptions& options,
                          const ProgressPhase& opening, std::stop_token stop) {
    const ProgressReporter progress = checkedProgress();
    const scan::ScanPhases phases =
        scan::ScanPhases::of(opening, scan::ScanMode::noKeyframes, true);
    analysis::FrameAnalysis frames(asset, track, options);
    analysis::ScoringResult pass = frames.scoreFrames(phases.pass.reporter(progress), stop);
    judgeCoverage(asset, frames, pass);
    checkSortedByFrame(frames.refine(pass.candidates, phases.refinements.reporter(progress), stop,
                                     &pass.measures));
}

// The trusted-keyframes mode as a scan runs it (the key frames judged from the pass's capture,
// then the refinements of what they leave), and the key frames judged from windows read on their
// own as a scan that only confirms them does, for the first few: each window is a decode of its
// own.
void scanWithKeyframes(const media::Asset& asset, const media::Track& track,
                       const analysis::FrameAnalysisOptions& options, const ProgressPhase& opening,
                       std::stop_token stop) {
    using scan::VideoScanService;
    const std::vector<scan::SyncSample> syncs = VideoScanService::collectSyncSamplesFast(track);
    if (syncs.empty()) {
        return; // a scan ends here with no markers
    }
    const ProgressReporter progress = checkedProgress();
    // Windows judged at a tenth of the size a scan uses: the same code, without a hundred times
    // the pixels to compare at each of them.
    scan::SyncConfirmationTuning tuning;
    tuning.width = 32;
    tuning.height = 18;

    constexpr std::size_t kOwnWindows = 4;
    const std::vector<scan::SyncSample> first(
        syncs.begin(),
        syncs.begin() + static_cast<std::ptrdiff_t>(std::min(syncs.size(), kOwnWindows)));
    const scan::ScanPhases confirmOnly =
        scan::ScanPhases::of(opening, scan::ScanMode::trustedKeyframes, false);
    (void)VideoScanService::confirmEditsNearSyncs(asset, track, first, tuning,
                                                  confirmOnly.pass.reporter(progress), stop);

    const scan::ScanPhases phases =
        scan::ScanPhases::of(opening, scan::ScanMode::trustedKeyframes, true);
    analysis::WindowCapture capture;
    capture.maxFrames = scan::confirmationWindowFrames(tuning);
    capture.width = tuning.width;
    capture.height = tuning.height;
    const media::MediaTime frameDuration = VideoScanService::confirmationFrameDuration(track);
    for (const scan::SyncSample& sync : syncs) {
        capture.windows.push_back(scan::confirmationWindow(sync, frameDuration, tuning));
    }
    analysis::FrameAnalysis frames(asset, track, options);
    analysis::ScoringResult pass =
        frames.scoreFrames(phases.pass.reporter(progress), stop, &capture);
    judgeCoverage(asset, frames, pass);
    check(pass.windows.size() == syncs.size());
    Markers confirmed =
        scan::confirmEditsFromWindows(syncs, pass.windows, frameDuration, cuts::frameRateOf(track),
                                      tuning, stop, &frames.timeline());
    frames.dropCandidatesAtCuts(pass.candidates, confirmed);
    Markers decoded =
        frames.refine(pass.candidates, phases.refinements.reporter(progress), stop, &pass.measures);
    checkSortedByFrame(decoded);
    checkSortedByFrame(
        VideoScanService::mergeKeyframeAndDecodedMarkers(std::move(confirmed), std::move(decoded)));
}

void scanBothWays(const std::filesystem::path& file) {
    const std::stop_token stop; // never stopped: only a hang ends a scan early, as a timeout
    media::Asset asset = media::Asset::open(file, stop);
    std::vector<media::Track> videoTracks = asset.tracksWithMediaType(media::MediaType::video);
    if (videoTracks.empty()) {
        return; // a scan's ScanError
    }
    const media::Track& track = videoTracks.front();
    const ProgressPhase opening =
        scan::ScanPhases::openingPhase(track.sampleTableNeedsPacketScan());
    track.loadSampleTable(stop, opening.reporter(checkedProgress()));
    if (std::optional<media::Track::CutShort> cut = track.cutShort()) {
        (void)scan::ScanCoverage::judgeCutShort(file, *cut); // as judgeCoverage
    }
    (void)scan::VideoScanService::keyframesTrustable(asset, track, {}, stop);

    // Two processors and short stretches: the pass splits even a clip of a few frames into
    // stretches that readers decode side by side, as it does with long files on most machines.
    analysis::FrameAnalysisOptions options;
    options.processorCount = 2;
    options.stretchFrames = 4;
    scanWithoutKeyframes(asset, track, options, opening, stop);
    scanWithKeyframes(asset, track, options, opening, stop);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Damaged files make FFmpeg and the scan talk a lot; none of it is a finding.
    av_log_set_level(AV_LOG_QUIET);
    setLogSink([](std::string_view) {});
    // Where the scan leaves the decoder thread count to libavcodec (the pass's one reader, the
    // windows read on their own), it would start a thread per processor, each with a decoder
    // context of its own to clear, for every decoder a scan opens: one decoder thread keeps the
    // runs fast and alike. The counts the scan sets itself stay as they are.
    av_cpu_force_count(1);
    (void)scratchDirectory();
    std::atexit(removeScratchDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = writeInput(std::span<const std::uint8_t>(data, size));
    try {
        scanBothWays(file);
    } catch (const tallvex::Error&) {
        // A bad file's expected end; CancellationError is one too.
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return 0;
}
