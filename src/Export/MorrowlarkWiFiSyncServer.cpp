/*
 * Runs a Wi-Fi send: it resolves a host name for the advertised service, possibly asynchronously,
 * builds a MorrowlarkWiFiSyncEngine with it, and turns the current engine's events into a State,
 * emitting stateChanged on every change. start(), the name watcher and stop() share
 * m_hostNameLookUp and m_engine.
 */
#include "Export/MorrowlarkWiFiSyncServer.h"

#include "Platform/AvahiServiceAdvertiser.h"
#include "Platform/LocalHostName.h"

MorrowlarkWiFiSyncServer::State MorrowlarkWiFiSyncServer::State::fromEvent(const WiFiSyncEvent& event)
{
    // In the order of the event's kinds.
    static constexpr Kind kinds[] = {Kind::pairing,  Kind::preparing, Kind::sending,
                                     Kind::finished, Kind::failed,    Kind::waitingForPhone};
    // The table's order must match that of the event kinds, since the kind's number indexes it.
    return State{kinds[static_cast<int>(event.kind)], event};
}

bool MorrowlarkWiFiSyncServer::State::isUnderWay() const
{
    return kind == Kind::waitingForPhone || kind == Kind::pairing || kind == Kind::preparing || kind == Kind::sending;
}

MorrowlarkWiFiSyncServer::Options MorrowlarkWiFiSyncServer::defaultOptions()
{
    Options options;
    options.engine.makeAdvertiser = [] { return std::make_unique<AvahiServiceAdvertiser>(); };
    options.hostName = [] { return LocalHostName::lookUp(); };
    return options;
}

MorrowlarkWiFiSyncServer::MorrowlarkWiFiSyncServer(WiFiSyncArchivesProvider archivesProvider, Options options,
                                                   QObject* parent)
    : QObject(parent), m_archivesProvider(std::move(archivesProvider)), m_options(std::move(options))
{
}

MorrowlarkWiFiSyncServer::~MorrowlarkWiFiSyncServer() = default;

void MorrowlarkWiFiSyncServer::start()
{
    if (isRunning())
        return;
    // The state shows waiting before the name is known, so the interface changes at once.
    setState(State::fromEvent(WiFiSyncEvent::waitingForPhone()));
    const QFuture<QString> hostName = m_options.hostName ? m_options.hostName() : QFuture<QString>();
    // Without a lookup, or with one already done, the engine starts at once; otherwise a watcher
    // defers it.
    if (!m_options.hostName || hostName.isFinished())
        return startEngine(hostName);
    m_hostNameLookUp = new QFutureWatcher<QString>(this);
    QFutureWatcher<QString>* lookUp = m_hostNameLookUp;
    connect(lookUp, &QFutureWatcherBase::finished, this, [this, lookUp] {
        // Cleared before startEngine, and deleteLater is used because the watcher is the sender of
        // the signal being handled.
        m_hostNameLookUp = nullptr;
        lookUp->deleteLater();
        startEngine(lookUp->future());
    });
    lookUp->setFuture(hostName);
}

void MorrowlarkWiFiSyncServer::startEngine(const QFuture<QString>& hostName)
{
    QString serviceName;
    try {
        // result() rethrows an exception stored in the future, which leaves the name empty; "
        // studio " trims to "studio", and an empty name falls back to "Mac".
        if (hostName.isValid() && hostName.resultCount() > 0)
            serviceName = hostName.result().trimmed();
    } catch (...) {
    }
    if (serviceName.isEmpty())
        serviceName = QStringLiteral("Mac");
    m_engine = std::make_unique<MorrowlarkWiFiSyncEngine>(serviceName, m_archivesProvider, m_options.engine);
    const MorrowlarkWiFiSyncEngine* engine = m_engine.get();
    // Only the current engine speaks: after a retry an earlier engine's late event could show an old code.
    connect(m_engine.get(), &MorrowlarkWiFiSyncEngine::event, this,
            [this, engine](const WiFiSyncEvent& event) { handle(engine, event); });
    m_engine->start();
}

void MorrowlarkWiFiSyncServer::stop()
{
    // A name still on its way starts nothing any more.
    delete m_hostNameLookUp;
    m_hostNameLookUp = nullptr;
    if (m_engine) {
        // Disconnected before stop, so events caused by stopping never become a state.
        m_engine->disconnect(this);
        m_engine->stop();
        m_engine.reset();
    }
    setState(State{});
}

quint16 MorrowlarkWiFiSyncServer::listeningPort() const
{
    return m_engine ? m_engine->listeningPort() : 0;
}

void MorrowlarkWiFiSyncServer::handle(const MorrowlarkWiFiSyncEngine* source, const WiFiSyncEvent& event)
{
    if (!m_engine || source != m_engine.get())
        return;
    setState(State::fromEvent(event));
}

void MorrowlarkWiFiSyncServer::setState(const State& state)
{
    m_state = state;
    // Emits even when the state is unchanged, as stop() does with a fresh State.
    emit stateChanged();
}
