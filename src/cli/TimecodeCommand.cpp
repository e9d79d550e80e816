#include "CliArguments.h"
#include "Commands.h"

#include "timecode/TimecodeModel.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace tallvex::cli {

namespace {

struct TimecodeOptions {
    std::string digits;
    std::string fps;
    DropFrameFlags dropFrame;
};

int runTimecode(const TimecodeOptions& options) {
    namespace tc = tallvex::timecode;
    float rate = parseFrameRate(options.fps);
    std::optional<bool> choice = options.dropFrame.choice();

    bool dropFrame = tc::effectiveDropFrame(rate, choice, std::nullopt);
    std::string digits = tc::normalizedDigits(options.digits);
    float snapped = tc::snapFrameRate(rate);
    auto frames = tc::framesFromDigits(options.digits, tc::exportFrameBase(snapped),
                                       tc::effectiveDropFrame(snapped, choice, std::nullopt));

    nlohmann::ordered_json out;
    out["digits"] = digits;
    out["label"] = tc::formatTimecode(digits, dropFrame);
    out["valid"] = tc::isValidTimecode(tc::digitsOnly(options.digits), dropFrame, rate);
    out["frames"] = frames ? nlohmann::ordered_json(*frames) : nlohmann::ordered_json(nullptr);
    out["fps"] = shortestDouble(rate);
    out["dropFrame"] = dropFrame;
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return 0;
}

} // namespace

void addTimecodeCommand(CLI::App& app, CommandRunner& run) {
    auto options = std::make_shared<TimecodeOptions>();
    CLI::App* command = app.add_subcommand(
        "timecode", "Show how Tallvex reads a timecode: its label, validity and frame count");
    command->add_option("DIGITS", options->digits, "Timecode digits HHMMSSFF (separators allowed)")
        ->required();
    command->add_option("--fps", options->fps, "Frame rate, e.g. 23.976 24 25 29.97 30 50 59.94 60")
        ->required();
    options->dropFrame.addTo(*command);
    command->callback([options, &run] { run = [options] { return runTimecode(*options); }; });
}

} // namespace tallvex::cli
