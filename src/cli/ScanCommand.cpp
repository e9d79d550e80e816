/*
 * Scans the given videos one after another and prints each one's cuts before the next scan starts,
 * as text lines or one JSON object per file. A file that fails sets the exit status to 1 and the
 * loop goes on, whereas an interrupt or unwritable output ends the whole batch. Results go to
 * standard output, while errors and the remark about a file without cuts go to stderr, so that a
 * script can read the former undisturbed.
 */
#include "Commands.h"
#include "InterruptGuard.h"
#include "ScanRunner.h"
#include "StandardOutput.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace tallvex::cli {

namespace {

struct ScanOptions {
    std::vector<std::string> files;
    bool json = false;
    bool log = false;
};

// Frame 1 at 1001/24000 is the line "1 0.041708 1001/24000": the fraction is exact where the
// decimals are rounded. The casts match %lld on platforms where a 64-bit integer is not a long
// long.
void printLines(const ScanOutcome& outcome) {
    for (const auto& m : outcome.markers) {
        std::printf("%lld %.6f %lld/%d\n", static_cast<long long>(m.frameIndex), m.time.seconds(),
                    static_cast<long long>(m.time.value), m.time.timescale);
    }
}

void printJsonLine(const nlohmann::ordered_json& out) {
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void printJson(const std::string& file, const ScanOutcome& outcome) {
    // Made an array explicitly, because a default JSON value is null and a file without cuts would
    // then print null instead of [].
    nlohmann::ordered_json markers = nlohmann::ordered_json::array();
    for (const auto& m : outcome.markers) {
        nlohmann::ordered_json marker;
        marker["frameIndex"] = m.frameIndex;
        marker["seconds"] = m.time.seconds();
        // A braced list of pairs that each begin with a string becomes a JSON object, here with
        // the keys value and timescale.
        marker["time"] = {{"value", m.time.value}, {"timescale", m.time.timescale}};
        // Three decimals: the float's other digits are noise to a reader.
        marker["confidence"] =
            m.confidence
                ? nlohmann::ordered_json(std::round(double{*m.confidence} * 1000.0) / 1000.0)
                : nlohmann::ordered_json(nullptr);
        markers.push_back(marker);
    }
    nlohmann::ordered_json out;
    out["file"] = file;
    // Null when the scan ended without reporting a mode.
    out["mode"] = outcome.mode ? nlohmann::ordered_json(modeName(*outcome.mode))
                               : nlohmann::ordered_json(nullptr);
    out["warnings"] = outcome.warnings;
    out["markers"] = markers;
    printJsonLine(out);
}

int runScanCommand(const ScanOptions& options) {
    // Set before the first scan so that its lines are caught too.
    if (options.log) {
        setLogSink(stderrLogSink());
    }
    // Held over the whole loop, since runScan depends on its caller's guard to turn Ctrl-C into a
    // cancelled scan.
    InterruptGuard guard;
    const bool batch = options.files.size() > 1;
    int status = 0;
    bool printedBlock = false;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& file = options.files[i];
        // The second of five files gets "2/5 " before its progress bar; a single file gets no
        // label.
        const std::string label =
            batch ? std::to_string(i + 1) + "/" + std::to_string(options.files.size()) + " "
                  : std::string();
        ScanOutcome outcome;
        // Only the scan is inside the try. The error requireWritten throws further down must leave
        // the loop, not count as one more failed file.
        try {
            outcome = runScan(file, label);
        } catch (const std::exception& e) {
            // In a batch the name tells which file failed; the others still get their scan. A
            // script reading JSON finds every file it gave, the failed ones with their error.
            std::cerr << (batch ? file + ": " : std::string()) << e.what() << '\n';
            if (options.json) {
                nlohmann::ordered_json out;
                out["file"] = file;
                out["error"] = e.what();
                printJsonLine(out);
                // The continue below skips requireWritten, so the object is flushed here to reach
                // a reader now. A failed write leaves its mark on the stream, where the next
                // requireWritten, in this loop or in main, finds it.
                std::cout.flush();
            }
            // Later files that succeed do not reset this.
            status = 1;
            continue;
        }
        // Tested before any printing, so an interrupted file shows no markers, even if some had
        // arrived. What earlier files printed stays, and the remaining files are not started.
        if (outcome.interrupted) {
            std::cerr << "Stopped by Ctrl-C.\n";
            return kInterrupted;
        }
        if (options.json) {
            printJson(file, outcome);
        } else if (batch) {
            // As ls lists several folders: a heading per file, a blank line between them.
            std::printf("%s%s:\n", printedBlock ? "\n" : "", file.c_str());
            printLines(outcome);
            // Set once a block is out, so that a batch whose first file fails does not begin with
            // a blank line.
            printedBlock = true;
        } else {
            printLines(outcome);
        }
        // A script reading the output sees each file as soon as it is done; output that cannot
        // be written ends the batch.
        StandardOutput::requireWritten();
        // Finding no cuts is not a failure: the status stays as it was.
        if (outcome.markers.empty()) {
            std::cerr << "No cuts found in " << file << ".\n";
        }
    }
    return status;
}

} // namespace

void addScanCommand(CLI::App& app, CommandRunner& run) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* command =
        app.add_subcommand("scan", "Find the picture cuts of one or more videos and list them");
    command->add_option("VIDEO", options->files, "The video files")->required();
    command->add_flag("--json", options->json,
                      "Print one JSON object per file instead of one line per cut");
    command->add_flag("--log", options->log, "Write the scan's diagnostic lines to stderr");
    command->footer(
        "Without --json, each cut is a line: frame index, time in seconds, time as "
        "value/timescale; with several files, each file's lines follow a line with its name. "
        "With --json, one object per file and line; a file that fails has an object with its "
        "\"error\". A file that fails is reported on stderr and the others are scanned (exit "
        "status 1). Ctrl-C stops the scan (exit status 130).");
    command->callback([options, &run] { run = [options] { return runScanCommand(*options); }; });
}

} // namespace tallvex::cli
