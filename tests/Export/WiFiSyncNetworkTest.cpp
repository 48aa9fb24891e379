/*
 * Runs MorrowlarkWiFiSyncEngine over real TCP sockets on localhost, with SimulatedPhone or the
 * command-line phone tool on the other end and a FakeServiceAdvertiser recording what would be
 * advertised. The fixture starts the engine, appends every emitted WiFiSyncEvent in order, and
 * pairs a phone by sending hello, reading the code from the pairing event and sending it back. One
 * test walks the whole message sequence from hello to bye. Others cover a second phone being
 * turned away, a lost connection, a busy port, advertiser failures, the hello timeout, oversized
 * frames, stop, and the tool refusing a name that leaves its folder.
 */
#include "Export/MorrowlarkWiFiSyncEngine.h"
#include "Export/WiFiSyncFraming.h"
#include "FakeServiceAdvertiser.h"
#include "simulated_phone/SimulatedPhone.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The failure text expected when the phone drops the connection before the transfer ends.
const QString kInterrupted =
    QStringLiteral("The connection to your iPhone was interrupted before the transfer finished.");

class WiFiSyncNetworkTest : public ::testing::Test {
protected:
    // An Any address is replaced with localhost, so the engine listens where the phones connect.
    // Calling this again replaces the engine; the previous one is destroyed only after the new one
    // is built.
    void startEngine(WiFiSyncArchivesProvider provider, MorrowlarkWiFiSyncEngine::Options options = {})
    {
        if (options.address == QHostAddress::Any)
            options.address = QHostAddress::LocalHost;
        // The lambda copies the shared record, so every advertiser the engine makes reports to the
        // same object the test inspects and uses to inject failures.
        options.makeAdvertiser = [record = advertiser] { return std::make_unique<FakeServiceAdvertiser>(record); };
        engine = std::make_unique<MorrowlarkWiFiSyncEngine>(QStringLiteral("Test Mac"), std::move(provider),
                                                            std::move(options));
        QObject::connect(engine.get(), &MorrowlarkWiFiSyncEngine::event,
                         [this](const WiFiSyncEvent& event) { events.append(event); });
        engine->start();
    }

    // Waits for the event count to reach n; the events so far are checked by the caller.
    bool waitForEvents(qsizetype count)
    {
        // Returns false if the count isn't reached before TestSupport::waitUntil gives up.
        return TestSupport::waitUntil([&] { return events.size() >= count; });
    }

    // listeningPort stays 0 until the listener is up, so this waits for a real port. On timeout
    // the failure is recorded, but 0 is still returned.
    quint16 port()
    {
        EXPECT_TRUE(TestSupport::waitUntil([&] { return engine->listeningPort() != 0; }));
        return engine->listeningPort();
    }

    // Connects, says hello and answers with the code the engine shows; returns the shown code.
    QString pair(SimulatedPhone& phone)
    {
        EXPECT_TRUE(phone.connectTo(QHostAddress::LocalHost, port()));
        phone.sendMessage(
            SimulatedPhone::control(QStringLiteral("hello"), QStringLiteral("device"), QStringLiteral("Phone")));
        EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("code_required"));
        // Earlier events (the wait announced at start, a failure) may still be on their way, so the code is taken
        // from the pairing event itself.
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return !events.isEmpty() && events.last().kind == WiFiSyncEvent::Kind::pairing; }));
        // The guard keeps this valid when the wait timed out with no events. An empty code then
        // makes the "accepted" check fail instead of crashing.
        const QString code = events.isEmpty() ? QString() : events.last().code;
        phone.sendMessage(SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), code));
        EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("accepted"));
        return code;
    }

    std::shared_ptr<FakeAdvertiserRecord> advertiser = std::make_shared<FakeAdvertiserRecord>();
    std::unique_ptr<MorrowlarkWiFiSyncEngine> engine;
    QList<WiFiSyncEvent> events;
};

} // namespace

