#include "App/LocalDeviceAuthenticationResult.h"

QString LocalDeviceAuthenticationResult::unavailableMessage()
{
    return QStringLiteral("Turn on a Mac password or Touch ID to protect your Morrowlark library.");
}

QString LocalDeviceAuthenticationResult::failedMessage()
{
    return QStringLiteral("Morrowlark couldn’t confirm your Mac password. Try again to open your library.");
}
