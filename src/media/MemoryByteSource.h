#pragma once

#include "media/ByteSource.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tallvex::media {

// A ByteSource over bytes in memory (tests, the fuzzer). It copies the bytes, so the caller's
// buffer need not outlive it.
class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(std::span<const std::uint8_t> bytes, std::filesystem::path name);

    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    const std::filesystem::path& path() const override { return m_name; }

private:
    void readChecked(std::int64_t offset, std::span<std::uint8_t> out) override;

    std::vector<std::uint8_t> m_bytes;
    std::filesystem::path m_name;
};

} // namespace tallvex::media
