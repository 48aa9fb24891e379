#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

// What the sync engine's state machine asks of the network and the clock. Calls never reach back into the engine
// before they return; outcomes arrive later as calls on the engine (frame sent, connection dropped, timer fired).
class WiFiSyncTransport {
public:
    using ConnectionID = quint64;

    virtual ~WiFiSyncTransport() = default;

    // Listens and advertises; returns the description of why that failed, or nothing.
    virtual std::optional<QString> startListener() = 0;
    virtual void closeListener() = 0;
    // Queues one whole frame; frames of a connection complete in the order they were queued.
    virtual void sendFrame(ConnectionID connection, const QByteArray& frame) = 0;
    // Closes at once, discarding what is still queued; closing an unknown connection does nothing.
    virtual void closeConnection(ConnectionID connection) = 0;
    virtual void startProvider(quint64 generation) = 0;
    virtual void cancelProvider(quint64 generation) = 0;
    // Fires once after the delay; the engine ignores a timer it no longer waits for.
    virtual void armTimer(quint64 timer, std::chrono::milliseconds delay) = 0;
};