TEST_F(WiFiSyncNetworkTest, PairsAndSendsOverSplitAndPipelinedWritesUntilByeWithFin)
{
    // The index*7 fill (0, 7, 14, … wrapping mod 256) makes reordered or dropped chunks show up in
    // the comparison, which a constant fill would hide.
    QByteArray large(300 * 1024, '\0');
    for (qsizetype index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>(index * 7);
    // The provider's two progress calls appear as preparing(1, 3) and preparing(3, 3) after the
    // engine's own preparing(0, 0). The trailing 1 in WiFiSyncArchives reappears in finished(2,
    // 1).
    startEngine([large](const WiFiSyncProgress& progress, const WiFiSyncCancellation&) {
        progress(1, 3);
        progress(3, 3);
        return WiFiSyncArchives{{{QStringLiteral("Morrowlark-first.morrowlarkarchive"), large},
                                 {QStringLiteral("Morrowlark-second.morrowlarkarchive"), "B"}},
                                1};
    });
    SimulatedPhone phone;
    ASSERT_TRUE(phone.connectTo(QHostAddress::LocalHost, port()));
    // The header arrives in two pieces and the rest one byte later.
    phone.sendBytes(WiFiSyncFraming::encodeFrame(R"({"t":"hello","device":"Ann’s phone"})"), {2, 3});
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("code_required"));
    ASSERT_TRUE(waitForEvents(2));
    const QString code = events.at(1).code;
    // Picks a code that can't match: 0000 unless the real code is 0000, in which case 0001.
    const QString wrong = code == QLatin1String("0000") ? QStringLiteral("0001") : QStringLiteral("0000");
    // Both code messages go out in one pipelined write. The engine must answer "denied" to the
    // first and still accept the second from the same stream.
    phone.sendFrames(
        {QJsonDocument(SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), wrong)).toJson(),
         QJsonDocument(SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), code)).toJson()});
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("denied"));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("accepted"));
    const std::optional<QJsonObject> begin = phone.expectMessage();
    EXPECT_EQ(SimulatedPhone::typeOf(begin), QStringLiteral("begin"));
    EXPECT_EQ(begin->value(QStringLiteral("count")).toInt(), 2);
    EXPECT_EQ(phone.expectMessage()->value(QStringLiteral("name")).toString(),
              QStringLiteral("Morrowlark-first.morrowlarkarchive"));
    EXPECT_EQ(phone.expectData(), large);
    EXPECT_EQ(phone.expectMessage()->value(QStringLiteral("name")).toString(),
              QStringLiteral("Morrowlark-second.morrowlarkarchive"));
    EXPECT_EQ(phone.expectData(), QByteArray("B"));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("done"));
    phone.sendMessage(SimulatedPhone::control(QStringLiteral("bye")));
    phone.finish();

    ASSERT_TRUE(waitForEvents(8));
    // The sending events are expected to show the archives as First and Second, not by their file
    // names.
    const QList<WiFiSyncEvent> expected = {
        WiFiSyncEvent::waitingForPhone(),
        WiFiSyncEvent::pairing(QStringLiteral("Ann’s phone"), code),
        WiFiSyncEvent::preparing(0, 0),
        WiFiSyncEvent::preparing(1, 3),
        WiFiSyncEvent::preparing(3, 3),
        WiFiSyncEvent::sending(1, 2, QStringLiteral("First")),
        WiFiSyncEvent::sending(2, 2, QStringLiteral("Second")),
        WiFiSyncEvent::finished(2, 1),
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(code.size(), 4);
    // After "bye" nothing is advertised and nothing more is accepted; the engine's thread may close both just after
    // it told of the end.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QMutexLocker locker(&advertiser->mutex);
        return !advertiser->advertising;
    }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return engine->listeningPort() == 0; }));
    // The record is read under its mutex because the engine's thread writes it.
    const QMutexLocker locker(&advertiser->mutex);
    EXPECT_EQ(advertiser->serviceName, QStringLiteral("Test Mac"));
    EXPECT_NE(advertiser->port, 0);
    // The advertiser must have been started on the engine's named thread, not the test thread.
    EXPECT_EQ(advertiser->threadName, QLatin1String(MorrowlarkWiFiSyncEngine::threadName));
}

TEST_F(WiFiSyncNetworkTest, TurnsAwayASecondPhoneAndKeepsServingTheFirst)
{
    startEngine([](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); });
    SimulatedPhone first;
    ASSERT_TRUE(first.connectTo(QHostAddress::LocalHost, port()));
    first.sendMessage(SimulatedPhone::control(QStringLiteral("hello")));
    EXPECT_EQ(SimulatedPhone::typeOf(first.expectMessage()), QStringLiteral("code_required"));

    SimulatedPhone second;
    // The second phone gets an error before it sends anything and is then closed, while the first
    // session goes on.
    ASSERT_TRUE(second.connectTo(QHostAddress::LocalHost, port()));
    const std::optional<QJsonObject> error = second.expectMessage();
    EXPECT_EQ(SimulatedPhone::typeOf(error), QStringLiteral("error"));
    EXPECT_EQ(error->value(QStringLiteral("message")).toString(),
              QStringLiteral("Another iPhone is already connected."));
    EXPECT_TRUE(second.expectClosed());

    first.sendMessage(SimulatedPhone::control(QStringLiteral("bye")));
    EXPECT_TRUE(first.expectClosed());
    // Events are waiting, pairing for the first phone, then waiting again after its bye. The
    // turned-away phone adds none.
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(events.at(2), WiFiSyncEvent::waitingForPhone());
}

