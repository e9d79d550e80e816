/*
 * Prints a video file's frame rate, counting and start timecode, as labelled lines or as one JSON
 * object. Registration stores a closure in the runner that main calls once parsing is over, and
 * the parser's values reach it through a shared options object. One probe result feeds both forms
 * of output; its fields are optional, and the helpers turn a missing one into "not found" or an
 * empty optional, so a file that lacks a value still gets a full answer.
 */
#include "CliArguments.h"
#include "Commands.h"

#include "core/Error.h"
#include "midi/MarkerExport.h"
#include "probe/VideoProbe.h"
#include "timecode/TimecodeModel.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace tallvex::cli {

namespace {

struct ProbeOptions {
    std::string file;
    bool json = false;
};

// The counting as Select Video leaves it: read from the file at 29.97 and 59.94, the only one
// elsewhere.
std::string countingWords(const probe::VideoProbeResult& result) {
    // Comes first because the call below dereferences the rate.
    if (!result.nominalFPS) {
        return "not found";
    }
    // The empty second argument is the place of a user's own choice of counting, which this
    // command has no flag for, so the file's detected counting is what can decide.
    return timecode::effectiveDropFrame(*result.nominalFPS, std::nullopt,
                                        result.detectedIsDropFrame)
               ? "drop-frame"
               : "non-drop-frame";
}

// The start timecode as a label, counted as the file's timecode counts.
std::optional<std::string> startLabel(const probe::VideoProbeResult& result) {
    if (!result.startTimecodeDigits) {
        return std::nullopt;
    }
    // Digits without a detected counting are labelled as non-drop-frame.
    return timecode::formatTimecode(*result.startTimecodeDigits,
                                    result.detectedIsDropFrame.value_or(false));
}

// What the export would say of a file whose own rate timecode does not count in.
std::optional<std::string> rateNoteOf(const probe::VideoProbeResult& result) {
    // The note compares three rates, each dereferenced below, so one missing rate means no note.
    if (!result.nominalFPS || !result.videoFramesPerSecond || !result.markerFramesPerSecond) {
        return std::nullopt;
    }
    return midi::rateNote(*result.videoFramesPerSecond, *result.markerFramesPerSecond,
                          *result.nominalFPS);
}

int runProbe(const ProbeOptions& options) {
    probe::VideoProbeResult result = probe::probeVideo(options.file);
    // The probe hands a failure back inside its result. Throwing it here, before anything is
    // printed, leaves standard output empty even with --json, and main reports the text on stderr
    // with status 1.
    if (result.errorMessage) {
        throw Error("Probe", -1, *result.errorMessage);
    }
    const std::optional<std::string> start = startLabel(result);
    if (options.json) {
        // The ordered type keeps the keys in the order they are assigned here. A missing value
        // becomes null instead of dropping its key, so a reader finds the same keys for each file.
        nlohmann::ordered_json out;
        out["file"] = options.file;
        out["nominalFPS"] = result.nominalFPS
                                ? nlohmann::ordered_json(shortestDouble(*result.nominalFPS))
                                : nlohmann::ordered_json(nullptr);
        out["detectedIsDropFrame"] = result.detectedIsDropFrame
                                         ? nlohmann::ordered_json(*result.detectedIsDropFrame)
                                         : nlohmann::ordered_json(nullptr);
        out["startTimecode"] =
            start ? nlohmann::ordered_json(*start) : nlohmann::ordered_json(nullptr);
        const auto note = rateNoteOf(result);
        out["rateNote"] = note ? nlohmann::ordered_json(*note) : nlohmann::ordered_json(nullptr);
        // An indent of -1 keeps the object on one line. The replace handler matters for file
        // names, which need not be valid UTF-8: dump would otherwise throw on such bytes.
        std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return 0;
    }
    std::cout << "Frame rate: "
              << (result.nominalFPS ? rateText(*result.nominalFPS) + " fps" : "not found")
              << "\nCounting: " << countingWords(result)
              << "\nStart timecode: " << start.value_or("none (no timecode track)") << '\n';
    if (const auto note = rateNoteOf(result)) {
        std::cout << *note << '\n';
    }
    return 0;
}

} // namespace

void addProbeCommand(CLI::App& app, CommandRunner& run) {
    auto options = std::make_shared<ProbeOptions>();
    CLI::App* command = app.add_subcommand(
        "probe", "Read a video's frame rate, drop-frame counting and start timecode, as Select "
                 "Video does");
    command->add_option("VIDEO", options->file, "The video file")->required();
    command->add_flag("--json", options->json, "Print one JSON object");
    command->footer("The rate is the supported rate nearest the file's (23.976, 24, 25, 29.97, "
                    "30, 50, 59.94, 60); drop-frame counting is read at 29.97 and 59.94 only; "
                    "the start timecode is the first of the file's timecode track.");
    // The inner closure copies the shared_ptr, so the options outlive this function. The runner is
    // captured by reference and must still exist when the parser calls this.
    command->callback([options, &run] { run = [options] { return runProbe(*options); }; });
}

} // namespace tallvex::cli
