/*
 * Builds a marker export request from the command line alone, without opening a video, and writes
 * it as a MIDI file. Values are settled in the order they depend on each other: rate, counting,
 * timecodes, then frames. The output is checked last, before anything is written.
 */
#include "CliArguments.h"
#include "Commands.h"
#include "DropFrameFlags.h"
#include "InterruptGuard.h"
#include "MarkerFileOutput.h"
#include "MarkerOptions.h"
#include "OutputTarget.h"
#include "TimecodeArgument.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "midi/MarkerExport.h"
#include "timecode/TimecodeModel.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tallvex::cli {

namespace {

// The values are plain strings, not optionals, because their options are required; only the marker
// names have a default.
struct MidiOptions {
    std::string fps;
    DropFrameFlags dropFrame;
    std::string sessionStart;
    std::string videoStart;
    std::string frames;
    std::string output;
    std::string markerNames = "blank";
};

int runMidi(const MidiOptions& options) {
    midi::MarkerExportRequest request;
    request.nominalFPS = parseFrameRate(options.fps);
    options.dropFrame.requireCountingAt(request.nominalFPS);
    request.userPrefersDropFrame = options.dropFrame.choice();
    // No file is probed, so no detected counting is passed; without a flag effectiveDropFrame
    // decides.
    const bool dropFrame =
        timecode::effectiveDropFrame(request.nominalFPS, request.userPrefersDropFrame, {});
    request.sessionStartDigits = readTimecode("--session-start", options.sessionStart);
    requireTimecodeAt("--session-start", request.sessionStartDigits, request.nominalFPS, dropFrame);
    request.videoStartDigits = readTimecode("--video-start", options.videoStart);
    requireTimecodeAt("--video-start", request.videoStartDigits, request.nominalFPS, dropFrame);
    const std::vector<std::int64_t> frames = parseFrameList(options.frames);
    // Frames count from Video Start, so how many fit depends on the start, the rate and the
    // counting. At 25 fps a start of 23:59:59:00 leaves one second, 25 frames, before midnight.
    requireFramesWithinDay(frames, request.videoStartDigits, request.nominalFPS, dropFrame);
    request.markers = midi::markersAtFrames(frames);
    request.markerNames = parseMarkerNames(options.markerNames);
    const OutputTarget output(options.output);
    try {
        // The path was typed by the user, so its problem becomes a usage error.
        output.check();
    } catch (const Error& e) {
        throw UsageError("-o: " + e.description());
    }
    // Made only now because the steps above are quick. It must exist before the write, whose wait
    // for a reader polls the flag.
    InterruptGuard guard;
    try {
        // No video rate is passed, so no note compares the rates.
        writeMarkerFile(output, midi::exportMarkerFile(request), request);
    } catch (const CancellationError&) {
        std::cerr << "Stopped by Ctrl-C.\n"; // while a FIFO waited for its reader
        return kInterrupted;
    }
    return 0;
}

} // namespace

void addMidiCommand(CLI::App& app, CommandRunner& run) {
    // Shared ownership keeps the strings alive for the parser and for runMidi after this function
    // returns.
    auto options = std::make_shared<MidiOptions>();
    CLI::App* command = app.add_subcommand(
        "midi", "Write the MIDI marker file for markers at the given frames after Video Start");
    command->add_option("--fps", options->fps, "Frame rate: 23.976 24 25 29.97 30 50 59.94 60")
        ->required();
    options->dropFrame.addTo(*command);
    command
        ->add_option("--session-start", options->sessionStart,
                     "Session Start timecode, digits HHMMSSFF or HH:MM:SS:FF")
        ->required();
    command
        ->add_option("--video-start", options->videoStart,
                     "Video Start timecode, digits HHMMSSFF or HH:MM:SS:FF")
        ->required();
    command
        ->add_option("--frames", options->frames,
                     "Comma-separated frame indices of the markers after Video Start, each 1 or "
                     "more and given once, e.g. 25,50,75")
        ->required();
    command
        ->add_option("-o,--output", options->output,
                     "The MIDI file to write; - writes it to standard output")
        ->required();
    addMarkerNamesOption(*command, options->markerNames);
    // Parsing only stores the work in run; the caller starts it.
    command->callback([options, &run] { run = [options] { return runMidi(*options); }; });
}

} // namespace tallvex::cli
