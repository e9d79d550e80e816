#include "InterruptGuard.h"

#include <csignal>

namespace tallvex::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
}

} // namespace

InterruptGuard::InterruptGuard() {
    g_interrupted = 0;
    m_previous = std::signal(SIGINT, onInterrupt);
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, m_previous);
}

bool InterruptGuard::interrupted() {
    return g_interrupted != 0;
}

} // namespace tallvex::cli
