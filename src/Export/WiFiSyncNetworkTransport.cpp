/*
 * Runs the engine's network side on one thread: a TCP server, and an optional service advertiser,
 * accept phones, and each socket's incoming bytes and write progress become calls on the engine.
 * Single-shot timers report back by their id. Provider runs go to the global thread pool and reach
 * the engine only through the shared mailbox, which queues each result on this object's thread and
 * drops it once the destructor has cleared the receiver. Each socket counts the bytes queued and
 * written, so the engine is told of every whole frame sent, in queue order. Closing a connection
 * erases its entry first, so any later signal for that id finds nothing and stops.
 */
#include "Export/WiFiSyncNetworkTransport.h"

#include "Utilities/MorrowlarkError.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

struct WiFiSyncNetworkTransport::Mailbox {
    QMutex mutex;
    WiFiSyncNetworkTransport* receiver = nullptr;

    // Queues the call on the receiver's thread; it is dropped when the receiver is gone by then.
    void post(std::function<void(WiFiSyncEngineCore&)> call)
    {
        // The destructor clears receiver under this same mutex, so once it has done so no new call
        // is queued; calls queued earlier have the target as their context object, and Qt discards
        // them if it is destroyed first.
        const QMutexLocker locker(&mutex);
        if (!receiver)
            return;
        WiFiSyncNetworkTransport* target = receiver;
        QMetaObject::invokeMethod(
            target, [target, call = std::move(call)] { call(target->m_core); }, Qt::QueuedConnection);
    }
};

// m_core reads m_options.timeouts and m_options.codeSource, which works because m_options is
// declared, and so initialised, before m_core.
WiFiSyncNetworkTransport::WiFiSyncNetworkTransport(QString serviceName, WiFiSyncArchivesProvider provider,
                                                   Options options)
    : m_serviceName(std::move(serviceName)), m_provider(std::move(provider)), m_options(std::move(options)),
      m_core(
          *this, [this](const WiFiSyncEvent& event) { emit this->event(event); }, m_options.timeouts,
          m_options.codeSource),
      m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->receiver = this;
}

