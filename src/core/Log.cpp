/*
 * Routes log lines to one process-wide sink, with a single mutex serialising both the calls to it
 * and its replacement. With no sink set, lines are dropped.
 */
#include "core/Log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace tallvex {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so logging works even during static initialisation; access it only with
// sinkMutex held.
LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

} // namespace

std::string_view logTopicName(LogTopic topic) {
    switch (topic) {
    case LogTopic::media:
        return "media";
    case LogTopic::scan:
        return "scan";
    case LogTopic::analysis:
        return "analysis";
    case LogTopic::midi:
        return "midi";
    case LogTopic::controller:
        return "controller";
    }
    return "unknown";
}

// The sink runs under the lock, so it must not log or replace the sink itself.
void logLine(LogTopic topic, std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(topic, line);
    }
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

LogSink stderrLogSink() {
    return [](std::string_view line) {
        std::string text(line);
        text += '\n';
        std::fputs(text.c_str(), stderr);
    };
}

} // namespace tallvex
