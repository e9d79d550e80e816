#pragma once

#include "midi/MarkerNames.h"

#include <CLI/CLI.hpp>

#include <string>

namespace tallvex::cli {

// The --marker-names option of the commands that write marker files; `value` receives the text.
void addMarkerNamesOption(CLI::App& command, std::string& value);

// The style the --marker-names text names; a UsageError names the accepted ones otherwise.
midi::MarkerNameStyle parseMarkerNames(const std::string& text);

} // namespace tallvex::cli
