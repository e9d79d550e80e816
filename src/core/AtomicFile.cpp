#include "core/AtomicFile.h"

#include "FileDescriptor.h"
#include "StagingSignalGuard.h"
#include "core/CancellationError.h"
#include "core/Error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallvex {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileDomain = "File";
// Short and fixed in length, so that a target name of up to 255 bytes still has a staging name.
constexpr const char* kStagingPrefix = ".tallvex-";
constexpr std::size_t kStagingRandomBytes = 4;
constexpr int kStagingAttempts = 64;
constexpr int kMaxLinkHops = 40; // as many as Linux follows before ELOOP

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

std::string reasonFor(int err) {
    return std::generic_category().message(err);
}

[[noreturn]] void throwFileError(const char* verb, const fs::path& path, int err) {
    throw Error(kFileDomain, -err,
                "The file " + quoted(path) + " could not be " + verb + ": " + reasonFor(err) + ".");
}

std::string randomHex(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::random_device device;
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        auto byte = static_cast<unsigned>(device() & 0xFFu);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xFu]);
    }
    return out;
}

enum class OutputKind {
    missing,        // created beside where the path (or the links it goes through) points
    regularFile,    // replaced by a staged copy, keeping its mode and owner
    writtenThrough, // a device, a FIFO, a terminal: opened and written, the node stays
    folder,
    socket,
    inaccessible, // stat failed for another reason than a missing name
};

struct Output {
    OutputKind kind = OutputKind::inaccessible;
    int error = 0;           // inaccessible: why
    fs::path folder;         // missing, regularFile: where the staging file goes
    fs::path name;           // ... and the name it is renamed to
    struct stat existing {}; // regularFile: whose mode and owner to keep
};

// The path the links of `path` lead to, one hop at a time, so that a dangling link yields the
// name it would create. A missing name (or a file where a folder should be) ends the walk there.
int followLinks(const fs::path& path, fs::path& final) {
    fs::path current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                return errno;
            }
            final = current;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            final = current;
            return 0;
        }
        std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1, '\0');
        while (true) {
            ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0) {
                return errno;
            }
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2); // the link grew since lstat
        }
        fs::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return ELOOP;
}

Output classifyOutput(const fs::path& path) {
    Output out;
    if (path.empty()) {
        out.error = ENOENT;
        return out;
    }
    fs::path final;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            out.kind = OutputKind::folder;
            return out;
        }
        if (S_ISSOCK(info.st_mode)) {
            out.kind = OutputKind::socket;
            return out;
        }
        // A regular file is replaced under its real name. A link the kernel resolves by other
        // means than its text (/dev/stdout onto a file no longer in any folder) is written
        // through instead, as are all nodes that are not files.
        struct stat finalInfo {};
        if (!S_ISREG(info.st_mode) || followLinks(path, final) != 0 ||
            ::lstat(final.c_str(), &finalInfo) != 0 || !S_ISREG(finalInfo.st_mode) ||
            finalInfo.st_dev != info.st_dev || finalInfo.st_ino != info.st_ino) {
            out.kind = OutputKind::writtenThrough;
            return out;
        }
        out.kind = OutputKind::regularFile;
        out.existing = info;
    } else if (errno == ENOENT || errno == ENOTDIR) {
        if (int err = followLinks(path, final); err != 0) {
            out.error = err;
            return out;
        }
        out.kind = OutputKind::missing;
    } else {
        out.error = errno;
        return out;
    }
    out.folder = final.parent_path().empty() ? fs::path(".") : final.parent_path();
    out.name = final.filename();
    if (out.name.empty() || out.name == "." || out.name == "..") {
        out.kind = OutputKind::inaccessible; // "name/" cannot be a file to create
        out.error = EISDIR;
    }
    return out;
}

int openFolder(const fs::path& folder, FileDescriptor& out) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) {
        // A folder one may write into but not list; it only cannot be synced.
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    if (fd < 0) {
        return errno;
    }
    out = FileDescriptor(fd);
    return 0;
}

