#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tallvex {

// The threads of the background work one owner started, so that the owner can wait for them
// (an application at quit: no worker outlives main) while nobody else ever has to. Each piece of
// work runs on a thread of its own; the tracker joins the threads that have ended when it starts
// the next one and when it waits, never a running one on the caller's behalf.
class TaskTracker {
public:
    TaskTracker() = default;
    // Requests a stop of everything still running and waits for it to end. Must not be run on one
    // of the tracker's own threads.
    ~TaskTracker();

    TaskTracker(const TaskTracker&) = delete;
    TaskTracker& operator=(const TaskTracker&) = delete;

    // Runs `work` on a new thread and returns at once; `stop` is what stopAll() requests. `work`
    // must not throw, and must not destroy the tracker.
    void start(std::stop_source stop, std::function<void()> work);

    // Requests a stop of everything still running; returns at once.
    void stopAll();
    // Waits until everything started so far has ended. Throws std::logic_error when called from
    // one of the tracker's own threads, which would wait for itself.
    void waitForAll();
    // How many pieces of work have not ended yet.
    std::size_t runningCount() const;

private:
    struct Worker {
        std::thread thread;
        std::stop_source stop;
        bool ended = false;
    };

    // Takes the threads that have ended out of the list, to be joined outside the lock.
    std::list<Worker> takeEnded();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Worker> m_workers;
};

} // namespace tallvex
