#include "Platform/MotionPreference.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace {

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0;
         depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

namespace MotionPreference {

std::optional<bool> readEnableAnimations(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // A short wait: the answer is read once, and a missing portal must not hold the first paint.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = unwrapped(reply.arguments().constFirst());
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool reduceMotion()
{
    static const bool reduced = readEnableAnimations(QDBusConnection::sessionBus()) == std::optional<bool>(false);
    return reduced;
}

} // namespace MotionPreference