TEST_F(WiFiSyncNetworkTest, APhoneLostMidDataFailsTheSessionAndTheNextPhonePairsAgain)
{
    std::atomic<int> runs = 0;
    startEngine([&runs](const WiFiSyncProgress&, const WiFiSyncCancellation&) {
        ++runs;
        // The 32 MiB archive keeps the transfer running when the phone aborts right after reading
        // the archive message.
        return WiFiSyncArchives{{{QStringLiteral("Morrowlark-big.morrowlarkarchive"), QByteArray(32 << 20, 'x')}}};
    });
    {
        SimulatedPhone phone;
        pair(phone);
        EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("begin"));
        EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("archive"));
        phone.abort();
    }
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !events.isEmpty() && events.last().kind == WiFiSyncEvent::Kind::failed; }));
    EXPECT_EQ(events.last(), WiFiSyncEvent::failed(kInterrupted));

    SimulatedPhone next;
    pair(next);
    EXPECT_EQ(SimulatedPhone::typeOf(next.expectMessage()), QStringLiteral("begin"));
    // Two runs show the provider is called again for the new session rather than reusing the first
    // result.
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(WiFiSyncNetworkTest, ABusyPortCannotStartSharing)
{
    // The blocker holds a localhost port, so the engine's attempt to listen on the same port
    // fails.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost));
    MorrowlarkWiFiSyncEngine::Options options;
    options.port = blocker.serverPort();
    startEngine([](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); }, options);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events.at(0).kind, WiFiSyncEvent::Kind::failed);
    EXPECT_TRUE(events.at(0).message.startsWith(QStringLiteral("Couldn't start Wi-Fi sharing: ")))
        << events.at(0).message.toStdString();
    // The message must carry a reason after the prefix, not just the prefix.
    EXPECT_GT(events.at(0).message.size(), QStringLiteral("Couldn't start Wi-Fi sharing: ").size());
    EXPECT_EQ(engine->listeningPort(), 0);
}

TEST_F(WiFiSyncNetworkTest, AdvertiserFailuresAtStartAndLaterCloseTheListener)
{
    // startError makes the fake advertiser fail at start, which must fail the engine and close its
    // listener.
    advertiser->startError = QStringLiteral("The daemon is not running.");
    startEngine([](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); });
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, QList<WiFiSyncEvent>{WiFiSyncEvent::failed(
                          QStringLiteral("Couldn't start Wi-Fi sharing: The daemon is not running."))});
    EXPECT_EQ(engine->listeningPort(), 0);

    events.clear();
    // Clearing the error lets the second engine start normally before failLater breaks it.
    advertiser->startError.reset();
    startEngine([](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); });
    const quint16 listened = port();
    ASSERT_TRUE(waitForEvents(1));
    advertiser->failLater(QStringLiteral("The daemon quit."));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.at(1),
              WiFiSyncEvent::failed(QStringLiteral("Wi-Fi sharing stopped unexpectedly: The daemon quit.")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return engine->listeningPort() == 0; }));
    SimulatedPhone phone;
    // The old port must refuse connections within 1000 ms, showing the listener was closed and not
    // just idle.
    EXPECT_FALSE(phone.connectTo(QHostAddress::LocalHost, listened, 1000));
}

