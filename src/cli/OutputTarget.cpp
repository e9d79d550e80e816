/*
 * Represents one destination, a file or standard output, behind a common check and write. Commands
 * call check early, to fail before long work, and write at the end; write can still fail, since
 * conditions may change in between.
 */
#include "OutputTarget.h"

#include "InterruptGuard.h"
#include "StandardOutput.h"

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace tallvex::cli {

namespace {

constexpr const char* kDomain = "Output";

} // namespace

// The flag is computed from m_path because path has been moved from, so m_path must be declared
// before it in the class.
OutputTarget::OutputTarget(std::filesystem::path path)
    : m_path(std::move(path)), m_standardOutput(m_path == "-") {}

std::string OutputTarget::name() const {
    return m_standardOutput ? "standard output" : m_path.string();
}

void OutputTarget::check() const {
    if (!m_standardOutput && !m_path.has_filename()) {
        // "name/" means a folder, which was not there to take the file.
        std::error_code error;
        if (!std::filesystem::is_directory(m_path, error)) {
            // The parent path of "name/" is "name", so this asks whether something other than a
            // folder has that name.
            const bool somethingElse = std::filesystem::exists(m_path.parent_path(), error) &&
                                       !std::filesystem::is_directory(m_path.parent_path(), error);
            throw Error(kDomain, -1,
                        somethingElse ? "\"" + m_path.string() + "\" is not a folder."
                                      : "The folder \"" + m_path.string() + "\" does not exist.");
        }
    }
    if (!m_standardOutput) {
        checkOutputPath(m_path);
        return;
    }
    if (::isatty(STDOUT_FILENO) == 1) {
        throw Error(kDomain, -1,
                    "standard output is a terminal; redirect it to a file or a pipe, or give a "
                    "file name.");
    }
}

void OutputTarget::write(std::span<const std::uint8_t> bytes) const {
    if (!m_standardOutput) {
        // A FIFO nobody reads yet is waited for until Ctrl-C.
        writeFileAtomically(m_path, bytes, InterruptGuard::interrupted);
        return;
    }
    while (!bytes.empty()) {
        // A pipe may take only part of the bytes, so the span shrinks by what was taken until it
        // is empty.
        ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        // A signal arrived before a byte was taken, so the same bytes are tried again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throw StandardOutput::writeFailure(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

} // namespace tallvex::cli
