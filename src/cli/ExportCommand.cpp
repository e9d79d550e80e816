#include "CliArguments.h"
#include "Commands.h"
#include "ScanRunner.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "midi/MarkerExport.h"

#include <memory>

namespace tallvex::cli {

namespace {

struct ExportOptions {
    std::string file;
    std::string output;
    std::string fps = "29.97";
    DropFrameFlags dropFrame;
    std::string sessionStart = "00000000";
    std::string videoStart = "01000000";
    bool log = false;
};

int runExport(const ExportOptions& options) {
    if (!options.log) {
        setLogSink([](std::string_view) {});
    }
    // Read every argument before the scan, so that a typing error costs no scan.
    midi::MarkerExportRequest request;
    request.nominalFPS = parseFrameRate(options.fps);
    request.userPrefersDropFrame = options.dropFrame.choice();
    request.sessionStartDigits = options.sessionStart;
    request.videoStartDigits = options.videoStart;

    ScanOutcome outcome = runScan(options.file);
    if (outcome.interrupted) {
        return kInterrupted;
    }
    for (const auto& marker : outcome.markers) {
        request.markerFrames.push_back(marker.frameIndex);
    }
    writeFileAtomically(options.output, midi::exportMarkerFile(request));
    return 0;
}

} // namespace

void addExportCommand(CLI::App& app, CommandRunner& run) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export", "Scan a video and write its cuts as a MIDI marker file, as Export MIDI does");
    command->add_option("VIDEO", options->file, "The video file")->required();
    command->add_option("-o,--output", options->output, "The MIDI file to write")->required();
    command->add_option("--fps", options->fps, "Frame rate (default 29.97)");
    options->dropFrame.addTo(*command);
    command->add_option("--session-start", options->sessionStart,
                        "Session Start timecode digits HHMMSSFF (default 00000000)");
    command->add_option("--video-start", options->videoStart,
                        "Video Start timecode digits HHMMSSFF (default 01000000)");
    command->add_flag("--log", options->log, "Write the scan's diagnostic lines to stderr");
    command->callback([options, &run] { run = [options] { return runExport(*options); }; });
}

} // namespace tallvex::cli
