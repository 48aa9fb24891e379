/*
 * Runs each delayed callback on its own single-shot timer owned by the scheduler, tracked by a
 * handle so it can be cancelled.
 */
#include "App/TimerDelayScheduler.h"

#include <QTimer>

TimerDelayScheduler::TimerDelayScheduler(QObject* parent) : QObject(parent) {}

TimerDelayScheduler::~TimerDelayScheduler()
{
    // Timers still pending are deleted without firing.
    qDeleteAll(m_timers);
}

DelayScheduler::Handle TimerDelayScheduler::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    // Handles count up from one, so zero is never issued.
    const Handle handle = ++m_lastHandle;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, handle, callback = std::move(callback)] {
        // Removed before the callback, so cancelling this handle from inside it does nothing.
        if (QTimer* done = m_timers.take(handle))
            done->deleteLater();
        callback();
    });
    m_timers.insert(handle, timer);
    timer->start(delay);
    return handle;
}

void TimerDelayScheduler::cancel(Handle handle)
{
    if (QTimer* timer = m_timers.take(handle)) {
        timer->stop();
        timer->deleteLater();
    }
}
