#pragma once

#include "Export/MorrowlarkWiFiSyncEngine.h"
#include "Export/WiFiSyncArchives.h"
#include "Export/WiFiSyncEvent.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <functional>
#include <memory>

// The main-thread face of one send to the phone: it owns the archives provider, runs an engine between start()
// and stop(), and turns the engine's events into the state that the send window shows.
class MorrowlarkWiFiSyncServer : public QObject {
    Q_OBJECT
public:
    // What the send window shows: stopped, or the case of the engine's last report with that report's values
    // (finished also carries how many conversations could not be prepared).
    struct State {
        enum class Kind { pairing, preparing, sending, finished, failed, stopped, waitingForPhone };

        Kind kind = Kind::stopped;
        WiFiSyncEvent report{};

        static State fromEvent(const WiFiSyncEvent& event);
        bool isUnderWay() const;

        bool operator==(const State&) const = default;
    };

    // Looks the computer's name up without making the caller wait for it.
    using HostNameSource = std::function<QFuture<QString>()>;

    struct Options {
        MorrowlarkWiFiSyncEngine::Options engine;
        // The name the service is announced under; a blank one, or none, is announced as "Mac".
        HostNameSource hostName;
    };

    // Listens on every address and announces the service through Avahi under the computer's name.
    static Options defaultOptions();

    explicit MorrowlarkWiFiSyncServer(WiFiSyncArchivesProvider archivesProvider, Options options = defaultOptions(),
                                      QObject* parent = nullptr);
    ~MorrowlarkWiFiSyncServer() override;

    const State& state() const { return m_state; }

    // Does nothing while an engine runs or is about to; otherwise shows the wait at once and starts a new engine as
    // soon as the computer's name is known.
    void start();
    // Closes the listener and any phone's connection before it returns; the provider's late result is dropped.
    void stop();

    // Shows a state as if the engine had reported it; for previews of the send window.
    void setStateForPreview(const State& state) { setState(state); }

    bool isRunning() const { return m_engine != nullptr || m_hostNameLookUp != nullptr; }
    // The port the current engine listens on; 0 without one or before it listens.
    quint16 listeningPort() const;

signals:
    void stateChanged();

private:
    void startEngine(const QFuture<QString>& hostName);
    void handle(const MorrowlarkWiFiSyncEngine* source, const WiFiSyncEvent& event);
    void setState(const State& state);

    WiFiSyncArchivesProvider m_archivesProvider;
    Options m_options;
    std::unique_ptr<MorrowlarkWiFiSyncEngine> m_engine;
    // The name being looked up for the engine about to start; gone once it starts or the server stops.
    QFutureWatcher<QString>* m_hostNameLookUp = nullptr;
    State m_state;
};
