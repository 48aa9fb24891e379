/*
 * Runs the view model's single send to the phone. beginForSelection turns the selected
 * conversation, or the stored components of a merged entry, into a scope. begin creates the server
 * on first use, through the factory if one is set, and starts it. end stops the server, clears it,
 * announces the change and deletes it later. The view model's operations forward here.
 */
#include "App/WiFiSend.h"

#include "App/AppViewModel.h"

WiFiSend::WiFiSend(AppViewModel& viewModel, QObject* parent) : QObject(parent), m_viewModel(viewModel) {}

void WiFiSend::setServerFactory(ServerFactory factory)
{
    m_serverFactory = std::move(factory);
}

void WiFiSend::setArchivesOptions(WiFiSyncArchivesSource::Options options)
{
    m_archivesOptions = std::move(options);
}

void WiFiSend::beginForSelection()
{
    const OptionalThreadDetail& selected = m_viewModel.selectedThread();
    // With nothing selected, nothing is sent.
    if (!selected)
        return;
    const QString& id = selected->id;
    const QHash<QString, QList<QString>>& components = m_viewModel.mergedThreadComponentsByVisibleID();
    const auto merged = components.constFind(id);
    // A merged entry is not stored itself, so its stored components are sent in its place.
    begin(WiFiSyncScope::threads(merged != components.cend() ? *merged : QList<QString>{id}));
}

void WiFiSend::begin(const WiFiSyncScope& scope)
{
    if (!m_server) {
        WiFiSyncArchivesProvider provider = WiFiSyncArchivesSource::make(
            m_viewModel.store(), scope, m_archivesOptions.value_or(WiFiSyncArchivesSource::defaultOptions()));
        std::unique_ptr<MorrowlarkWiFiSyncServer> server =
            m_serverFactory ? m_serverFactory(std::move(provider))
                            : std::make_unique<MorrowlarkWiFiSyncServer>(std::move(provider));
        // Ownership passes from the unique pointer to the Qt parent, so the server is deleted with
        // this object unless end deletes it first.
        m_server = server.release();
        m_server->setParent(this);
        emit serverChanged();
    }
    m_server->start();
}

void WiFiSend::end()
{
    if (!m_server)
        return;
    MorrowlarkWiFiSyncServer* server = m_server;
    server->stop();
    // Cleared before the signal, so listeners already see no server.
    m_server = nullptr;
    emit serverChanged();
    // The window that asked may still be inside its button's handler, reading the server.
    server->deleteLater();
}

// MARK: the view model's operations

MorrowlarkWiFiSyncServer* AppViewModel::wifiSyncServer() const
{
    return m_wifiSend->server();
}

void AppViewModel::beginWiFiSyncToIPhoneForSelection()
{
    m_wifiSend->beginForSelection();
}

void AppViewModel::beginWiFiSyncToIPhone(const WiFiSyncScope& scope)
{
    m_wifiSend->begin(scope);
}

void AppViewModel::endWiFiSyncToIPhone()
{
    m_wifiSend->end();
}
