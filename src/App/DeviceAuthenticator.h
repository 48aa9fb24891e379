#pragma once

#include "App/LocalDeviceAuthenticationResult.h"

#include <QFuture>
#include <QString>

// Asks the person at the machine to prove they own the account before the library is shown. The lock holds
// no authenticator state of its own, so tests put a scripted one in its place.
class DeviceAuthenticator {
public:
    virtual ~DeviceAuthenticator() = default;

    // Shows `reason` to the user. The future never fails: every outcome, a cancellation included, is a result.
    virtual QFuture<LocalDeviceAuthenticationResult> authenticate(const QString& reason) = 0;
};
