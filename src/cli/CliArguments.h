#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallvex::cli {

// Thrown by argument readers; main() reports it as a usage error (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The --fps value: any finite number, read as a 32-bit float.
float parseFrameRate(const std::string& text);

// A comma-separated list of frame indices; an empty text is an empty list.
std::vector<std::int64_t> parseFrameList(const std::string& text);

// The --df / --ndf choice of a command, none when neither was given.
struct DropFrameFlags {
    bool dropFrame = false;
    bool nonDropFrame = false;

    void addTo(CLI::App& command);
    std::optional<bool> choice() const;
};

// A 32-bit float as the shortest decimal that reads back to it, widened to double, so that
// 29.97f prints as 29.97 in JSON rather than 29.969999313354492.
double shortestDouble(float value);

// A frame rate as the rate buttons show it: the shortest text that reads back to it (29.97, 25).
std::string rateText(float rate);

} // namespace tallvex::cli
