#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace tallvex::cli {

// Each command registers itself on the application and sets `run` to what it does once the
// arguments are parsed; `run` returns the exit status.
using CommandRunner = std::function<int()>;

void addTimecodeCommand(CLI::App& app, CommandRunner& run);
void addMidiCommand(CLI::App& app, CommandRunner& run);
void addScanCommand(CLI::App& app, CommandRunner& run);
void addExportCommand(CLI::App& app, CommandRunner& run);
void addProbeCommand(CLI::App& app, CommandRunner& run);

} // namespace tallvex::cli
