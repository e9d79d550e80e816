#pragma once

#include "core/CancellationError.h"
#include "core/TaskTracker.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

namespace tallvex {

// A piece of work on a thread of a TaskTracker with exactly one outcome: a value or an error.
// The body receives a stop token and should end with CancellationError once a stop is requested.
//
// The handle never waits unless asked to (get): destroying or cancelling it only requests the
// stop, and the body ends on its own thread and frees what it holds there. Completion observers
// may be added before or after the start, any number of them; each is called exactly once, and
// one added after the end is called at once. Observers run on the task's thread (or the adding
// one) and, like a ready callback, should only post, never wait or throw; an observer may drop
// the last handle of its own task.
template <typename T>
class BackgroundTask {
public:
    using Body = std::function<T(std::stop_token)>;

    explicit BackgroundTask(Body body) : m_state(std::make_shared<State>()) {
        m_state->body = std::move(body);
    }
    ~BackgroundTask() { cancel(); }

    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts the body on a thread of `tracker`; once only (std::logic_error after that). A task
    // cancelled before its start ends with CancellationError without running its body.
    void start(TaskTracker& tracker) {
        Body body;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->started) {
                throw std::logic_error("A background task can only be started once.");
            }
            m_state->started = true;
            body = std::move(m_state->body);
        }
        tracker.start(m_state->stop, [state = m_state, body = std::move(body)]() mutable {
            std::optional<T> value;
            std::exception_ptr error;
            try {
                if (state->stop.stop_requested()) {
                    throw CancellationError();
                }
                value.emplace(body(state->stop.get_token()));
            } catch (...) {
                error = std::current_exception();
            }
            body = nullptr;
            State::complete(std::move(state), std::move(value), error);
        });
    }

    // Requests the stop; returns at once.
    void cancel() { m_state->stop.request_stop(); }

    bool isDone() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }

    // Waits for the outcome: the value, or the body's exception rethrown. Must not be called on
    // the task's own thread (from an observer) before the task is done.
    T get() const {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return m_state->done; });
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        return *m_state->value;
    }

    // Calls `observer` once when the task is done: on the task's thread, or at once on this
    // thread when it is done already.
    void whenDone(std::function<void()> observer) {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->done) {
            m_state->observers.push_back(std::move(observer));
            return;
        }
        lock.unlock();
        observer();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::stop_source stop;
        Body body; // until the start
        bool started = false;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> observers;

        // Takes the state by value so that the observers, which may drop every handle, cannot
        // end its life while it is in use here.
        static void complete(std::shared_ptr<State> self, std::optional<T> v,
                             std::exception_ptr e) {
            std::vector<std::function<void()>> observers;
            {
                std::lock_guard lock(self->mutex);
                self->value = std::move(v);
                self->error = e;
                self->done = true;
                observers.swap(self->observers);
            }
            self->changed.notify_all();
            for (auto& observer : observers) {
                observer();
            }
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace tallvex
