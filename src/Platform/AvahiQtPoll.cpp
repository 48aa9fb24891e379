#include "Platform/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>
#include <avahi-common/timeval.h>
#include <limits>

// Avahi leaves these two types to each main-loop adapter to define.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    // The events of the dispatch in progress, which the callback may ask for.
    int happened = 0;
};

struct AvahiTimeout {
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace {

// The callback may free the watch, so nothing of it is touched once the callback was called.
void dispatchWatch(AvahiWatch* watch, int event)
{
    watch->happened = event;
    watch->callback(watch, watch->fd, static_cast<AvahiWatchEvent>(event), watch->userdata);
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    watch->readNotifier->setEnabled((events & AVAHI_WATCH_IN) != 0);
    watch->writeNotifier->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto* watch = new AvahiWatch{fd, callback, userdata, new QSocketNotifier(fd, QSocketNotifier::Read),
                                 new QSocketNotifier(fd, QSocketNotifier::Write)};
    QObject::connect(watch->readNotifier, &QSocketNotifier::activated,
                     [watch] { dispatchWatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->writeNotifier, &QSocketNotifier::activated,
                     [watch] { dispatchWatch(watch, AVAHI_WATCH_OUT); });
    watchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    return static_cast<AvahiWatchEvent>(watch->happened);
}

// A notifier may be the one whose signal is being delivered, so it is deleted once that delivery is over.
void retire(QObject* object)
{
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    object->deleteLater();
}

void watchFree(AvahiWatch* watch)
{
    watch->readNotifier->setEnabled(false);
    watch->writeNotifier->setEnabled(false);
    retire(watch->readNotifier);
    retire(watch->writeNotifier);
    delete watch;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when)
{
    if (!when) {
        timeout->timer->stop();
        return;
    }
    // avahi_age is negative for a moment still to come; round up so the callback never runs early.
    const AvahiUsec remaining = -avahi_age(when);
    const qint64 milliseconds = remaining <= 0 ? 0 : (remaining + 999) / 1000;
    timeout->timer->start(static_cast<int>(qMin<qint64>(milliseconds, std::numeric_limits<int>::max())));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback, void* userdata)
{
    auto* timeout = new AvahiTimeout{new QTimer, callback, userdata};
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, when);
    return timeout;
}

void timeoutFree(AvahiTimeout* timeout)
{
    timeout->timer->stop();
    retire(timeout->timer);
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
    : m_api{this, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree}
{
}
