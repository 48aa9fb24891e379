#pragma once

#include <avahi-common/watch.h>

// Avahi's main-loop hooks served by the Qt event loop of the thread that creates it: socket watches become socket
// notifiers and time-outs single-shot timers, so every Avahi callback runs on that thread. Debian ships no such
// adapter for Qt 6.
class AvahiQtPoll {
public:
    AvahiQtPoll();

    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &m_api; }

private:
    AvahiPoll m_api;
};
