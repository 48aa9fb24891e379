/*
 * Starts and stops the single Wi-Fi send server the view model owns. The first begin builds it
 * from the injected factory, or directly when no factory is set, with an archives provider over
 * the store for the given scope. Later begins while it exists only start it again, so their scope
 * is not used.
 */
#include "App/AppViewModel.h"

void AppViewModel::setWiFiSyncServerFactory(WiFiSyncServerFactory factory)
{
    m_wifiSyncServerFactory = std::move(factory);
}

void AppViewModel::setWiFiSyncArchivesOptions(WiFiSyncArchivesSource::Options options)
{
    m_wifiSyncArchivesOptions = std::move(options);
}

void AppViewModel::beginWiFiSyncToIPhoneForSelection()
{
    if (!m_selectedThread)
        return;
    const QString& id = m_selectedThread->id;
    const auto merged = m_mergedComponents.constFind(id);
    // A merged entry sends every stored conversation it spans; a plain one sends only itself.
    beginWiFiSyncToIPhone(WiFiSyncScope::threads(merged != m_mergedComponents.cend() ? *merged : QList<QString>{id}));
}

void AppViewModel::beginWiFiSyncToIPhone(const WiFiSyncScope& scope)
{
    if (!m_wifiSyncServer) {
        WiFiSyncArchivesProvider provider = WiFiSyncArchivesSource::make(
            m_store, scope, m_wifiSyncArchivesOptions.value_or(WiFiSyncArchivesSource::defaultOptions()));
        std::unique_ptr<MorrowlarkWiFiSyncServer> server =
            m_wifiSyncServerFactory ? m_wifiSyncServerFactory(std::move(provider))
                                    : std::make_unique<MorrowlarkWiFiSyncServer>(std::move(provider));
        m_wifiSyncServer = server.release();
        m_wifiSyncServer->setParent(this);
        emit wifiSyncServerChanged();
    }
    m_wifiSyncServer->start();
}

void AppViewModel::endWiFiSyncToIPhone()
{
    if (!m_wifiSyncServer)
        return;
    MorrowlarkWiFiSyncServer* server = m_wifiSyncServer;
    server->stop();
    // The pointer is cleared and the signal sent before deletion, so readers see no server while
    // the old object is still alive.
    m_wifiSyncServer = nullptr;
    emit wifiSyncServerChanged();
    // The window that asked may still be inside its button's handler, reading the server.
    server->deleteLater();
}
