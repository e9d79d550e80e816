#include "StandardOutput.h"

#include "core/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tallvex::cli {

void StandardOutput::reserveClosedDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Read-only: a write to it fails (EBADF), as one to the closed descriptor would have.
        const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void StandardOutput::requireWritten() {
    errno = 0;
    std::cout.flush(); // the first flush to fail sets errno; a second one finds nothing to write
    const bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    if (flushed && !std::ferror(stdout) && std::cout.good()) {
        return;
    }
    std::clearerr(stdout); // said once; the exit flushes an empty buffer
    if (error == 0) {
        // Failed earlier, where nobody kept the reason: a descriptor not open for writing is
        // one that was closed (reserveClosedDescriptors).
        const int mode = ::fcntl(STDOUT_FILENO, F_GETFL);
        error = mode != -1 && (mode & O_ACCMODE) == O_RDONLY ? EBADF : EIO;
    }
    throw writeFailure(error);
}

Error StandardOutput::writeFailure(int error) {
    const std::string reason = error == EBADF ? "it is closed" : std::strerror(error);
    return Error("Output", -error,
                 "What this command prints could not be written to standard output: " + reason +
                     ".");
}

} // namespace tallvex::cli
