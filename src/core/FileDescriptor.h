#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace tallvex {

// Owns one POSIX file descriptor and closes it exactly once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            FileDescriptor old(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }

    // Closes now and returns the error close reported (0 for none): some file systems report a
    // failed write only there. The descriptor is gone either way, so EINTR is not retried.
    int close() noexcept {
        int fd = std::exchange(m_fd, -1);
        if (fd < 0 || ::close(fd) == 0) {
            return 0;
        }
        return errno;
    }

private:
    int m_fd = -1;
};

} // namespace tallvex
