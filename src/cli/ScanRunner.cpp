#include "ScanRunner.h"

#include "core/CancellationError.h"
#include "scan/VideoScanService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

namespace tallvex::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
}

// Installs the Ctrl-C handler for as long as it lives.
class InterruptGuard {
public:
    InterruptGuard() {
        g_interrupted = 0;
        m_previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptGuard() { std::signal(SIGINT, m_previous); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*m_previous)(int) = SIG_DFL;
};

void drawProgress(double fraction, std::optional<scan::ScanMode> mode) {
    constexpr int kWidth = 30;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    std::fprintf(stderr, "\r[%s] %3d%%  %-18s", bar.c_str(), static_cast<int>(fraction * 100),
                 mode ? modeName(*mode) : "");
    std::fflush(stderr);
}

} // namespace

const char* modeName(scan::ScanMode mode) {
    return mode == scan::ScanMode::trustedKeyframes ? "trustedKeyframes" : "noKeyframes";
}

ScanOutcome runScan(const std::filesystem::path& file) {
    InterruptGuard guard;
    bool showProgress = ::isatty(STDERR_FILENO) == 1;

    std::mutex mutex;
    std::condition_variable wake;
    bool ready = false;
    auto notify = [&] {
        std::lock_guard lock(mutex);
        ready = true;
        wake.notify_one();
    };
    scan::VideoScanService service;
    scan::VideoScanService::Scan scan = service.scan(file, {notify, notify});

    ScanOutcome outcome;
    double fraction = 0.0;
    bool cancelled = false;
    while (true) {
        scan::ProgressEvent event = scan::ProgressEvent::progress(0.0);
        auto poll = scan.events->tryNext(event);
        if (poll == scan::ProgressEventStream::Poll::ended) {
            break;
        }
        if (poll == scan::ProgressEventStream::Poll::event) {
            if (event.kind() == scan::ProgressEvent::Kind::mode) {
                outcome.mode = event.mode();
            } else {
                fraction = event.fraction();
            }
            if (showProgress) {
                drawProgress(fraction, outcome.mode);
            }
            continue;
        }
        if (g_interrupted != 0 && !cancelled) {
            scan.task->cancel();
            cancelled = true;
        }
        // A signal cannot notify the condition variable, so look at the flag every 50 ms.
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return ready; });
        ready = false;
    }
    if (showProgress) {
        std::fputc('\n', stderr);
    }

    try {
        outcome.markers = scan.task->get();
    } catch (const CancellationError&) {
        outcome.interrupted = true;
    }
    if (g_interrupted != 0) {
        outcome.interrupted = true;
    }
    return outcome;
}

} // namespace tallvex::cli
