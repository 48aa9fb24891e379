/*
 * Runs the Wi-Fi sync server against a simulated phone on the loopback address, with the service
 * advertiser replaced by a fake. The fake's shared record captures the announced name and can
 * inject failures at start or later. makeServer records every state the server reports into
 * states, so tests compare the whole sequence and not only the final state. hello connects once
 * the server has a port, sends the hello control message, expects a code request and returns the
 * code from the pairing report; sending that code back moves the session on to preparing and
 * sending. The tests cover repeated and early start and stop, restart after a failure, a stale
 * engine's late result, host name lookup and advertiser errors.
 */
#include "Export/MorrowlarkWiFiSyncServer.h"
#include "FakeServiceAdvertiser.h"
#include "simulated_phone/SimulatedPhone.h"
#include "support/TestSupport.h"

#include <QMutexLocker>
#include <QPromise>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using State = MorrowlarkWiFiSyncServer::State;
using Kind = MorrowlarkWiFiSyncServer::State::Kind;

// Provider for tests that never send anything: it reports no progress and returns an empty archive
// set.
WiFiSyncArchives noArchives(const WiFiSyncProgress&, const WiFiSyncCancellation&)
{
    return {};
}

class WiFiSyncServerTest : public ::testing::Test {
protected:
    // The default host name source returns an already finished future, so the name is known at
    // once. Every advertiser the server's engines create shares the one record the test inspects.
    // The stateChanged handler reads state() at the moment of emission, so states mirrors each
    // reported state in order.
    std::unique_ptr<MorrowlarkWiFiSyncServer> makeServer(
        WiFiSyncArchivesProvider provider, MorrowlarkWiFiSyncServer::HostNameSource hostName = [] {
            return QtFuture::makeReadyFuture(QStringLiteral("Test Mac"));
        })
    {
        MorrowlarkWiFiSyncServer::Options options;
        options.engine.address = QHostAddress::LocalHost;
        options.engine.makeAdvertiser = [record = advertiser] {
            return std::make_unique<FakeServiceAdvertiser>(record);
        };
        options.hostName = std::move(hostName);
        auto server = std::make_unique<MorrowlarkWiFiSyncServer>(std::move(provider), options);
        QObject::connect(server.get(), &MorrowlarkWiFiSyncServer::stateChanged,
                         [this, raw = server.get()] { states.append(raw->state()); });
        return server;
    }

    bool waitForKind(const MorrowlarkWiFiSyncServer& server, Kind kind)
    {
        return TestSupport::waitUntil([&] { return server.state().kind == kind; });
    }

    // A port of 0 means the server is not listening yet; it stays 0 while the host name lookup is
    // pending, as the lookup test shows. On timeout the EXPECT fails the test, but the current and
    // possibly zero port is still returned.
    quint16 waitForPort(const MorrowlarkWiFiSyncServer& server)
    {
        EXPECT_TRUE(TestSupport::waitUntil([&] { return server.listeningPort() != 0; }));
        return server.listeningPort();
    }

    // Says hello and waits for the code the server shows.
    QString hello(SimulatedPhone& phone, MorrowlarkWiFiSyncServer& server)
    {
        EXPECT_TRUE(phone.connectTo(QHostAddress::LocalHost, waitForPort(server)));
        phone.sendMessage(
            SimulatedPhone::control(QStringLiteral("hello"), QStringLiteral("device"), QStringLiteral("Phone")));
        // The server answers hello with code_required, and its state becomes pairing only
        // afterwards, hence the separate wait.
        EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("code_required"));
        EXPECT_TRUE(waitForKind(server, Kind::pairing));
        return server.state().report.code;
    }

    // Shared with every fake advertiser: tests set startError or call failLater on it, and read
    // serviceName under its mutex.
    std::shared_ptr<FakeAdvertiserRecord> advertiser = std::make_shared<FakeAdvertiserRecord>();
    QList<State> states;
};

} // namespace

