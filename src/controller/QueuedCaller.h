#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tallvex::controller {

// Hands calls from worker threads to the thread this object lives on (the GUI thread), in the
// order they were posted, for as long as it is open. Workers queue a call under a lock of ours and
// wake this object with a queued slot call that carries nothing, so each call is built on the
// worker and run here with the hand-over visible to the thread sanitizer. Closing it (before the
// owner dies) drops what waits, and posters then post nothing, without a race against the end.
class QueuedCaller : public QObject {
    Q_OBJECT

    struct Shared {
        std::mutex mutex;
        bool open = true;
        std::vector<std::function<void()>> calls;
        QueuedCaller* mailbox = nullptr;
    };

public:
    // What workers keep: cheap to copy, callable from any thread.
    class Poster {
    public:
        void operator()(std::function<void()> call) const;

    private:
        friend class QueuedCaller;
        explicit Poster(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        std::shared_ptr<Shared> m_shared;
    };

    QueuedCaller();
    ~QueuedCaller() override;

    Poster poster() const { return Poster(m_shared); }
    // Drops the waiting calls; from now on posters post nothing. Called on this object's thread.
    void close();

private:
    Q_INVOKABLE void deliver();

    std::shared_ptr<Shared> m_shared;
};

} // namespace tallvex::controller
