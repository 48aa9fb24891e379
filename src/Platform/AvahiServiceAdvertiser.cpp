#include "Platform/AvahiServiceAdvertiser.h"

#include "Utilities/MorrowlarkLog.h"

#include <QFileInfo>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace {

// Each collision takes the next alternative name; a daemon that refuses them all is reported, not looped on.
constexpr int maximumRenames = 32;

QString errorText(int error)
{
    // Avahi's own words ("Daemon not running") name neither the service nor what to do about it.
    if (error == AVAHI_ERR_NO_DAEMON)
        return AvahiServiceAdvertiser::daemonNotRunningMessage();
    return QString::fromUtf8(avahi_strerror(error));
}

} // namespace

QString AvahiServiceAdvertiser::daemonNotRunningMessage()
{
    // The test systemd itself uses to tell whether it runs the machine.
    return daemonNotRunningMessage(QFileInfo(QStringLiteral("/run/systemd/system")).isDir());
}

QString AvahiServiceAdvertiser::daemonNotRunningMessage(bool systemdRuns)
{
    // Without systemd the daemon is started by hand, after the system bus it needs; the bus's init script does
    // nothing when the bus already runs.
    const QString command = systemdRuns ? QStringLiteral("sudo systemctl enable --now avahi-daemon")
                                        : QStringLiteral("sudo service dbus start && sudo avahi-daemon -D");
    return QStringLiteral("the Avahi service (avahi-daemon), which lets your phone find this computer, isn’t running. "
                          "Start it with “%1”, then try again.")
        .arg(command);
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser()
{
    stop();
}

std::optional<QString> AvahiServiceAdvertiser::start(const QString& serviceName, quint16 port, FailureHandler onFailure)
{
    stop();
    m_name = serviceName.toUtf8();
    m_port = port;
    m_onFailure = std::move(onFailure);
    m_failed = false;
    m_startError.reset();
    // The client reports its first state from inside avahi_client_new, so a failure there belongs to this call.
    m_starting = true;
    int error = 0;
    m_client = avahi_client_new(m_poll.api(), AvahiClientFlags(0), clientChanged, this, &error);
    m_starting = false;
    if (!m_client)
        return errorText(error);
    if (m_startError) {
        const std::optional<QString> failure = m_startError;
        stop();
        return failure;
    }
    return std::nullopt;
}

void AvahiServiceAdvertiser::stop()
{
    if (m_group) {
        avahi_entry_group_free(m_group);
        m_group = nullptr;
    }
    if (m_client) {
        avahi_client_free(m_client);
        m_client = nullptr;
    }
}

void AvahiServiceAdvertiser::clientChanged(AvahiClient* client, AvahiClientState state, void* userdata)
{
    auto* self = static_cast<AvahiServiceAdvertiser*>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        self->registerService(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)negotiated; the service is added again once the daemon runs.
        if (self->m_group)
            avahi_entry_group_reset(self->m_group);
        break;
    case AVAHI_CLIENT_FAILURE:
        self->fail(errorText(avahi_client_errno(client)));
        break;
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

void AvahiServiceAdvertiser::groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
{
    auto* self = static_cast<AvahiServiceAdvertiser*>(userdata);
    switch (state) {
    case AVAHI_ENTRY_GROUP_COLLISION:
        self->takeAlternativeName();
        avahi_entry_group_reset(group);
        self->registerService(avahi_entry_group_get_client(group));
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        self->fail(errorText(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        qCInfo(MorrowlarkLog::app, "The Wi-Fi sync service is announced on port %u", unsigned(self->m_port));
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
}

void AvahiServiceAdvertiser::registerService(AvahiClient* client)
{
    if (!m_group) {
        // The group reports its first state from inside avahi_entry_group_new, before m_group is set.
        m_group = avahi_entry_group_new(client, groupChanged, this);
        if (!m_group) {
            fail(errorText(avahi_client_errno(client)));
            return;
        }
    }
    if (!avahi_entry_group_is_empty(m_group))
        return;
    for (int attempt = 0;; ++attempt) {
        const int result =
            avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          m_name.constData(), serviceType, nullptr, nullptr, m_port, nullptr);
        if (result == AVAHI_OK)
            break;
        if (result != AVAHI_ERR_COLLISION || attempt == maximumRenames) {
            fail(errorText(result));
            return;
        }
        takeAlternativeName();
    }
    if (const int result = avahi_entry_group_commit(m_group); result < 0)
        fail(errorText(result));
}

void AvahiServiceAdvertiser::takeAlternativeName()
{
    char* alternative = avahi_alternative_service_name(m_name.constData());
    m_name = QByteArray(alternative);
    avahi_free(alternative);
}

void AvahiServiceAdvertiser::fail(const QString& description)
{
    if (m_starting) {
        if (!m_startError)
            m_startError = description;
        return;
    }
    if (m_failed || !m_onFailure)
        return;
    m_failed = true;
    QMetaObject::invokeMethod(
        &m_context, [handler = m_onFailure, description] { handler(description); }, Qt::QueuedConnection);
}
