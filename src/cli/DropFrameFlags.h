#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string_view>

namespace tallvex::cli {

// The --df / --ndf choice of a command, none when neither was given.
class DropFrameFlags {
public:
    void addTo(CLI::App& command);
    std::optional<bool> choice() const;

    // Throws a UsageError naming the flag given when the rate has no drop-frame counting to
    // choose; `origin` says where the rate came from when the user did not give it.
    void requireCountingAt(float rate, std::string_view origin = {}) const;

private:
    bool m_dropFrame = false;
    bool m_nonDropFrame = false;
};

} // namespace tallvex::cli
