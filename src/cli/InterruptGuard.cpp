#include "InterruptGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tallvex::cli {

namespace {

// The signal may be delivered to any thread (a scan's too) while the main thread polls: a
// lock-free atomic is safe both in the handler and across threads, where a volatile
// sig_atomic_t is only safe within one thread.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    const int saved = errno;
    g_interrupted.store(true);
    errno = saved;
}

} // namespace

InterruptGuard::InterruptGuard() {
    g_interrupted.store(false);
    m_previous = std::signal(SIGINT, onInterrupt);
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, m_previous);
}

bool InterruptGuard::interrupted() {
    return g_interrupted.load();
}

} // namespace tallvex::cli
