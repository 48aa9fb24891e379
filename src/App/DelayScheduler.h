#pragma once

#include <chrono>
#include <functional>

#include <QtGlobal>

// Runs a callback once after a delay on the main thread. The application uses timers; tests use a clock of
// their own that they move by hand, so no test ever waits.
class DelayScheduler {
public:
    // Zero is never a handle, so it can stand for "nothing pending".
    using Handle = quint64;

    virtual ~DelayScheduler() = default;

    virtual Handle start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    // A handle that already ran, was cancelled or is zero is ignored.
    virtual void cancel(Handle handle) = 0;
};