WiFiSyncNetworkTransport::~WiFiSyncNetworkTransport()
{
    {
        // Cleared first, so pool threads still running stop posting into this object.
        const QMutexLocker locker(&m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }
    // Running providers see the flag and may return early; their results are then dropped by the
    // mailbox.
    for (const auto& cancellation : m_providerCancellations)
        cancellation.second->store(true);
    if (m_advertiser)
        m_advertiser->stop();
    // Sockets are children destroyed after this body; cutting their signals keeps a late
    // disconnected or error signal from calling into a half-destroyed transport.
    for (const auto& entry : m_sockets)
        entry.second.socket->disconnect(this);
}

std::optional<QString> WiFiSyncNetworkTransport::startListener()
{
    // The server is stored in m_server only after both listening and advertising succeed; on
    // either failure it is deleted and the error text returned, leaving nothing listening.
    auto* server = new QTcpServer(this);
    if (!server->listen(m_options.address, m_options.port)) {
        const QString error = server->errorString();
        delete server;
        return error;
    }
    if (m_options.makeAdvertiser) {
        std::unique_ptr<ServiceAdvertiser> advertiser = m_options.makeAdvertiser();
        const auto onFailure = [this](const QString& description) { m_core.listenerFailed(description); };
        // serverPort() is the port actually bound, which the system chooses when the options ask
        // for port 0.
        if (const std::optional<QString> error = advertiser->start(m_serviceName, server->serverPort(), onFailure)) {
            delete server;
            return error;
        }
        m_advertiser = std::move(advertiser);
    }
    m_server = server;
    connect(m_server, &QTcpServer::newConnection, this, &WiFiSyncNetworkTransport::acceptPending);
    connect(m_server, &QTcpServer::acceptError, this, [this] { m_core.listenerFailed(m_server->errorString()); });
    // Atomic, so listeningPort() can be read from other threads.
    m_listeningPort.store(m_server->serverPort());
    return std::nullopt;
}

void WiFiSyncNetworkTransport::closeListener()
{
    if (m_advertiser) {
        m_advertiser->stop();
        m_advertiser.reset();
    }
    if (m_server) {
        // Disconnected before closing, so no newConnection or acceptError reaches the engine after
        // it asked to stop listening; deleteLater keeps the server alive in case this runs inside
        // one of its own signal handlers.
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_listeningPort.store(0);
}

void WiFiSyncNetworkTransport::acceptPending()
{
    // m_server is checked on every pass because the engine may close the listener while handling
    // connectionOpened.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this);
        // Qt would otherwise buffer whatever the phone sends before anyone reads it.
        socket->setReadBufferSize(readChunk);
        // Ids start at 1 and are never reused, so a lambda left over from a closed connection
        // never matches a newer one.
        const ConnectionID connection = ++m_lastConnection;
        m_sockets[connection].socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readAvailable(connection); });
        connect(socket, &QTcpSocket::bytesWritten, this,
                [this, connection](qint64 bytes) { handleBytesWritten(connection, bytes); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, connection] { handleSocketEnd(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { handleSocketEnd(connection); });
        m_core.connectionOpened(connection);
        // The engine may already have closed the connection in connectionOpened; if not, bytes
        // that arrived before readyRead was connected are read now.
        if (m_sockets.count(connection) != 0)
            readAvailable(connection);
    }
}

void WiFiSyncNetworkTransport::readAvailable(ConnectionID connection)
{
    for (;;) {
        // Looked up again on every pass because bytesReceived may close the connection and erase
        // its entry.
        const auto entry = m_sockets.find(connection);
        if (entry == m_sockets.end() || entry->second.socket->bytesAvailable() <= 0)
            return;
        const QByteArray chunk = entry->second.socket->read(readChunk);
        if (chunk.isEmpty())
            return;
        m_core.bytesReceived(connection, chunk);
    }
}

void WiFiSyncNetworkTransport::handleBytesWritten(ConnectionID connection, qint64 bytes)
{
    auto entry = m_sockets.find(connection);
    if (entry == m_sockets.end())
        return;
    // written is a running stream offset; each frame ends at an offset recorded in sendFrame, so
    // frames of 10 and 20 bytes end at 10 and 30, and 15 bytes written reports only the first.
    entry->second.written += bytes;
    for (;;) {
        // Looked up again because frameSent may close the connection; reporting stops at the first
        // frame not yet fully written.
        entry = m_sockets.find(connection);
        if (entry == m_sockets.end() || entry->second.frameEnds.empty() ||
            entry->second.frameEnds.front() > entry->second.written)
            return;
        entry->second.frameEnds.pop_front();
        m_core.frameSent(connection);
    }
}

// The end of the stream or a socket error: what arrived before it is handled first, so a "bye" followed at once by
// the close still finishes the send.
void WiFiSyncNetworkTransport::handleSocketEnd(ConnectionID connection)
{
    // errorOccurred and disconnected can both fire for one end; the first erases the entry and the
    // second returns here.
    if (m_sockets.count(connection) == 0)
        return;
    readAvailable(connection);
    m_core.connectionDropped(connection);
    closeConnection(connection);
}

void WiFiSyncNetworkTransport::sendFrame(ConnectionID connection, const QByteArray& frame)
{
    const auto entry = m_sockets.find(connection);
    if (entry == m_sockets.end())
        return;
    Socket& state = entry->second;
    // queued is the total byte count ever queued, so the pushed value is where this frame ends in
    // the stream; an unknown connection drops the frame silently.
    state.queued += frame.size();
    state.frameEnds.push_back(state.queued);
    state.socket->write(frame);
}

void WiFiSyncNetworkTransport::closeConnection(ConnectionID connection)
{
    const auto entry = m_sockets.find(connection);
    if (entry == m_sockets.end())
        return;
    QTcpSocket* socket = entry->second.socket;
    // Erased and disconnected before abort, since abort can emit disconnected at once and it must
    // not reach handleSocketEnd; deleteLater in case this runs inside one of the socket's signals.
    m_sockets.erase(entry);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void WiFiSyncNetworkTransport::startProvider(quint64 generation)
{
    // One flag per generation, kept so cancelProvider can set it later.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_providerCancellations[generation] = cancelled;
    // The task captures copies of the provider and the mailbox pointer, not this, so the pool
    // thread never touches the transport; progress, the result and any failure all go back through
    // the mailbox.
    QThreadPool::globalInstance()->start([provider = m_provider, mailbox = m_mailbox, cancelled, generation] {
        const WiFiSyncProgress progress = [mailbox, generation](int done, int total) {
            mailbox->post([=](WiFiSyncEngineCore& core) { core.providerProgress(generation, done, total); });
        };
        const WiFiSyncCancellation isCancelled = [cancelled] { return cancelled->load(); };
        QString failure;
        // Exactly one of providerFinished or providerFailed is posted for each run; a
        // MorrowlarkError gives its own description, any other std::exception its what() text, and
        // anything else a fixed sentence.
        try {
            WiFiSyncArchives archives = provider(progress, isCancelled);
            mailbox->post([generation, archives = std::move(archives)](WiFiSyncEngineCore& core) {
                core.providerFinished(generation, archives);
            });
            return;
        } catch (const MorrowlarkError& error) {
            failure = error.errorDescription();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("An unknown error occurred.");
        }
        mailbox->post([generation, failure](WiFiSyncEngineCore& core) { core.providerFailed(generation, failure); });
    });
}

void WiFiSyncNetworkTransport::cancelProvider(quint64 generation)
{
    // An unknown or already cancelled generation is ignored.
    const auto entry = m_providerCancellations.find(generation);
    if (entry == m_providerCancellations.end())
        return;
    // The flag is set before the entry goes, so the running task still sees it through its own
    // shared pointer.
    entry->second->store(true);
    m_providerCancellations.erase(entry);
}

void WiFiSyncNetworkTransport::armTimer(quint64 timer, std::chrono::milliseconds delay)
{
    // With this as context the timer never fires after the transport is destroyed; the engine
    // decides whether the id still matters.
    QTimer::singleShot(delay, this, [this, timer] { m_core.timerFired(timer); });
}