TEST_F(WiFiSyncNetworkTest, DropsASilentPhoneAStrangerQuietlyAndTellsAPhoneAfterHelloWhy)
{
    const auto noArchives = [](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); };
    MorrowlarkWiFiSyncEngine::Options options;
    // With a 200 ms hello timeout, a phone that never speaks is closed. The engine returns to
    // waiting (event 1) without a failure event.
    options.timeouts.hello = 200ms;
    startEngine(noArchives, options);
    SimulatedPhone silent;
    ASSERT_TRUE(silent.connectTo(QHostAddress::LocalHost, port()));
    EXPECT_TRUE(silent.expectClosed());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.at(1), WiFiSyncEvent::waitingForPhone());

    // The others talk at once, but a busy machine can hold them up for longer than that short wait for hello, so
    // they meet an engine that waits as long as it usually does.
    events.clear();
    startEngine(noArchives);
    // The header 00 01 00 01 declares 65537 bytes and only 1000 follow. The engine treats it as
    // oversized: a phone that never said hello is dropped silently, while one after hello gets an
    // error message first.
    const QByteArray oversized = QByteArray::fromHex("00010001") + QByteArray(1000, 'x');
    SimulatedPhone stranger;
    ASSERT_TRUE(stranger.connectTo(QHostAddress::LocalHost, port()));
    stranger.sendBytes(oversized);
    EXPECT_TRUE(stranger.expectClosed());

    SimulatedPhone phone;
    ASSERT_TRUE(phone.connectTo(QHostAddress::LocalHost, port()));
    phone.sendMessage(SimulatedPhone::control(QStringLiteral("hello")));
    EXPECT_EQ(SimulatedPhone::typeOf(phone.expectMessage()), QStringLiteral("code_required"));
    phone.sendBytes(oversized);
    const std::optional<QJsonObject> error = phone.expectMessage();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(QStringLiteral("message")).toString(),
              QStringLiteral("The iPhone sent data Morrowlark couldn't understand."));
    EXPECT_TRUE(phone.expectClosed());
    ASSERT_TRUE(waitForEvents(3));
    // The stranger left no trace: the window went from waiting straight to the phone's pairing and failure.
    EXPECT_EQ(events.at(1).kind, WiFiSyncEvent::Kind::pairing);
    EXPECT_EQ(events.at(2),
              WiFiSyncEvent::failed(QStringLiteral("The iPhone sent data Morrowlark couldn't understand.")));
    EXPECT_EQ(events.size(), 3);
}

TEST_F(WiFiSyncNetworkTest, StopClosesThePhoneWithoutAnEventAndCancelsTheProvider)
{
    std::atomic<bool> cancelled = false;
    std::atomic<bool> running = false;
    // The provider spins until the cancellation check turns true, then returns an archive that
    // must never reach the phone or produce an event.
    startEngine([&](const WiFiSyncProgress&, const WiFiSyncCancellation& isCancelled) {
        running = true;
        while (!isCancelled())
            QThread::msleep(5);
        cancelled = true;
        return WiFiSyncArchives{{{QStringLiteral("late"), "late"}}};
    });
    SimulatedPhone phone;
    pair(phone);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return running.load(); }));
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(events.last(), WiFiSyncEvent::preparing(0, 0));
    const qsizetype before = events.size();
    engine->stop();
    EXPECT_TRUE(phone.expectClosed());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return cancelled.load(); }));
    // Waiting 100 ms while processing events gives any stray late event time to arrive before the
    // count is compared.
    QTest::qWait(100);
    EXPECT_EQ(events.size(), before);
}

TEST_F(WiFiSyncNetworkTest, TheCommandLinePhoneSavesWhatItReceives)
{
    startEngine([](const WiFiSyncProgress&, const WiFiSyncCancellation&) {
        return WiFiSyncArchives{{{QStringLiteral("Morrowlark-team.morrowlarkarchive"), "{\"a\":1}"},
                                 {QStringLiteral("../escape.morrowlarkarchive"), "no"}}};
    });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess phone;
    // The tool takes host, port, destination folder and device name as arguments. The name
    // reappears as the pairing event's deviceName.
    phone.start(QStringLiteral(MORROWLARK_SIMULATED_PHONE_TOOL),
                {QStringLiteral("127.0.0.1"), QString::number(port()), folder.path(), QStringLiteral("Tester")});
    ASSERT_TRUE(phone.waitForStarted());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.at(1).deviceName, QStringLiteral("Tester"));
    // Feeds 9999 and then the code the engine showed, one per line on the tool's standard input.
    phone.write(QStringLiteral("9999\n%1\n").arg(events.at(1).code).toUtf8());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return phone.state() == QProcess::NotRunning; }));
    // The second name would leave the folder, so the phone refuses it after saving the first file.
    EXPECT_EQ(phone.exitCode(), 1) << phone.readAllStandardError().toStdString();
    QFile saved(folder.filePath(QStringLiteral("Morrowlark-team.morrowlarkarchive")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("{\"a\":1}"));
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("../escape.morrowlarkarchive"))));
}
