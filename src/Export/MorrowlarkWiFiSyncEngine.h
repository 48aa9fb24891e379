#pragma once

#include "Export/WiFiSyncArchives.h"
#include "Export/WiFiSyncEvent.h"
#include "Export/WiFiSyncNetworkTransport.h"

#include <QObject>
#include <QThread>

// The protocol side of one send to the phone. Its state and sockets live on a thread of its own; start() and stop()
// return at once, and events arrive through the queued event signal on the thread that created the engine.
class MorrowlarkWiFiSyncEngine : public QObject {
    Q_OBJECT
public:
    using Options = WiFiSyncNetworkTransport::Options;

    static constexpr const char* threadName = "com.morrowlark.app.wifi-sync";

    MorrowlarkWiFiSyncEngine(const QString& serviceName, WiFiSyncArchivesProvider archivesProvider,
                             Options options = {}, QObject* parent = nullptr);
    // Ends the engine's thread; what still runs there is closed without an event.
    ~MorrowlarkWiFiSyncEngine() override;

    void start();
    void stop();
    // The port listened on, 0 before the listener runs and after it closed.
    quint16 listeningPort() const;

    static QString displayTitle(QStringView suggestedFilename);

signals:
    // A signal, never called as QObject's event handler is, so hiding that name costs nothing; clang warns of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    void event(const WiFiSyncEvent& event);
#pragma GCC diagnostic pop

private:
    QThread m_thread;
    WiFiSyncNetworkTransport* m_transport;
};
