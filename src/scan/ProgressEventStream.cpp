/*
 * Passes progress events from a sender to a reader through a bounded, mutex-guarded queue. Readers
 * either block in next() or poll with tryNext(), prompted by a ready callback. After finish(),
 * queued events can still be read before the end is reported.
 */
#include "scan/ProgressEventStream.h"

#include <utility>

namespace tallvex::scan {

void ProgressEventStream::send(const ProgressEvent& event) {
    std::function<void()> ready;
    {
        std::lock_guard lock(m_mutex);
        // When the queue is full the new event is dropped, so the sender never waits for a reader.
        if (m_finished || m_events.size() >= kCapacity) {
            return;
        }
        m_events.push_back(event);
        ready = m_ready;
    }
    m_changed.notify_all();
    // Called on a copy after unlocking, so the callback can call tryNext() without deadlocking on
    // the mutex.
    if (ready) {
        ready();
    }
}

void ProgressEventStream::finish() {
    std::function<void()> ready;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) {
            return;
        }
        m_finished = true;
        ready = m_ready;
    }
    m_changed.notify_all();
    if (ready) {
        ready();
    }
}

std::optional<ProgressEvent> ProgressEventStream::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_events.empty() || m_finished; });
    if (m_events.empty()) {
        return std::nullopt;
    }
    ProgressEvent event = m_events.front();
    m_events.pop_front();
    return event;
}

ProgressEventStream::Poll ProgressEventStream::tryNext(ProgressEvent& out) {
    std::lock_guard lock(m_mutex);
    if (!m_events.empty()) {
        out = m_events.front();
        m_events.pop_front();
        return Poll::event;
    }
    return m_finished ? Poll::ended : Poll::empty;
}

void ProgressEventStream::setReadyCallback(std::function<void()> callback) {
    bool pending = false;
    {
        std::lock_guard lock(m_mutex);
        m_ready = callback;
        pending = !m_events.empty() || m_finished;
    }
    // Covers events or an end that arrived before the callback was set.
    if (pending && callback) {
        callback();
    }
}

} // namespace tallvex::scan
