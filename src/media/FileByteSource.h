#pragma once

#include "media/ByteSource.h"

#include <filesystem>

namespace tallvex::media {

// A ByteSource over a regular file on disk, read with pread() so that concurrent reads need no
// lock. One opened file serves every reader of an asset (the box reader and each demuxer), so
// they all read the same file even when its name is reused meanwhile.
//
// Only regular files are opened: a FIFO, a device, a socket or a folder is refused from its
// status alone, before anything opens it (opening a FIFO would wait for a writer, opening a
// device may have effects of its own).
class FileByteSource final : public ByteSource {
public:
    // Throws tallvex::Error naming the file when it is missing, not a regular file or unreadable.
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
