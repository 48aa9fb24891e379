/*
 * Declares a delay scheduler backed by precise single-shot Qt timers, with a map from handle to
 * pending timer and a counter that issues the handles.
 */
#pragma once

#include "App/DelayScheduler.h"

#include <QHash>
#include <QObject>

class QTimer;

// The application's scheduler: one precise single-shot timer per pending callback.
class TimerDelayScheduler final : public QObject, public DelayScheduler {
    Q_OBJECT

public:
    explicit TimerDelayScheduler(QObject* parent = nullptr);
    ~TimerDelayScheduler() override;

    Handle start(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(Handle handle) override;

private:
    QHash<Handle, QTimer*> m_timers;
    Handle m_lastHandle = 0;
};
