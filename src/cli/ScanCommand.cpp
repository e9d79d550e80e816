#include "Commands.h"
#include "ScanRunner.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

namespace tallvex::cli {

namespace {

struct ScanOptions {
    std::string file;
    bool json = false;
    bool log = false;
};

void printMarkers(const ScanOptions& options, const ScanOutcome& outcome) {
    if (!options.json) {
        for (const auto& m : outcome.markers) {
            std::printf("%lld %.6f %lld/%d\n", static_cast<long long>(m.frameIndex),
                        m.time.seconds(), static_cast<long long>(m.time.value), m.time.timescale);
        }
        return;
    }
    nlohmann::ordered_json markers = nlohmann::ordered_json::array();
    for (const auto& m : outcome.markers) {
        nlohmann::ordered_json marker;
        marker["frameIndex"] = m.frameIndex;
        marker["seconds"] = m.time.seconds();
        marker["time"] = {{"value", m.time.value}, {"timescale", m.time.timescale}};
        markers.push_back(marker);
    }
    nlohmann::ordered_json out;
    out["file"] = options.file;
    out["mode"] = outcome.mode ? nlohmann::ordered_json(modeName(*outcome.mode))
                               : nlohmann::ordered_json(nullptr);
    out["markers"] = markers;
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

int runScanCommand(const ScanOptions& options) {
    if (!options.log) {
        setLogSink([](std::string_view) {});
    }
    ScanOutcome outcome = runScan(options.file);
    if (outcome.interrupted) {
        return kInterrupted;
    }
    printMarkers(options, outcome);
    return 0;
}

} // namespace

void addScanCommand(CLI::App& app, CommandRunner& run) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* command =
        app.add_subcommand("scan", "Find the picture cuts of a video and list them");
    command->add_option("VIDEO", options->file, "The video file")->required();
    command->add_flag("--json", options->json, "Print one JSON object instead of one line per cut");
    command->add_flag("--log", options->log, "Write the scan's diagnostic lines to stderr");
    command->footer("Without --json, each cut is a line: frame index, time in seconds, time as "
                    "value/timescale. Ctrl-C cancels the scan (exit status 130).");
    command->callback([options, &run] { run = [options] { return runScanCommand(*options); }; });
}

} // namespace tallvex::cli
