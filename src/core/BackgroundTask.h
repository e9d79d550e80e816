#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tallvex {

// A piece of work on a thread of its own with exactly one outcome: a value or an error.
// The body receives a stop token and should end with CancellationError once a stop is
// requested. Destroying the task requests a stop and waits for the body to end, so keep the
// task until it is done when waiting is not acceptable (see whenDone).
template <typename T>
class BackgroundTask {
public:
    template <typename Body>
    explicit BackgroundTask(Body body) : m_state(std::make_shared<State>()) {
        m_thread =
            std::jthread([state = m_state, body = std::move(body)](std::stop_token stop) mutable {
                std::optional<T> value;
                std::exception_ptr error;
                try {
                    value.emplace(body(stop));
                } catch (...) {
                    error = std::current_exception();
                }
                state->complete(std::move(value), error);
            });
    }

    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    ~BackgroundTask() { cancel(); }

    void cancel() { m_thread.request_stop(); }

    bool isDone() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }

    // Waits for the outcome: the value, or the body's exception rethrown.
    T get() {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return m_state->done; });
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        return *m_state->value;
    }

    // Calls `callback` once when the task is done: on the task's thread, or at once on this
    // thread when it is done already. Like a ready callback, it should only post, never wait.
    void whenDone(std::function<void()> callback) {
        std::unique_lock lock(m_state->mutex);
        if (m_state->done) {
            lock.unlock();
            callback();
            return;
        }
        m_state->callback = std::move(callback);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::function<void()> callback;

        void complete(std::optional<T> v, std::exception_ptr e) {
            std::function<void()> cb;
            {
                std::lock_guard lock(mutex);
                value = std::move(v);
                error = e;
                done = true;
                cb = std::move(callback);
            }
            changed.notify_all();
            if (cb) {
                cb();
            }
        }
    };

    std::shared_ptr<State> m_state;
    std::jthread m_thread;
};

} // namespace tallvex
