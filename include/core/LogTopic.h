#pragma once

#include <string_view>

namespace tallvex {

// The module a diagnostic line comes from, so that each can be shown or hidden on its own.
enum class LogTopic { media, scan, analysis, midi, controller };

// "media", "scan", …: the topic's name in log categories and prefixes.
std::string_view logTopicName(LogTopic topic);

} // namespace tallvex
