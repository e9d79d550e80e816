/*
 * Follows one scan from the calling thread until its event stream ends, then collects the markers
 * or the error from its task. The loop drains the events that are ready, and when there are none
 * it looks at the interrupt flag and sleeps until a callback wakes it or 50 ms pass. Cancelling
 * does not leave the loop, which still waits for the stream to end.
 */
#include "ScanRunner.h"

#include "InterruptGuard.h"

#include "core/CancellationError.h"
#include "scan/VideoScanService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

namespace tallvex::cli {

namespace {

void drawProgress(double fraction, std::optional<scan::ScanMode> mode, const std::string& label) {
    constexpr int kWidth = 30;
    // Needs a fraction from 0 to 1, as a negative one would turn into a huge length. Both figures
    // round down: 0.5 gives 15 of 30 marks and 50%, and a full bar appears at 1.0.
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    // The carriage return redraws over the previous bar. Padding the mode to 18 characters lets a
    // shorter name cover a longer one; the longest here has 16.
    std::fprintf(stderr, "\r%s[%s] %3d%%  %-18s", label.c_str(), bar.c_str(),
                 static_cast<int>(fraction * 100), mode ? modeName(*mode) : "");
    std::fflush(stderr);
}

} // namespace

// These strings also appear as "mode" in the JSON of the scan command, so changing one changes
// that output.
const char* modeName(scan::ScanMode mode) {
    return mode == scan::ScanMode::trustedKeyframes ? "trustedKeyframes" : "noKeyframes";
}

std::string progressLabel(std::size_t index, std::size_t count, const std::string& file) {
    return "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + file + " ";
}

ScanOutcome runScan(const std::filesystem::path& file, const std::string& label) {
    bool showProgress = ::isatty(STDERR_FILENO) == 1;

    std::mutex mutex;
    std::condition_variable wake;
    // Remembers a notification that arrives while nobody is waiting. The callbacks refer to these
    // locals, which are declared before the service and the scan so as to be destroyed after them.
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
                drawProgress(fraction, outcome.mode, label);
            }
            // Takes the next event at once, so the thread sleeps only when none is ready.
            continue;
        }
        if (InterruptGuard::interrupted() && !cancelled) {
            scan.task->cancel();
            cancelled = true;
        }
        // A signal cannot notify the condition variable, so look at the flag every 50 ms.
        std::unique_lock lock(mutex);
        // A callback that ran after tryNext found nothing has left ready true, so this returns at
        // once. Clearing the flag under the lock and then polling again means no event is missed.
        wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return ready; });
        ready = false;
    }
    // Ends the bar's line so that warnings and errors start on their own.
    if (showProgress) {
        std::fputc('\n', stderr);
    }

    // Cancellation becomes a flag in the outcome; other errors pass through to the caller.
    try {
        outcome.markers = scan.task->get();
        outcome.warnings = scan.warnings->list();
        for (const std::string& warning : outcome.warnings) {
            std::cerr << "Warning: " << warning << '\n';
        }
    } catch (const CancellationError&) {
        outcome.interrupted = true;
    }
    // A Ctrl-C too late to stop the scan still counts, so the caller does not go on to the next
    // file.
    if (InterruptGuard::interrupted()) {
        outcome.interrupted = true;
    }
    return outcome;
}

} // namespace tallvex::cli
