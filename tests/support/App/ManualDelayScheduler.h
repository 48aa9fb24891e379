#pragma once

#include "App/DelayScheduler.h"

#include <QList>

// A scheduler on a virtual clock that only the test moves; callbacks run in due order inside advance().
class ManualDelayScheduler final : public DelayScheduler {
public:
    Handle start(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(Handle handle) override;

    // Moves the clock forward, running every callback that falls due on the way.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return m_now; }
    qsizetype pendingCount() const { return m_pending.size(); }
    // Delays asked for so far, in the order asked.
    const QList<std::chrono::milliseconds>& requestedDelays() const { return m_requested; }

private:
    struct Pending {
        Handle handle;
        std::chrono::milliseconds due;
        std::function<void()> callback;
    };

    std::chrono::milliseconds m_now{0};
    Handle m_lastHandle = 0;
    QList<Pending> m_pending;
    QList<std::chrono::milliseconds> m_requested;
};
