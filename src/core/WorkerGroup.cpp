/*
 * Runs jobs 0 to count - 1 on a limited number of threads and returns once they have all ended.
 * Workers draw indexes from a shared counter under a mutex. The first failure stops further draws
 * and is rethrown to the caller after the join.
 */
#include "core/WorkerGroup.h"

#include "core/CancellationError.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tallvex {

void runWorkerGroup(std::size_t count, std::size_t width, std::stop_token stop,
                    const WorkerJob& job) {
    // A separate source lets a failed job stop its siblings; the caller's token can only be
    // observed, so its stop is forwarded here.
    std::stop_source halt;
    std::stop_callback forward(stop, [&halt] { halt.request_stop(); });
    std::mutex mutex;
    std::size_t next = 0;
    std::exception_ptr firstError;

    auto work = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (next >= count || halt.stop_requested()) {
                    return;
                }
                index = next++;
            }
            // A cancellation counts as the job's error only when nothing asked it to stop.
            bool counts = true;
            std::exception_ptr error;
            try {
                job(index, halt.get_token());
                continue;
            } catch (const CancellationError&) {
                counts = !halt.stop_requested();
                error = std::current_exception();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (counts && !firstError) {
                firstError = error;
            }
            halt.request_stop();
        }
    };

    // Width 0 counts as 1, and 3 jobs at width 8 use 3 threads. One job or none runs on the
    // calling thread.
    const std::size_t threads = std::min(std::max<std::size_t>(width, 1), count);
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            workers.emplace_back(work);
        }
    } // joins the workers

    // The caller's stop takes precedence over a job's error, even if every job finished.
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

} // namespace tallvex
