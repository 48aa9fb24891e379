#pragma once

#include <QString>

// The outcome of one unlock prompt. Only the two cases that are no success and no cancellation carry a
// message, the text the caller shows.
struct LocalDeviceAuthenticationResult {
    enum class Kind { unavailable, failed, authenticated, cancelled };

    Kind kind = Kind::cancelled;
    QString message;

    static LocalDeviceAuthenticationResult unavailable(const QString& text = unavailableMessage())
    {
        return {Kind::unavailable, text};
    }
    static LocalDeviceAuthenticationResult failed(const QString& text = failedMessage())
    {
        return {Kind::failed, text};
    }
    static LocalDeviceAuthenticationResult authenticated() { return {Kind::authenticated, QString()}; }
    static LocalDeviceAuthenticationResult cancelled() { return {Kind::cancelled, QString()}; }

    static QString unavailableMessage();
    static QString failedMessage();

    friend bool operator==(const LocalDeviceAuthenticationResult&, const LocalDeviceAuthenticationResult&) = default;
};
