#include "CliArguments.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tallvex::cli {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

float parseFrameRate(const std::string& text) {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    float value = 0.0f;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        throw UsageError("--fps needs a finite number of frames per second, such as 25 or "
                         "29.97 (got \"" +
                         text + "\").");
    }
    return value;
}

std::vector<std::int64_t> parseFrameList(const std::string& text) {
    std::vector<std::int64_t> frames;
    std::string_view rest = text;
    if (trimmed(rest).empty()) {
        return frames;
    }
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view item = trimmed(rest.substr(0, comma));
        if (!item.empty() && item.front() == '+') {
            item.remove_prefix(1);
        }
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) {
            throw UsageError(
                "--frames needs comma-separated whole numbers such as 0,25,50 (got \"" +
                std::string(trimmed(rest.substr(0, comma))) + "\").");
        }
        frames.push_back(value);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return frames;
}

void DropFrameFlags::addTo(CLI::App& command) {
    auto* df = command.add_flag("--df", dropFrame, "Count in drop-frame timecode");
    auto* ndf = command.add_flag("--ndf", nonDropFrame, "Count in non-drop-frame timecode");
    df->excludes(ndf);
    ndf->excludes(df);
}

std::optional<bool> DropFrameFlags::choice() const {
    if (dropFrame) {
        return true;
    }
    if (nonDropFrame) {
        return false;
    }
    return std::nullopt;
}

double shortestDouble(float value) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) {
        return value;
    }
    double widened = value;
    std::from_chars(buffer.data(), end, widened);
    return widened;
}

std::string rateText(float rate) {
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rate);
    return ec == std::errc() ? std::string(buffer.data(), end) : std::to_string(rate);
}

} // namespace tallvex::cli
