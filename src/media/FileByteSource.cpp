#include "media/FileByteSource.h"

#include "media/MediaError.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallvex::media {

FileByteSource::FileByteSource(std::filesystem::path path) : m_path(std::move(path)) {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        throw makeMediaError(err == ENOENT ? MediaErrorCode::missing : MediaErrorCode::unreadable,
                             m_path, "could not be opened", std::strerror(err));
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int err = errno;
        ::close(m_fd);
        throw makeMediaError(MediaErrorCode::unreadable, m_path, "could not be opened",
                             S_ISDIR(info.st_mode)
                                 ? "it is a folder"
                                 : (err != 0 ? std::strerror(err) : "it is not a regular file"));
    }
    m_size = static_cast<std::int64_t>(info.st_size);
}

FileByteSource::~FileByteSource() {
    ::close(m_fd);
}

void FileByteSource::readChecked(std::int64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            throw makeMediaError(MediaErrorCode::unreadable, m_path, "could not be read",
                                 err != 0 ? std::string(std::strerror(err))
                                          : "it became shorter while it was being read");
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace tallvex::media