TEST_F(WiFiSyncServerTest, StartsWaitingAtOnceAndIgnoresASecondStartWhileRunning)
{
    auto server = makeServer(noArchives);
    EXPECT_EQ(server->state(), State{});
    server->start();
    // start reports waitingForPhone synchronously, before any port is bound.
    EXPECT_EQ(server->state().kind, Kind::waitingForPhone);
    EXPECT_TRUE(server->isRunning());

    const quint16 port = waitForPort(*server);
    SimulatedPhone phone;
    const QString code = hello(phone, *server);
    // A start while a phone is pairing must emit nothing and keep both the state and the bound
    // port.
    const qsizetype seen = states.size();
    server->start();
    EXPECT_EQ(states.size(), seen);
    EXPECT_EQ(server->state(), State::fromEvent(WiFiSyncEvent::pairing(QStringLiteral("Phone"), code)));
    EXPECT_EQ(server->listeningPort(), port);
}

TEST_F(WiFiSyncServerTest, SendsToAPairedPhoneAndFinishesWithTheSkippedCount)
{
    auto server = makeServer([](const WiFiSyncProgress& progress, const WiFiSyncCancellation&) {
        progress(0, 2);
        progress(2, 2);
        // One archive plus a second field of 1, which reappears in the finished event; the two
        // progress calls above become preparing states.
        return WiFiSyncArchives{{{QStringLiteral("Morrowlark-trip-to-oslo.morrowlarkarchive"), "data"}}, 1};
    });
    server->start();
    SimulatedPhone phone;
    const QString code = hello(phone, *server);
    phone.sendMessage(SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), code));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("accepted"));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("begin"));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("archive"));
    EXPECT_EQ(phone.expectData(), QByteArray("data"));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("done"));
    phone.sendMessage(SimulatedPhone::control(QStringLiteral("bye")));
    ASSERT_TRUE(waitForKind(*server, Kind::finished));

    // waitingForPhone appears twice, once from start itself and again once the engine reports.
    // preparing(0, 0) comes when the code is accepted, before the provider's first report, and the
    // sending title is derived from the archive's file name.
    QList<State> expected;
    for (const WiFiSyncEvent& event :
         {WiFiSyncEvent::waitingForPhone(), WiFiSyncEvent::waitingForPhone(),
          WiFiSyncEvent::pairing(QStringLiteral("Phone"), code), WiFiSyncEvent::preparing(0, 0),
          WiFiSyncEvent::preparing(0, 2), WiFiSyncEvent::preparing(2, 2),
          WiFiSyncEvent::sending(1, 1, QStringLiteral("Trip To Oslo")), WiFiSyncEvent::finished(1, 1)})
        expected.append(State::fromEvent(event));
    EXPECT_EQ(states, expected);
    const QMutexLocker locker(&advertiser->mutex);
    // The announced service name is the host name the source delivered.
    EXPECT_EQ(advertiser->serviceName, QStringLiteral("Test Mac"));
}

TEST_F(WiFiSyncServerTest, StopOnANeverStartedServerOnlyReportsStopped)
{
    auto server = makeServer(noArchives);
    server->stop();
    // Stopping a server that never started still emits stateChanged once, with the default State.
    EXPECT_EQ(states, QList<State>{State{}});
    EXPECT_FALSE(server->isRunning());
}

TEST_F(WiFiSyncServerTest, EventsOnTheirWayWhenStoppedLeaveTheStateStopped)
{
    auto server = makeServer(noArchives);
    server->start();
    // The engine's first event is queued towards the server before it can be delivered.
    QThread::msleep(50);
    // msleep blocks the event loop, so the engine's event stays queued until qWait delivers it
    // after stop; it must not move the state away from the default.
    server->stop();
    QTest::qWait(100);
    EXPECT_EQ(server->state(), State{});
    EXPECT_EQ(states.last(), State{});
}

TEST_F(WiFiSyncServerTest, AfterAFailureTheNextHelloPairsWithoutACallOnTheServer)
{
    auto server = makeServer(noArchives);
    server->start();
    {
        SimulatedPhone phone;
        hello(phone, *server);
        // Aborting mid-pairing drives the server into failed.
        phone.abort();
    }
    ASSERT_TRUE(waitForKind(*server, Kind::failed));
    // No stop or start in between: the failed server still accepts the next phone.
    SimulatedPhone next;
    hello(next, *server);
    EXPECT_EQ(server->state().kind, Kind::pairing);
}

