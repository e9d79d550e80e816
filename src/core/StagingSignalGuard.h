#pragma once

#include <string_view>

namespace tallvex {

// While a guard lives, a SIGINT, SIGTERM, SIGHUP or SIGQUIT that would end the process first
// removes the staging file `name` in the folder open as `folderFd`. Register the name before
// creating the file, so that no moment is left in which the file exists unguarded; the name is
// one only staging files use, so removing it before it exists (or after it has been renamed away)
// harms nothing.
//
// Why a handler and not a blocked signal mask: a signal sent to the process is delivered to any
// thread that does not block it, so blocking those signals in the writing thread alone would
// still let a scan worker or one of the window's threads take the default action and end the
// process with the staging file in place; blocking them in every thread is not a library's to do.
// A process-wide handler sees the signal on whichever thread it lands. It only acts where the
// previous disposition would have ended the process: it removes the registered files (unlinkat,
// which is async-signal-safe, relative to a folder descriptor so that a change of the working
// folder does not matter), restores the default and raises the signal again, so the process still
// ends by that signal with the usual exit status. A caller's own handler (the command line's
// Ctrl-C flag) is called in its place and nothing is removed, because the process goes on and the
// write then finishes or cleans up after itself; an ignored signal stays ignored. The previous
// dispositions come back when the last guard goes, unless someone has replaced ours meanwhile.
class StagingSignalGuard {
public:
    StagingSignalGuard(int folderFd, std::string_view name);
    ~StagingSignalGuard();
    StagingSignalGuard(const StagingSignalGuard&) = delete;
    StagingSignalGuard& operator=(const StagingSignalGuard&) = delete;

private:
    int m_slot = -1;
};

} // namespace tallvex
