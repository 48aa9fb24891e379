#pragma once

#include "Platform/AvahiQtPoll.h"
#include "Platform/ServiceAdvertiser.h"

#include <QByteArray>
#include <QObject>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>

// Announces the sync service through the Avahi daemon on the system bus. Avahi calls back on the thread that
// started it, through that thread's event loop.
class AvahiServiceAdvertiser : public ServiceAdvertiser {
public:
    static constexpr const char* serviceType = "_morrowlark._tcp";

    // Why nothing can be announced when the daemon is not there, with how to start it on this machine: through
    // systemd where systemd runs it, else directly.
    static QString daemonNotRunningMessage();
    static QString daemonNotRunningMessage(bool systemdRuns);

    AvahiServiceAdvertiser() = default;
    ~AvahiServiceAdvertiser() override;

    std::optional<QString> start(const QString& serviceName, quint16 port, FailureHandler onFailure) override;
    void stop() override;

    // The name asked for, or the alternative taken after a name collision.
    QString registeredName() const { return QString::fromUtf8(m_name); }

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata);
    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);

    void registerService(AvahiClient* client);
    void takeAlternativeName();
    void fail(const QString& description);

    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    QByteArray m_name;
    quint16 m_port = 0;
    FailureHandler m_onFailure;
    bool m_starting = false;
    bool m_failed = false;
    std::optional<QString> m_startError;
    // Failures are reported from the event loop, never from inside Avahi's callbacks, and only while this lives.
    QObject m_context;
};
