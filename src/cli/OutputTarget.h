#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tallvex::cli {

// Where a command writes its MIDI file: a path, or standard output for "-" (a file named "-" is
// still reachable as ./-).
class OutputTarget {
public:
    explicit OutputTarget(std::filesystem::path path);

    bool isStandardOutput() const { return m_standardOutput; }
    const std::filesystem::path& path() const { return m_path; }

    // The path as given, or "standard output", for messages.
    std::string name() const;

    // Throws Error, before any long work, when the target cannot take the file: a path that
    // cannot be written, or standard output on a terminal, which binary bytes would garble.
    void check() const;

    // Replaces the file as a whole, or writes the bytes to standard output; throws Error, and
    // CancellationError when Ctrl-C stops the wait for a FIFO's reader.
    void write(std::span<const std::uint8_t> bytes) const;

private:
    std::filesystem::path m_path;
    bool m_standardOutput;
};

} // namespace tallvex::cli
