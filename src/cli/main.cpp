#include "CliArguments.h"
#include "Commands.h"

#include "core/Error.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

int usageError(const std::string& message) {
    std::cerr << "tallvex-cli: " << message << "\nRun 'tallvex-cli --help' for usage.\n";
    return kUsageError;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Tallvex command line: finds the picture cuts of a video and writes them as "
                 "markers of a Standard MIDI File.",
                 "tallvex-cli"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");

    tallvex::cli::CommandRunner run;
    tallvex::cli::addTimecodeCommand(app, run);
    tallvex::cli::addMidiCommand(app, run);
    tallvex::cli::addScanCommand(app, run);
    tallvex::cli::addExportCommand(app, run);
    tallvex::cli::addProbeCommand(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }

    try {
        return run ? run() : kUsageError;
    } catch (const tallvex::cli::UsageError& e) {
        return usageError(e.what());
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return kFailure;
    }
}
