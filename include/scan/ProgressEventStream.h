#pragma once

#include "scan/ProgressEvent.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace tallvex::scan {

// The events of one scan, from the scan's threads to one consumer. It holds at most 8 events the
// consumer has not taken; while it is full, newer events are dropped and the oldest kept, so the
// scan never waits for its watcher and never grows memory.
class ProgressEventStream {
public:
    static constexpr std::size_t kCapacity = 8;

    // Buffers the event unless the stream is full or finished; never blocks.
    void send(const ProgressEvent& event);
    // Ends the stream after the buffered events; later sends and finishes do nothing.
    void finish();

    // The next event, waiting for one; none once the stream is finished and drained.
    std::optional<ProgressEvent> next();

    enum class Poll { event, empty, ended };
    // Takes the next event without waiting: `event` (written to `out`), `empty` (none yet) or
    // `ended` (finished and drained).
    Poll tryNext(ProgressEvent& out);

    // Called after an event is buffered and when the stream finishes, on the sender's thread.
    // It may only wake the consumer (post to its queue), never do work or call back in here.
    // Set while events wait or after the end, it is also called at once, so that a callback set
    // late misses nothing.
    void setReadyCallback(std::function<void()> callback);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ProgressEvent> m_events;
    bool m_finished = false;
    std::function<void()> m_ready;
};

} // namespace tallvex::scan
