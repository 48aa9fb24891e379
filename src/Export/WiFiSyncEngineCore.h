#pragma once

#include "Export/WiFiSyncArchives.h"
#include "Export/WiFiSyncEvent.h"
#include "Export/WiFiSyncFrameDecoder.h"
#include "Export/WiFiSyncTransport.h"

#include <QJsonObject>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

// How long a connected phone may take to say hello, and then to send the right code, before it is dropped; and
// how long a phone that is being told why its session ended may take to read that before it is closed anyway.
struct WiFiSyncTimeouts {
    std::chrono::milliseconds hello{30000};
    std::chrono::milliseconds code{120000};
    std::chrono::milliseconds errorDelivery{5000};
};

// The protocol of a send to the phone as a state machine: it is fed what happened on the network, the clock and
// the archives provider, acts through its transport and reports events. It keeps no thread of its own; its owner
// makes every call from one thread.
class WiFiSyncEngineCore {
public:
    using ConnectionID = WiFiSyncTransport::ConnectionID;
    using EventHandler = std::function<void(const WiFiSyncEvent&)>;
    // A number from 0 to 9999 for each pairing.
    using CodeSource = std::function<quint32()>;

    enum class Phase { awaitingHello, awaitingCode, preparingArchives, sendingArchives, awaitingBye, closed };

    // Frames from the phone carry control messages only.
    static constexpr quint32 inboundPayloadLimit = 64 * 1024;
    static constexpr int maximumWrongCodes = 3;

    WiFiSyncEngineCore(WiFiSyncTransport& transport, EventHandler onEvent, WiFiSyncTimeouts timeouts = {},
                       CodeSource codeSource = systemCode);

    void start();
    // Ends everything without an event or a frame; a stopped engine never starts again.
    void stop();
    void listenerFailed(const QString& description);
    // A phone connected to the listener; it is served, turned away or closed.
    void connectionOpened(ConnectionID connection);
    void connectionDropped(ConnectionID connection);
    void bytesReceived(ConnectionID connection, QByteArrayView bytes);
    // The oldest frame queued on the connection has been handed to the network whole.
    void frameSent(ConnectionID connection);
    void providerProgress(quint64 generation, int done, int total);
    void providerFinished(quint64 generation, const WiFiSyncArchives& archives);
    void providerFailed(quint64 generation, const QString& description);
    void timerFired(quint64 timer);

    Phase phase() const { return m_phase; }
    bool isStopped() const { return m_stopped; }
    std::optional<ConnectionID> connection() const { return m_connection; }

    // The progress title of a provider file name: "Morrowlark-team-notes.morrowlarkarchive" gives "Team Notes".
    static QString displayTitle(QStringView suggestedFilename);
    static quint32 systemCode();

private:
    using Completion = std::function<void()>;

    void emitEvent(const WiFiSyncEvent& event);
    void closeListener();
    void sendFrame(const QJsonObject& message, Completion completion = {});
    void sendFrameTo(ConnectionID connection, const QByteArray& payload, Completion completion);
    void sendErrorThenClose(ConnectionID connection, const QString& message);
    void closeTold(ConnectionID connection);
    void forgetTold(ConnectionID connection);
    void forgetConnection();
    void dropStranger();
    void armTimer(std::chrono::milliseconds delay);
    void endProviderRun();

    void drainFrames();
    void handlePayload(const QByteArray& payload);
    void handleHello(const QJsonObject& message);
    void handleCode(const QJsonObject& message);
    void lockOut();
    void finishLockOut();
    void handleBye();
    void beginSending(const WiFiSyncArchives& archives);
    void sendArchive(int index);
    void failSession(const QString& message, bool alreadyNotifiedPhone);
    void resetForNextConnection(bool notifyWaiting);
    void handleConnectionDrop(ConnectionID connection);

    WiFiSyncTransport& m_transport;
    EventHandler m_onEvent;
    WiFiSyncTimeouts m_timeouts;
    CodeSource m_codeSource;

    bool m_listening = false;
    std::optional<ConnectionID> m_connection;
    WiFiSyncFrameDecoder m_decoder{inboundPayloadLimit};
    Phase m_phase = Phase::awaitingHello;
    QString m_pairedDeviceName;
    QString m_expectedCode;
    // Counted for the whole engine, so reconnecting gives no fresh guesses.
    int m_wrongCodeAttempts = 0;
    bool m_lockedOut = false;
    int m_archiveCount = 0;
    int m_skippedCount = 0;
    QList<WiFiSyncArchive> m_archives;
    bool m_stopped = false;

    // Each pairing's provider run has its own generation; 0 while none runs for the current session.
    quint64 m_lastGeneration = 0;
    quint64 m_activeGeneration = 0;
    // Only the most recently armed timer counts.
    quint64 m_lastTimer = 0;
    quint64 m_activeTimer = 0;
    // Completions of the frames queued on each connection, oldest first; empty ones stand for frames sent without.
    std::map<ConnectionID, std::deque<Completion>> m_pendingSends;
    // Connections being told why they end, by the timer that closes them if the phone stops reading.
    std::map<quint64, ConnectionID> m_errorDeadlines;
};
