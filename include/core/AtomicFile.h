#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tallvex {

// Writes a user's output file. What happens depends on what `path` names:
// - nothing yet, or a regular file: the bytes go to a new file with a short name of its own in
//   the same folder, are flushed to the disk and renamed over `path`, so that `path` holds either
//   its old content or all of the new bytes, never a torn file. Any name the folder accepts (up to
//   255 bytes) works. A new file gets 0666 less the umask; an existing one keeps its permission
//   bits and, where the process may set them, its owner and group.
// - a symbolic link (or a chain of them, also one whose target does not exist yet): the file it
//   leads to is written as above; the link stays a link.
// - a character or block device or a FIFO (/dev/null, /dev/stdout, a named pipe): opened and
//   written without being created or truncated; the node stays what it is. A FIFO waits for its
//   reader, and for it to take the bytes; `cancelled` is asked every 50 ms meanwhile, and once it
//   says so the write ends with CancellationError (the bytes not yet taken are not written).
// - a folder or a socket: refused.
// On failure an Error of the domain "File" names the path and the reason; a replaced file then
// still has its old content and no staging file is left behind, also when SIGINT, SIGTERM,
// SIGHUP or SIGQUIT ends the process during the write. A caller's own handler of those signals
// keeps working.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         const std::function<bool()>& cancelled = {});

// Refuses, before any long work, an output that writeFileAtomically could not write: a folder, a
// socket, a path whose folder is missing or not a folder, a folder in which no file can be created
// (tried by creating and removing one, so that read-only mounts and root are judged right), a
// device or FIFO the process may not write. Throws an Error of the domain "File" with one sentence
// that names the path or folder and the reason.
void checkOutputPath(const std::filesystem::path& path);

// Whether both paths name the same existing file (the same device and inode, through any links
// or other paths); false when either does not exist.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole content of a file, or an Error naming the path and the system's reason.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// A random (version 4) UUID in its usual upper-case text form, for names that must not collide.
std::string makeUuidString();

} // namespace tallvex
