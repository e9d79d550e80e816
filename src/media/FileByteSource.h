#pragma once

#include "media/ByteSource.h"

#include <filesystem>

namespace tallvex::media {

// A ByteSource over a file on disk, read with pread() so that concurrent reads need no lock.
class FileByteSource final : public ByteSource {
public:
    // Throws tallvex::Error naming the file when it is missing, a folder or unreadable.
    explicit FileByteSource(std::filesystem::path path);
    ~FileByteSource() override;

    std::int64_t size() const override { return m_size; }
    const std::filesystem::path& path() const override { return m_path; }

private:
    void readChecked(std::int64_t offset, std::span<std::uint8_t> out) override;

    std::filesystem::path m_path;
    int m_fd = -1;
    std::int64_t m_size = 0;
};

} // namespace tallvex::media
