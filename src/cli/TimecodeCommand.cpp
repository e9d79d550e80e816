/*
 * Checks one timecode against a frame rate and counting and prints its digits, label and frame
 * count as a JSON object. The steps depend on each other: the rate settles which counting applies,
 * and both are needed to judge the digits. A refusal leaves by exception before the printing
 * starts, so standard output holds either a complete object or nothing.
 */
#include "CliArguments.h"
#include "Commands.h"
#include "DropFrameFlags.h"
#include "TimecodeArgument.h"

#include "timecode/TimecodeModel.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace tallvex::cli {

namespace {

struct TimecodeOptions {
    std::string text;
    std::string fps;
    DropFrameFlags dropFrame;
};

int runTimecode(const TimecodeOptions& options) {
    namespace tc = tallvex::timecode;
    const float rate = parseFrameRate(options.fps);
    options.dropFrame.requireCountingAt(rate);
    // The empty last argument stands where the probe command passes the counting detected in a
    // file; there is no file here.
    const bool dropFrame = tc::effectiveDropFrame(rate, options.dropFrame.choice(), std::nullopt);
    // A timecode the other commands would refuse is refused here in the same words, so that this
    // command answers for them.
    const std::string digits = readTimecode("TIMECODE", options.text);
    // Must precede the frame count and the label, which are worked out for digits known to be
    // valid.
    requireTimecodeAt("TIMECODE", digits, rate, dropFrame);
    const auto frames = tc::framesFromDigits(digits, tc::exportFrameBase(rate), dropFrame);

    nlohmann::ordered_json out;
    out["digits"] = digits;
    out["label"] = tc::formatTimecode(digits, dropFrame);
    // Constant because an invalid timecode has already thrown above; "valid": false is never
    // printed.
    out["valid"] = true;
    // The conversion returns an optional, so an absent count is written as null.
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
        "timecode", "Show how Tallvex reads a timecode: its label and frame count, or why it is "
                    "not valid at the rate");
    command
        ->add_option("TIMECODE", options->text,
                     "Up to eight digits HHMMSSFF, or a label HH:MM:SS:FF (':' or ';')")
        ->required();
    command->add_option("--fps", options->fps, "Frame rate: 23.976 24 25 29.97 30 50 59.94 60")
        ->required();
    options->dropFrame.addTo(*command);
    command->footer("A timecode that is not valid at the rate is a usage error (exit status 2) "
                    "that says why, as in every other command.");
    // The options are shared with the stored closure, as the parser fills them in after this
    // function has returned.
    command->callback([options, &run] { run = [options] { return runTimecode(*options); }; });
}

} // namespace tallvex::cli
