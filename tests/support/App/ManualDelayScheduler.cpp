#include "ManualDelayScheduler.h"

#include <algorithm>

DelayScheduler::Handle ManualDelayScheduler::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    m_requested.append(delay);
    m_pending.append({++m_lastHandle, m_now + delay, std::move(callback)});
    return m_lastHandle;
}

void ManualDelayScheduler::cancel(Handle handle)
{
    m_pending.removeIf([handle](const Pending& pending) { return pending.handle == handle; });
}

void ManualDelayScheduler::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds target = m_now + by;
    for (;;) {
        auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
            return a.due < b.due || (a.due == b.due && a.handle < b.handle);
        });
        if (next == m_pending.end() || next->due > target)
            break;
        m_now = next->due;
        std::function<void()> callback = std::move(next->callback);
        m_pending.erase(next);
        callback();
    }
    m_now = target;
}
