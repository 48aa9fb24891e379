#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// Announces the sync service on the local network. It is created, started and stopped on the thread that owns
// the listener, and reports a later failure on that thread.
class ServiceAdvertiser {
public:
    using FailureHandler = std::function<void(const QString& description)>;

    virtual ~ServiceAdvertiser() = default;

    // Registers "_morrowlark._tcp" under the name for the port; returns why that could not begin, or nothing.
    // onFailure receives the description of a failure after a successful start.
    virtual std::optional<QString> start(const QString& serviceName, quint16 port, FailureHandler onFailure) = 0;
    virtual void stop() = 0;
};
