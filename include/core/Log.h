#pragma once

#include <functional>
#include <string_view>

namespace tallvex {

// The diagnostic log: single plain-text lines, to stderr unless a sink is installed (tests and
// the command line install their own). Safe to call from any thread.
void logLine(std::string_view line);

using LogSink = std::function<void(std::string_view line)>;

// Installs a sink and returns the previous one; an empty sink restores stderr.
LogSink setLogSink(LogSink sink);

} // namespace tallvex
