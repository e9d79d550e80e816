#include "core/TaskTracker.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tallvex {

TaskTracker::~TaskTracker() {
    stopAll();
    waitForAll();
}

void TaskTracker::start(std::stop_source stop, std::function<void()> work) {
    std::list<Worker> ended = takeEnded();
    for (Worker& worker : ended) {
        worker.thread.join(); // it has ended: this returns at once
    }
    std::lock_guard lock(m_mutex);
    auto worker = m_workers.insert(m_workers.end(), Worker{{}, std::move(stop), false});
    try {
        // The lock is held until the thread is stored, and the thread takes it before it reports
        // its end, so nobody can join it before it is there to be joined.
        worker->thread = std::thread([this, worker, work = std::move(work)]() mutable {
            work();
            work = nullptr; // what the work holds is released on its own thread
            {
                std::lock_guard endLock(m_mutex);
                worker->ended = true;
            }
            m_changed.notify_all();
        });
    } catch (...) {
        m_workers.erase(worker);
        throw;
    }
}

void TaskTracker::stopAll() {
    std::lock_guard lock(m_mutex);
    for (Worker& worker : m_workers) {
        worker.stop.request_stop();
    }
}

void TaskTracker::waitForAll() {
    std::list<Worker> all;
    {
        std::unique_lock lock(m_mutex);
        const auto self = std::this_thread::get_id();
        if (std::any_of(m_workers.begin(), m_workers.end(),
                        [&](const Worker& w) { return w.thread.get_id() == self; })) {
            throw std::logic_error("A background task cannot wait for its own tracker.");
        }
        m_changed.wait(lock, [this] {
            return std::all_of(m_workers.begin(), m_workers.end(),
                               [](const Worker& w) { return w.ended; });
        });
        all.splice(all.end(), m_workers);
    }
    for (Worker& worker : all) {
        worker.thread.join();
    }
}

std::size_t TaskTracker::runningCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_workers.begin(), m_workers.end(),
                                                  [](const Worker& w) { return !w.ended; }));
}

std::list<TaskTracker::Worker> TaskTracker::takeEnded() {
    std::list<Worker> ended;
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        auto next = std::next(it);
        if (it->ended) {
            ended.splice(ended.end(), m_workers, it);
        }
        it = next;
    }
    return ended;
}

} // namespace tallvex