struct StagingFile {
    std::string name;
    std::optional<StagingSignalGuard> guard;
    FileDescriptor file;
};

// Creates a new staging file in the folder, registered for removal on SIGINT and SIGTERM from
// before it exists. O_EXCL never reuses a file someone else made; a new file gets 0666 less the
// umask.
int createStaging(int folderFd, StagingFile& staging) {
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        staging.name = kStagingPrefix + randomHex(kStagingRandomBytes);
        staging.guard.emplace(folderFd, staging.name);
        int fd = ::openat(folderFd, staging.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            staging.file = FileDescriptor(fd);
            return 0;
        }
        int err = errno;
        staging.guard.reset();
        if (err != EEXIST && err != EINTR) {
            return err;
        }
    }
    return EEXIST;
}

void keepOwnerAndMode(int fd, const struct stat& existing) {
    // Owner first: a change of owner clears the set-ID bits. Another user's file may be replaced
    // by whoever may write its folder; then at most the group (one we belong to) is kept, and a
    // set-ID bit only travels with the owner or group it was set for.
    const bool ownerKept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
    const bool groupKept = ownerKept || ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0;
    const mode_t keep = 0777 | S_ISVTX | (groupKept ? S_ISGID : 0) | (ownerKept ? S_ISUID : 0);
    // A file system without permission bits refuses; the bytes matter more than the mode.
    ::fchmod(fd, existing.st_mode & keep);
}

// How often a write that waits (for a FIFO's reader, for room in a pipe) asks whether to stop.
constexpr int kWaitMilliseconds = 50;

// Waits a little for `fd` to take bytes, or for nothing when there is no descriptor yet;
// CancellationError once `cancelled` says so.
void waitOrStop(int fd, const std::function<bool()>& cancelled) {
    if (cancelled && cancelled()) {
        throw CancellationError();
    }
    if (fd >= 0) {
        pollfd entry{fd, POLLOUT, 0};
        ::poll(&entry, 1, kWaitMilliseconds);
    } else {
        ::usleep(kWaitMilliseconds * 1000);
    }
}

int writeAll(int fd, std::span<const std::uint8_t> bytes,
             const std::function<bool()>& cancelled = {}) {
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxChunk));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitOrStop(fd, cancelled); // a pipe or FIFO whose reader has not taken enough
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

int syncFile(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

void replaceByStaging(const fs::path& path, const Output& out,
                      std::span<const std::uint8_t> bytes) {
    FileDescriptor folder;
    if (int err = openFolder(out.folder, folder); err != 0) {
        throwFileError("written", path, err);
    }
    StagingFile staging;
    if (int err = createStaging(folder.get(), staging); err != 0) {
        throwFileError("written", path, err);
    }
    if (out.kind == OutputKind::regularFile) {
        keepOwnerAndMode(staging.file.get(), out.existing);
    }
    int err = writeAll(staging.file.get(), bytes);
    if (err == 0) {
        err = syncFile(staging.file.get());
    }
    int closeErr = staging.file.close();
    if (err == 0) {
        err = closeErr;
    }
    if (err == 0 &&
        ::renameat(folder.get(), staging.name.c_str(), folder.get(), out.name.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlinkat(folder.get(), staging.name.c_str(), 0);
    }
    staging.guard.reset();
    if (err != 0) {
        throwFileError("written", path, err);
    }
    // Makes the rename durable too; a folder that cannot be synced still holds the new file.
    ::fsync(folder.get());
}

// No O_CREAT and no O_TRUNC: /dev/null stays a device, a FIFO stays a FIFO. Opened without
// blocking, so that a FIFO nobody reads yet is waited for in steps that can be stopped: a
// blocking open would wait in the kernel, where Ctrl-C cannot reach it.
void writeThrough(const fs::path& path, std::span<const std::uint8_t> bytes,
                  const std::function<bool()>& cancelled) {
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            break;
        }
        const int err = errno;
        struct stat info {};
        if (err == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            waitOrStop(-1, cancelled); // no reader at the other end yet
            continue;
        }
        if (err != EINTR) {
            throwFileError("written", path, err);
        }
    }
    FileDescriptor file(fd);
    struct stat info {};
    // A descriptor link onto a regular file is written as a shell redirection would be.
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    int err = regular && ::ftruncate(fd, 0) != 0 ? errno : 0;
    if (err == 0) {
        err = writeAll(fd, bytes, cancelled);
    }
    if (err == 0 && regular) {
        err = syncFile(fd);
    }
    int closeErr = file.close();
    if (err == 0) {
        err = closeErr;
    }
    if (err != 0) {
        throwFileError("written", path, err);
    }
}

void checkFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            throw Error(kFileDomain, -ENOENT, "The folder " + quoted(folder) + " does not exist.");
        }
        throw Error(kFileDomain, -err,
                    "The folder " + quoted(folder) + " cannot be written to: " + reasonFor(err) +
                        ".");
    }
    if (!S_ISDIR(info.st_mode)) {
        throw Error(kFileDomain, -ENOTDIR, quoted(folder) + " is not a folder.");
    }
    // access() lets root pass almost everywhere and knows nothing of read-only mounts; creating
    // the staging file the write would create is the only sure test.
    FileDescriptor folderFd;
    StagingFile probe;
    int err = openFolder(folder, folderFd);
    if (err == 0) {
        err = createStaging(folderFd.get(), probe);
    }
    if (err == 0) {
        probe.file.close();
        ::unlinkat(folderFd.get(), probe.name.c_str(), 0);
        probe.guard.reset();
        return;
    }
    throw Error(kFileDomain, -err,
                "The folder " + quoted(folder) + " cannot be written to: " + reasonFor(err) + ".");
}

} // namespace

std::string makeUuidString() {
    std::random_device device;
    std::array<std::uint8_t, 16> b{};
    for (auto& byte : b) {
        byte = static_cast<std::uint8_t>(device() & 0xFFu);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0Fu) | 0x40u); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3Fu) | 0x80u); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xFu]);
    }
    return out;
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         const std::function<bool()>& cancelled) {
    Output out = classifyOutput(path);
    switch (out.kind) {
    case OutputKind::inaccessible:
        throwFileError("written", path, out.error);
    case OutputKind::folder:
        throw Error(kFileDomain, -EISDIR,
                    "The file " + quoted(path) + " could not be written: it is a folder.");
    case OutputKind::socket:
        throw Error(kFileDomain, -ENXIO,
                    "The file " + quoted(path) +
                        " could not be written: it is a socket, which cannot hold a file.");
    case OutputKind::writtenThrough:
        writeThrough(path, bytes, cancelled);
        return;
    case OutputKind::missing:
    case OutputKind::regularFile:
        replaceByStaging(path, out, bytes);
        return;
    }
}

void checkOutputPath(const std::filesystem::path& path) {
    Output out = classifyOutput(path);
    switch (out.kind) {
    case OutputKind::inaccessible:
        throw Error(kFileDomain, -out.error,
                    "The file " + quoted(path) + " cannot be written: " + reasonFor(out.error) +
                        ".");
    case OutputKind::folder:
        throw Error(kFileDomain, -EISDIR, quoted(path) + " is a folder.");
    case OutputKind::socket:
        throw Error(kFileDomain, -ENXIO, quoted(path) + " is a socket, which cannot hold a file.");
    case OutputKind::writtenThrough:
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            int err = errno;
            throw Error(kFileDomain, -err,
                        "The file " + quoted(path) + " cannot be written: " + reasonFor(err) + ".");
        }
        return;
    case OutputKind::missing:
    case OutputKind::regularFile:
        checkFolder(out.folder);
        return;
    }
}

bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    errno = 0;
    FilePtr file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        throwFileError("read", path, errno != 0 ? errno : EIO);
    }
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    while (true) {
        std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < chunk.size()) {
            if (std::ferror(file.get()) != 0) {
                throwFileError("read", path, errno != 0 ? errno : EIO);
            }
            break;
        }
    }
    return out;
}

} // namespace tallvex
