#include "Platform/LocalHostName.h"

#include "Utilities/MainThreadFuture.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace {

std::optional<QString> prettyHostname(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

QString LocalHostName::current()
{
    return current(QDBusConnection::systemBus());
}

QString LocalHostName::current(const QDBusConnection& bus)
{
    return choose(prettyHostname(bus), QSysInfo::machineHostName());
}

QFuture<QString> LocalHostName::lookUp()
{
    return runOnPool([] { return current(); });
}

QString LocalHostName::choose(const std::optional<QString>& prettyHostname, const QString& machineHostname)
{
    if (prettyHostname && !prettyHostname->trimmed().isEmpty())
        return prettyHostname->trimmed();
    if (!machineHostname.trimmed().isEmpty())
        return machineHostname.trimmed();
    return QStringLiteral("Mac");
}
