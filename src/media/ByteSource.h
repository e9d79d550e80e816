#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>

namespace tallvex::media {

// Positioned, read-only access to the bytes of one file (or of a buffer standing in for one),
// so that a parser can jump between boxes without reading what lies between them. Reads are
// independent of each other (no file position), and the source counts the bytes it delivered.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Total size in bytes.
    virtual std::int64_t size() const = 0;
    // The file these bytes come from, for error messages (a made-up name for memory sources).
    virtual const std::filesystem::path& path() const = 0;

    // Fills `out` with the bytes at [offset, offset + out.size()). Throws tallvex::Error naming
    // the file when the range lies outside [0, size()) or the read fails.
    void read(std::int64_t offset, std::span<std::uint8_t> out);

    // Bytes delivered by read() so far.
    std::int64_t bytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }

    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

protected:
    ByteSource() = default;

    // Called with a range already checked against size().
    virtual void readChecked(std::int64_t offset, std::span<std::uint8_t> out) = 0;

private:
    std::atomic<std::int64_t> m_bytesRead{0};
};

} // namespace tallvex::media
