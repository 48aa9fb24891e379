#pragma once

#include "Export/WiFiSyncArchives.h"
#include "Export/WiFiSyncEngineCore.h"
#include "Export/WiFiSyncEvent.h"
#include "Platform/ServiceAdvertiser.h"

#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <deque>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

// The sync engine's network side: a TCP listener, one socket per phone, timers and the provider runs, all living on
// the engine's thread, feeding what happens into the state machine it owns.
class WiFiSyncNetworkTransport : public QObject, private WiFiSyncTransport {
    Q_OBJECT
public:
    using AdvertiserFactory = std::function<std::unique_ptr<ServiceAdvertiser>()>;

    struct Options {
        QHostAddress address = QHostAddress::Any;
        quint16 port = 0;
        WiFiSyncTimeouts timeouts;
        WiFiSyncEngineCore::CodeSource codeSource = WiFiSyncEngineCore::systemCode;
        // Without one the service is not announced; the phone must be given the port.
        AdvertiserFactory makeAdvertiser;
    };

    // Each read takes at most this much from a socket, which buffers no more than that either.
    static constexpr qint64 readChunk = 65536;

    WiFiSyncNetworkTransport(QString serviceName, WiFiSyncArchivesProvider provider, Options options);
    ~WiFiSyncNetworkTransport() override;

    void start() { m_core.start(); }
    void stop() { m_core.stop(); }
    // The port listened on, 0 when not listening; readable from any thread.
    quint16 listeningPort() const { return m_listeningPort.load(); }

signals:
    // A signal, never called as QObject's event handler is, so hiding that name costs nothing; clang warns of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    void event(const WiFiSyncEvent& event);
#pragma GCC diagnostic pop

private:
    struct Socket {
        QTcpSocket* socket = nullptr;
        // Stream offsets at which each queued frame ends, oldest first.
        std::deque<qint64> frameEnds;
        qint64 queued = 0;
        qint64 written = 0;
    };
    // Lets provider runs on pool threads post back only while this object lives.
    struct Mailbox;

    std::optional<QString> startListener() override;
    void closeListener() override;
    void sendFrame(ConnectionID connection, const QByteArray& frame) override;
    void closeConnection(ConnectionID connection) override;
    void startProvider(quint64 generation) override;
    void cancelProvider(quint64 generation) override;
    void armTimer(quint64 timer, std::chrono::milliseconds delay) override;

    void acceptPending();
    void readAvailable(ConnectionID connection);
    void handleBytesWritten(ConnectionID connection, qint64 bytes);
    void handleSocketEnd(ConnectionID connection);

    QString m_serviceName;
    WiFiSyncArchivesProvider m_provider;
    Options m_options;
    WiFiSyncEngineCore m_core;
    QTcpServer* m_server = nullptr;
    std::unique_ptr<ServiceAdvertiser> m_advertiser;
    std::map<ConnectionID, Socket> m_sockets;
    ConnectionID m_lastConnection = 0;
    std::map<quint64, std::shared_ptr<std::atomic<bool>>> m_providerCancellations;
    std::shared_ptr<Mailbox> m_mailbox;
    std::atomic<quint16> m_listeningPort{0};
};
