#pragma once

#include "App/AppViewModelTypes.h"
#include "App/WiFiSyncArchivesSource.h"
#include "Export/MorrowlarkWiFiSyncServer.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class AppViewModel;

// The send to the phone: one server at a time, made for a scope and kept until the send ends.
class WiFiSend : public QObject {
    Q_OBJECT

public:
    using ServerFactory = std::function<std::unique_ptr<MorrowlarkWiFiSyncServer>(WiFiSyncArchivesProvider provider)>;

    WiFiSend(AppViewModel& viewModel, QObject* parent);

    // The server of the send whose window is open; none while no window is.
    MorrowlarkWiFiSyncServer* server() const { return m_server; }
    // Tests make servers that listen on loopback and announce nothing; the default one announces through Avahi.
    void setServerFactory(ServerFactory factory);
    void setArchivesOptions(WiFiSyncArchivesSource::Options options);
    void beginForSelection();
    // Creates the server when none exists (an existing one keeps its scope), then starts it.
    void begin(const WiFiSyncScope& scope);
    // Stops the send and closes its window; the session lock calls it too.
    void end();

signals:
    void serverChanged();

private:
    AppViewModel& m_viewModel;
    MorrowlarkWiFiSyncServer* m_server = nullptr;
    ServerFactory m_serverFactory;
    std::optional<WiFiSyncArchivesSource::Options> m_archivesOptions;
};
