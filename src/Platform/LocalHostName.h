#pragma once

#include <QDBusConnection>
#include <QFuture>
#include <QString>
#include <optional>

// The name the user gave the computer, as the local network should see it.
class LocalHostName {
public:
    LocalHostName() = delete;

    // The pretty host name from hostnamed on the system bus, else the machine's host name, else "Mac".
    static QString current();
    // The same, asking hostnamed on the given bus; a call is given at most half a second.
    static QString current(const QDBusConnection& bus);
    // current() on the thread pool, for callers on the main thread that must not wait for the bus.
    static QFuture<QString> lookUp();
    // The first of the two that is not blank, trimmed; "Mac" when both are.
    static QString choose(const std::optional<QString>& prettyHostname, const QString& machineHostname);
};
