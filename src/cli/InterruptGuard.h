#pragma once

namespace tallvex::cli {

// Turns Ctrl-C (SIGINT) into a flag for as long as it lives, so that a command can stop its
// work cleanly, keep what it finished and exit with kInterrupted. A command holds one for its
// whole run, across every file of a batch.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Whether Ctrl-C came since the guard was made.
    static bool interrupted();

private:
    void (*m_previous)(int);
};

// Exit status of a command stopped with Ctrl-C.
inline constexpr int kInterrupted = 130;

} // namespace tallvex::cli
