#include "StagingSignalGuard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <mutex>

#include <unistd.h>

namespace tallvex {

namespace {

// The signals that end a process by default and can be caught: Ctrl-C, a kill, a closed
// terminal, Ctrl-\.
constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSlotCount = 16; // concurrent writes; beyond that a write goes unguarded
constexpr std::size_t kNameCapacity = 32;

// A signal handler can only reach process-wide state; everything it reads is published before
// the file it protects exists, the folder through an atomic that is lock-free.
struct Slot {
    std::atomic<int> folderFd{-1};
    std::array<char, kNameCapacity> name{};
    bool taken = false; // under g_mutex
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<Slot, kSlotCount> g_slots;
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};
std::mutex g_mutex;
int g_guards = 0; // under g_mutex

void removeStagingFiles() noexcept {
    for (Slot& slot : g_slots) {
        int fd = slot.folderFd.load(std::memory_order_acquire);
        if (fd >= 0) {
            ::unlinkat(fd, slot.name.data(), 0);
        }
    }
}

std::size_t slotOf(int signal) noexcept {
    std::size_t i = 0;
    while (i + 1 < kSignals.size() && kSignals[i] != signal) {
        ++i;
    }
    return i;
}

extern "C" void onStagingSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const struct sigaction& previous = g_previous[slotOf(signal)];
    if (previous.sa_handler == SIG_DFL) {
        removeStagingFiles();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        // Blocked while this handler runs, so it ends the process as soon as the handler returns.
        ::raise(signal);
    } else if (previous.sa_handler != SIG_IGN) {
        if ((previous.sa_flags & SA_SIGINFO) != 0) {
            previous.sa_sigaction(signal, info, context);
        } else {
            previous.sa_handler(signal);
        }
    }
    errno = savedErrno;
}

bool isOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == onStagingSignal;
}

void installHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        g_installed[i] = false;
        struct sigaction current {};
        // Ours already in place (put back by someone who saved it) keeps the previous it had.
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || isOurs(current) ||
            current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction ours {};
        ours.sa_sigaction = onStagingSignal;
        ours.sa_flags = SA_SIGINFO | (current.sa_flags & (SA_RESTART | SA_ONSTACK));
        ours.sa_mask = current.sa_mask;
        for (int signal : kSignals) {
            sigaddset(&ours.sa_mask, signal);
        }
        g_previous[i] = current;
        g_installed[i] = ::sigaction(kSignals[i], &ours, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (g_installed[i] && ::sigaction(kSignals[i], nullptr, &current) == 0 && isOurs(current)) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        }
        g_installed[i] = false;
    }
}

} // namespace

StagingSignalGuard::StagingSignalGuard(int folderFd, std::string_view name) {
    if (folderFd < 0 || name.size() >= kNameCapacity) {
        return;
    }
    std::lock_guard lock(g_mutex);
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        if (!g_slots[i].taken) {
            m_slot = static_cast<int>(i);
            break;
        }
    }
    if (m_slot < 0) {
        return;
    }
    Slot& slot = g_slots[static_cast<std::size_t>(m_slot)];
    slot.taken = true;
    name.copy(slot.name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.folderFd.store(folderFd, std::memory_order_release);
    if (g_guards++ == 0) {
        installHandlers();
    }
}

StagingSignalGuard::~StagingSignalGuard() {
    if (m_slot < 0) {
        return;
    }
    std::lock_guard lock(g_mutex);
    Slot& slot = g_slots[static_cast<std::size_t>(m_slot)];
    slot.folderFd.store(-1, std::memory_order_release);
    slot.taken = false;
    if (--g_guards == 0) {
        restoreHandlers();
    }
}

} // namespace tallvex
