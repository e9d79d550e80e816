/*
 * Opens one regular file, keeps its descriptor and size, and serves reads of an exact length at a
 * given offset. The constructor checks the path's status, opens without blocking, then checks the
 * descriptor's own status, so the bytes come from the object that passed the second check.
 * Failures on the way become media errors that name the file.
 */
#include "media/FileByteSource.h"

#include "media/MediaError.h"

#include "core/Error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallvex::media {

namespace {

constexpr std::string_view kOpenAction = "could not be opened";

// What a file that is not a regular file is, in words.
const char* kindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "neither a file nor a folder";
}

// Takes the error number as an argument because the caller may have to close a descriptor first,
// which can overwrite errno.
[[noreturn]] void throwOpenError(int err, const std::filesystem::path& path) {
    if (err == ENOENT || err == ENOTDIR) {
        // The folder may be what is wrong, so the path is named as it was given, not by its
        // name alone.
        std::string reason = "there is no such file";
        const std::filesystem::path folder = path.parent_path();
        std::error_code ignored;
        // The error_code overload does not throw, so a failed lookup cannot replace the error
        // being built.
        if (!folder.empty() && !std::filesystem::is_directory(folder, ignored)) {
            reason += " (there is no folder \"" + folder.string() + "\")";
        }
        throw Error(std::string(kMediaErrorDomain), static_cast<int>(MediaErrorCode::missing),
                    "The file \"" + path.string() + "\" could not be opened: " + reason + ".");
    }
    if (err == EACCES || err == EPERM) {
        throw makeMediaError(MediaErrorCode::unreadable, path, kOpenAction,
                             "it cannot be read (check its permissions)");
    }
    throw makeMediaError(MediaErrorCode::unreadable, path, kOpenAction, std::strerror(err));
}

void requireRegularFile(const struct stat& info, const std::filesystem::path& path) {
    if (!S_ISREG(info.st_mode)) {
        throw makeMediaError(MediaErrorCode::unreadable, path, kOpenAction,
                             std::string("it is not a regular file (it is ") +
                                 kindOfFile(info.st_mode) + ")");
    }
}

} // namespace

FileByteSource::FileByteSource(std::filesystem::path path) : m_path(std::move(path)) {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        throwOpenError(errno, m_path);
    }
    requireRegularFile(info, m_path);
    // Non-blocking, so that a file swapped for a FIFO since the check cannot make the open wait;
    // the descriptor's status tells what was really opened.
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        throwOpenError(errno, m_path);
    }
    if (::fstat(m_fd, &info) != 0) {
        const int err = errno;
        ::close(m_fd);
        throwOpenError(err, m_path);
    }
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand here.
    try {
        requireRegularFile(info, m_path);
    } catch (...) {
        ::close(m_fd);
        throw;
    }
    m_size = static_cast<std::int64_t>(info.st_size);
}

FileByteSource::~FileByteSource() {
    ::close(m_fd);
}

void FileByteSource::readChecked(std::int64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // pread() may return less than asked. If 60 of 100 bytes arrive, the next turn asks for 40 at
    // offset + 60.
    while (done < out.size()) {
        const ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        // A signal interrupted the call before it read anything, so the same range is asked for
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A result of 0 means end of file and leaves errno unset, so errno is consulted only
            // for a negative result.
            const int err = n < 0 ? errno : 0;
            throw makeMediaError(MediaErrorCode::unreadable, m_path, "could not be read",
                                 err != 0 ? std::string(std::strerror(err))
                                          : "it became shorter while it was being read");
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace tallvex::media
