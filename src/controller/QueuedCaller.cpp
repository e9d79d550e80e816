#include "QueuedCaller.h"

#include <QMetaObject>

#include <utility>

namespace tallvex::controller {

QueuedCaller::QueuedCaller() : m_shared(std::make_shared<Shared>()) {
    m_shared->mailbox = this;
}

QueuedCaller::~QueuedCaller() {
    close();
}

void QueuedCaller::close() {
    std::vector<std::function<void()>> dropped;
    std::lock_guard lock(m_shared->mutex);
    m_shared->open = false;
    dropped.swap(m_shared->calls);
}

void QueuedCaller::Poster::operator()(std::function<void()> call) const {
    // Under the lock close() cannot run meanwhile, so the mailbox is alive while it is woken, and
    // Qt drops the wake-up if the mailbox dies before it arrives.
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->open) {
        return;
    }
    const bool wake = m_shared->calls.empty(); // otherwise a wake-up is on its way already
    m_shared->calls.push_back(std::move(call));
    if (wake) {
        QMetaObject::invokeMethod(m_shared->mailbox, "deliver", Qt::QueuedConnection);
    }
}

void QueuedCaller::deliver() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(m_shared->mutex);
        calls.swap(m_shared->calls);
    }
    for (auto& call : calls) {
        call();
    }
}

} // namespace tallvex::controller
