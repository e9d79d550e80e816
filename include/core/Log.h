#pragma once

#include "core/LogSink.h"
#include "core/LogTopic.h"

#include <string_view>

namespace tallvex {

// The diagnostic log: single plain-text lines, each tagged with the module that wrote it. Nothing
// is written anywhere until a sink is installed: the application routes the lines to its log
// categories, the command line to stderr when asked, tests to their own lists. Safe to call from
// any thread.
void logLine(LogTopic topic, std::string_view line);

// Installs a sink and returns the previous one; an empty sink drops every line.
LogSink setLogSink(LogSink sink);

// A sink that writes each line to stderr.
LogSink stderrLogSink();

} // namespace tallvex