TEST_F(WiFiSyncServerTest, TryAgainGetsANewEngineAndAnEarlierEnginesLateResultIsDropped)
{
    // The provider blocks on this semaphore, holding the first engine inside preparing until the
    // test releases it.
    QSemaphore release;
    auto server = makeServer([&release](const WiFiSyncProgress& progress, const WiFiSyncCancellation&) {
        release.acquire();
        progress(1, 1);
        return WiFiSyncArchives{{{QStringLiteral("Morrowlark-late.morrowlarkarchive"), "late"}}};
    });
    server->start();
    SimulatedPhone first;
    const QString firstCode = hello(first, *server);
    first.sendMessage(SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), firstCode));
    EXPECT_EQ(SimulatedPhone::typeOf(first.expectMessage()), QStringLiteral("accepted"));
    ASSERT_TRUE(waitForKind(*server, Kind::preparing));

    // Try Again while the first provider still works: the phone is cut off before any further frame.
    server->stop();
    // stop followed by start replaces the engine; the first phone's connection must be closed
    // before the blocked provider is let go.
    server->start();
    EXPECT_TRUE(first.expectClosed());
    release.release();
    // The old provider now finishes, but its progress and archive must not reach the new engine,
    // so the state stays waitingForPhone.
    QTest::qWait(200);
    EXPECT_EQ(server->state().kind, Kind::waitingForPhone);

    SimulatedPhone second;
    hello(second, *server);
    EXPECT_EQ(server->state().kind, Kind::pairing);
    server->stop();
}

TEST_F(WiFiSyncServerTest, AnnouncesABlankHostNameAsMac)
{
    // A host name of only whitespace is announced under the fixed fallback name instead.
    auto server = makeServer(noArchives, [] { return QtFuture::makeReadyFuture(QStringLiteral("  ")); });
    server->start();
    waitForPort(*server);
    const QMutexLocker locker(&advertiser->mutex);
    EXPECT_EQ(advertiser->serviceName, QStringLiteral("Mac"));
}

TEST_F(WiFiSyncServerTest, StartShowsTheWaitBeforeTheComputersNameIsKnownAndAStopMeanwhileStartsNothing)
{
    // Each lookup replaces the shared promise with a fresh, started one, so the test fulfils
    // whichever lookup is current, while lookUps counts the calls.
    auto lookUp = std::make_shared<QPromise<QString>>();
    int lookUps = 0;
    auto server = makeServer(noArchives, [&lookUps, lookUp] {
        ++lookUps;
        *lookUp = QPromise<QString>();
        lookUp->start();
        return lookUp->future();
    });
    server->start();
    EXPECT_EQ(server->state().kind, Kind::waitingForPhone);
    EXPECT_TRUE(server->isRunning());
    QTest::qWait(50);
    // While the name is pending, the server reports waiting and running but has bound no port.
    EXPECT_EQ(server->listeningPort(), 0);
    // A second start while the name is on its way asks for it no second time.
    server->start();
    EXPECT_EQ(lookUps, 1);

    server->stop();
    // The name arrives after stop; the server must not start listening from it and stays stopped.
    lookUp->addResult(QStringLiteral("Late Name"));
    lookUp->finish();
    QTest::qWait(50);
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->state(), State{});

    server->start();
    // A new start performs a new lookup, and the name that lookup delivers is the one announced.
    EXPECT_EQ(lookUps, 2);
    lookUp->addResult(QStringLiteral("Ann’s Desk"));
    lookUp->finish();
    waitForPort(*server);
    const QMutexLocker locker(&advertiser->mutex);
    EXPECT_EQ(advertiser->serviceName, QStringLiteral("Ann’s Desk"));
}

TEST_F(WiFiSyncServerTest, AnAdvertiserFailureAtStartOrLaterIsShown)
{
    // startError makes the fake advertiser fail when started; the server turns this into failed,
    // with the reason after a fixed prefix.
    advertiser->startError = QStringLiteral("Daemon not running");
    auto server = makeServer(noArchives);
    server->start();
    ASSERT_TRUE(waitForKind(*server, Kind::failed));
    EXPECT_EQ(server->state().report.message, QStringLiteral("Couldn't start Wi-Fi sharing: Daemon not running"));
    server->stop();

    advertiser->startError.reset();
    server->start();
    waitForPort(*server);
    ASSERT_TRUE(waitForKind(*server, Kind::waitingForPhone));
    // A failure reported after a successful start gets a different prefix.
    advertiser->failLater(QStringLiteral("Daemon connection failed"));
    ASSERT_TRUE(waitForKind(*server, Kind::failed));
    EXPECT_EQ(server->state().report.message,
              QStringLiteral("Wi-Fi sharing stopped unexpectedly: Daemon connection failed"));
}
