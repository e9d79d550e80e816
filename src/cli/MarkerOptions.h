#pragma once

#include "interchange/MarkerFormat.h"
#include "midi/MarkerNames.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace tallvex::cli {

// The --marker-names option of the commands that write marker files; `value` receives the text.
void addMarkerNamesOption(CLI::App& command, std::string& value);

// The style the --marker-names text names; a UsageError names the accepted ones otherwise.
midi::MarkerNameStyle parseMarkerNames(const std::string& text);

// The --format option of export; `value` receives the text.
void addFormatOption(CLI::App& command, std::optional<std::string>& value);

// The format the --format text names; a UsageError names the accepted ones otherwise.
interchange::MarkerFormat parseMarkerFormat(const std::string& text);

// The format to write a file at `output` in: the one its extension names, else `asked` (the
// --format), else MIDI. A UsageError when the extension names another format than `asked`.
interchange::MarkerFormat formatForOutput(const std::filesystem::path& output,
                                          std::optional<interchange::MarkerFormat> asked);

} // namespace tallvex::cli
