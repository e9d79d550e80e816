#include "CliArguments.h"
#include "Commands.h"
#include "ScanRunner.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Log.h"
#include "midi/MarkerExport.h"
#include "probe/VideoProbe.h"
#include "timecode/TimecodeModel.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace tallvex::cli {

namespace {

struct ExportOptions {
    std::string file;
    std::string output;
    std::optional<std::string> fps;
    DropFrameFlags dropFrame;
    std::string sessionStart = "00000000";
    std::optional<std::string> videoStart;
    bool log = false;
};

int runExport(const ExportOptions& options) {
    if (!options.log) {
        setLogSink([](std::string_view) {});
    }
    // The rate, the counting and Video Start come from the file, as after Select Video, unless
    // they are given. Read every argument before the scan, so that a typing error costs no scan.
    probe::VideoProbeResult probed = probe::probeVideo(options.file);
    if (probed.errorMessage) {
        throw Error("Probe", -1, *probed.errorMessage);
    }
    midi::MarkerExportRequest request;
    request.nominalFPS =
        options.fps ? parseFrameRate(*options.fps) : probed.nominalFPS.value_or(request.nominalFPS);
    request.userPrefersDropFrame = options.dropFrame.choice();
    request.detectedIsDropFrame = probed.detectedIsDropFrame;
    request.sessionStartDigits = options.sessionStart;
    request.videoStartDigits =
        options.videoStart.value_or(probed.startTimecodeDigits.value_or(request.videoStartDigits));

    ScanOutcome outcome = runScan(options.file);
    if (outcome.interrupted) {
        return kInterrupted;
    }
    for (const auto& marker : outcome.markers) {
        request.markerFrames.push_back(marker.frameIndex);
    }
    midi::MarkerFile file = midi::exportMarkerFile(request);
    writeFileAtomically(options.output, file.bytes);
    if (file.markersBeforeSessionStart != 0) {
        std::cerr << midi::leftOutMarkersMessage(file.markersBeforeSessionStart) << '\n';
    }
    // What it used, so that a wrong rate or start shows before the file is imported.
    const float rate = timecode::snapFrameRate(request.nominalFPS);
    const bool dropFrame = timecode::effectiveDropFrame(rate, request.userPrefersDropFrame,
                                                        request.detectedIsDropFrame);
    const std::size_t written = request.markerFrames.size() - file.markersBeforeSessionStart;
    std::cerr << "Wrote " << written << (written == 1 ? " marker" : " markers") << " to "
              << options.output << " at " << rateText(rate) << " fps "
              << (dropFrame ? "drop-frame" : "non-drop-frame") << ", Session Start "
              << timecode::formatTimecode(request.sessionStartDigits, dropFrame) << ", Video Start "
              << timecode::formatTimecode(request.videoStartDigits, dropFrame) << ".\n";
    return 0;
}

} // namespace

void addExportCommand(CLI::App& app, CommandRunner& run) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export", "Scan a video and write its cuts as a MIDI marker file, as Export MIDI does");
    command->add_option("VIDEO", options->file, "The video file")->required();
    command->add_option("-o,--output", options->output, "The MIDI file to write")->required();
    command->add_option("--fps", options->fps, "Frame rate (default: the file's, else 29.97)");
    options->dropFrame.addTo(*command);
    command->add_option("--session-start", options->sessionStart,
                        "Session Start timecode digits HHMMSSFF (default 00000000)");
    command->add_option("--video-start", options->videoStart,
                        "Video Start timecode digits HHMMSSFF (default: the start of the file's "
                        "timecode track, else 01000000)");
    command->add_flag("--log", options->log, "Write the scan's diagnostic lines to stderr");
    command->callback([options, &run] { run = [options] { return runExport(*options); }; });
}

} // namespace tallvex::cli
