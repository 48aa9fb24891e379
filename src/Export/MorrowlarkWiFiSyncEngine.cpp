/*
 * Hosts a WiFiSyncNetworkTransport on its own QThread: calls are posted to it queued, and its
 * events come back queued to the engine's thread.
 */
#include "Export/MorrowlarkWiFiSyncEngine.h"

MorrowlarkWiFiSyncEngine::MorrowlarkWiFiSyncEngine(const QString& serviceName,
                                                   WiFiSyncArchivesProvider archivesProvider, Options options,
                                                   QObject* parent)
    : QObject(parent),
      m_transport(new WiFiSyncNetworkTransport(serviceName, std::move(archivesProvider), std::move(options)))
{
    m_thread.setObjectName(QLatin1String(threadName));
    // The transport has no parent, which moveToThread requires, and is moved before the thread
    // starts, so its queued work all happens on m_thread.
    m_transport->moveToThread(&m_thread);
    connect(m_transport, &WiFiSyncNetworkTransport::event, this, &MorrowlarkWiFiSyncEngine::event,
            Qt::QueuedConnection);
    m_thread.start();
}

MorrowlarkWiFiSyncEngine::~MorrowlarkWiFiSyncEngine()
{
    // Disconnecting first keeps events posted during shutdown from reaching the engine; the
    // blocking call then stops and deletes the transport on its own thread, so this destructor
    // must not run on that thread.
    disconnect(m_transport, nullptr, this, nullptr);
    WiFiSyncNetworkTransport* transport = m_transport;
    QMetaObject::invokeMethod(
        transport,
        [transport] {
            transport->stop();
            delete transport;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void MorrowlarkWiFiSyncEngine::start()
{
    QMetaObject::invokeMethod(m_transport, &WiFiSyncNetworkTransport::start, Qt::QueuedConnection);
}

void MorrowlarkWiFiSyncEngine::stop()
{
    QMetaObject::invokeMethod(m_transport, &WiFiSyncNetworkTransport::stop, Qt::QueuedConnection);
}

quint16 MorrowlarkWiFiSyncEngine::listeningPort() const
{
    return m_transport->listeningPort();
}

QString MorrowlarkWiFiSyncEngine::displayTitle(QStringView suggestedFilename)
{
    return WiFiSyncEngineCore::displayTitle(suggestedFilename);
}
