#pragma once

#include "core/LogTopic.h"

#include <concepts>
#include <functional>
#include <string_view>
#include <utility>

namespace tallvex {

// Where diagnostic lines go: a callable given each line with the module that wrote it. A sink
// that only wants the text may take the line alone. An empty sink drops every line.
class LogSink {
public:
    LogSink() = default;

    template <typename F>
    requires std::invocable<F&, LogTopic, std::string_view> LogSink(F sink)
        : m_sink(std::move(sink)) {} // NOLINT: implicit, as std::function is

    template <typename F>
    requires(std::invocable<F&, std::string_view> &&
             !std::invocable<F&, LogTopic, std::string_view>)
        LogSink(F sink) // NOLINT: implicit, as std::function is
        : m_sink(
              [sink = std::move(sink)](LogTopic, std::string_view line) mutable { sink(line); }) {}

    explicit operator bool() const { return static_cast<bool>(m_sink); }
    void operator()(LogTopic topic, std::string_view line) const { m_sink(topic, line); }

private:
    std::function<void(LogTopic, std::string_view)> m_sink;
};

} // namespace tallvex
