#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace tallvex {

// Runs jobs 0 to count - 1 on at most `width` threads at once: they start in index order, a new
// one only when one has finished (a single job runs on the calling thread). Returns once every
// job has ended.
//
// The first job to fail stops the others through their stop token; once they have ended, its
// error is thrown on. A stop of `stop` stops every job the same way, and the group then ends with
// CancellationError whatever the jobs threw. A job that ends with CancellationError while nothing
// asked it to stop counts as failing.
using WorkerJob = std::function<void(std::size_t index, std::stop_token stop)>;
void runWorkerGroup(std::size_t count, std::size_t width, std::stop_token stop,
                    const WorkerJob& job);

} // namespace tallvex
