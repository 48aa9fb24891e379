/*
 * Exercises the Wi-Fi sync server's Avahi announcement end to end. With a loopback daemon, it
 * looks the service up through avahi-browse, checks the address and port, pairs a simulated phone
 * through what it found, and checks that the announcement disappears after stop. Other cases point
 * the system bus at an empty test bus to check the failure text, check the start-up advice with
 * and without systemd, and check that a clashing name is renamed. Tests that need the daemon skip
 * unless the test script has flagged one.
 */
#include "Export/MorrowlarkWiFiSyncServer.h"
#include "Platform/AvahiServiceAdvertiser.h"
#include "simulated_phone/SimulatedPhone.h"
#include "support/TestSessionBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cctype>
#include <gtest/gtest.h>

// These tests talk to a real Avahi daemon that the test script starts on loopback only; they never touch a
// daemon of the machine's own network.
namespace {

// One resolved announcement: the unescaped service name, the IPv4 address as text, and the port.
struct BrowsedService {
    QString name;
    QString address;
    quint16 port = 0;
};

// Only the exact value "1" counts; unset or any other text means no daemon.
bool hasLoopbackDaemon()
{
    return qEnvironmentVariable("MORROWLARK_AVAHI_LOOPBACK") == QLatin1String("1");
}

// avahi-browse writes "\032" (a decimal byte) for a space and "\." for a literal dot in its parsable output.
QString unescapedName(const QByteArray& escaped)
{
    QByteArray bytes;
    for (qsizetype index = 0; index < escaped.size(); ++index) {
        const char current = escaped.at(index);
        // A backslash followed by at least three more bytes, the first a digit, is read as a
        // three-digit decimal byte. For "a\032b", index 1 takes "032", appends byte 32 (a space)
        // and jumps to index 4, and the loop moves on to 'b', giving "a b".
        if (current == '\\' && index + 3 < escaped.size() && std::isdigit(escaped.at(index + 1)) != 0) {
            bytes.append(static_cast<char>(escaped.mid(index + 1, 3).toInt()));
            index += 3;
        } else if (current == '\\' && index + 1 < escaped.size()) {
            bytes.append(escaped.at(++index));
        } else {
            bytes.append(current);
        }
    }
    // Decoding as UTF-8 only after all escapes lets a non-ASCII name that was escaped byte by byte
    // come back whole.
    return QString::fromUtf8(bytes);
}

// Every resolved IPv4 announcement of the sync service, as a person would list them with avahi-browse.
QList<BrowsedService> browse()
{
    // -r resolves each service, -t stops after the current list instead of watching, and -p gives
    // semicolon-separated lines.
    QProcess process;
    process.start(QStringLiteral("avahi-browse"),
                  {QStringLiteral("-rtp"), QLatin1String(AvahiServiceAdvertiser::serviceType)});
    // After 15 seconds the process is killed and reaped, the test is marked failed, and no
    // services are returned.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "avahi-browse did not finish";
        return {};
    }
    QList<BrowsedService> found;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        // Resolved lines start with "=". Field 2 is the protocol, 3 the name, 7 the address and 8
        // the port, so shorter lines, unresolved entries and IPv6 rows are skipped.
        if (fields.size() < 10 || fields.at(0) != "=" || fields.at(2) != "IPv4")
            continue;
        found.append({unescapedName(fields.at(3)), QString::fromUtf8(fields.at(7)),
                      static_cast<quint16>(fields.at(8).toUInt())});
    }
    return found;
}

std::optional<BrowsedService> find(const QString& name)
{
    for (const BrowsedService& service : browse())
        if (service.name == name)
            return service;
    return std::nullopt;
}

// Parallel tests announce under names of their own.
QString uniqueName(const char* suffix)
{
    return QStringLiteral("Morrowlark Test %1 %2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(suffix));
}

// Polls until the name is browsed or waitUntil gives up, returning the result of the last attempt,
// so a caller sees nullopt on timeout.
std::optional<BrowsedService> waitForService(const QString& name)
{
    std::optional<BrowsedService> service;
    TestSupport::waitUntil([&] {
        service = find(name);
        return service.has_value();
    });
    return service;
}

#define REQUIRE_LOOPBACK_DAEMON()                                                                                      \
    if (!hasLoopbackDaemon())                                                                                          \
    GTEST_SKIP() << "No Avahi daemon on loopback: scripts/test starts one when run as root and sets "                  \
                    "MORROWLARK_AVAHI_LOOPBACK=1"

} // namespace

TEST(AvahiAdvertisingTest, APhoneFindsTheServiceOnLoopbackPairsThroughItAndItIsGoneAfterStop)
{
    REQUIRE_LOOPBACK_DAEMON();
    const QString name = uniqueName("pairing");
    MorrowlarkWiFiSyncServer::Options options = MorrowlarkWiFiSyncServer::defaultOptions();
    // The host name becomes the announced service name, so browsing can pick out this test's
    // announcement.
    options.hostName = [name] { return QtFuture::makeReadyFuture(name); };
    MorrowlarkWiFiSyncServer server(
        [](const WiFiSyncProgress&, const WiFiSyncCancellation&) {
            return WiFiSyncArchives{{{QStringLiteral("Morrowlark-notes.morrowlarkarchive"), "notes"}}};
        },
        options);
    server.start();
    // The port is 0 until the server listens; on failure the server's report message says why.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.listeningPort() != 0; }))
        << server.state().report.message.toStdString();

    const std::optional<BrowsedService> service = waitForService(name);
    ASSERT_TRUE(service) << "the service was not found";
    EXPECT_EQ(service->address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(service->port, server.listeningPort());

    SimulatedPhone phone;
    ASSERT_TRUE(phone.connectTo(QHostAddress(service->address), service->port));
    phone.sendMessage(SimulatedPhone::control(QStringLiteral("hello")));
    ASSERT_TRUE(phone.expectMessage());
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return server.state().kind == MorrowlarkWiFiSyncServer::State::Kind::pairing; }));
    phone.sendMessage(
        SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), server.state().report.code));
    EXPECT_EQ(phone.expectMessage()->value(QStringLiteral("t")).toString(), QStringLiteral("accepted"));
    EXPECT_EQ(phone.expectMessage()->value(QStringLiteral("t")).toString(), QStringLiteral("begin"));
    EXPECT_EQ(phone.expectMessage()->value(QStringLiteral("t")).toString(), QStringLiteral("archive"));
    EXPECT_EQ(phone.expectData(), QByteArray("notes"));

    server.stop();
    // Each check browses anew, so this waits until the withdrawn service no longer shows in the
    // list.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !find(name); })) << "the service is still announced after stop";
}

TEST(AvahiAdvertisingTest, WithoutTheDaemonTheSendSaysWhichServiceIsMissingAndHowToStartIt)
{
    // A bus that no Avahi daemon is on stands for a machine where it is not running.
    TestSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.unavailableReason().toStdString();
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Pointing the system bus at the test bus makes the server's Avahi client find no daemon; the
    // previous value is kept so it can be put back afterwards.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    {
        MorrowlarkWiFiSyncServer::Options options = MorrowlarkWiFiSyncServer::defaultOptions();
        options.engine.address = QHostAddress::LocalHost;
        options.hostName = [] { return QtFuture::makeReadyFuture(uniqueName("no daemon")); };
        MorrowlarkWiFiSyncServer server(
            [](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives{}; }, options);
        server.start();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return server.state().kind == MorrowlarkWiFiSyncServer::State::Kind::failed; }));
        EXPECT_EQ(server.state().report.message,
                  QStringLiteral("Couldn't start Wi-Fi sharing: ") + AvahiServiceAdvertiser::daemonNotRunningMessage());
        EXPECT_TRUE(server.state().report.message.contains(QStringLiteral("avahi-daemon")));
    }
    // qgetenv gives a null array when the variable was unset, so in that case it is removed again
    // rather than set to empty.
    if (previous.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}

TEST(AvahiAdvertisingTest, TheAdviceStartsTheDaemonThroughSystemdOnlyWhereSystemdRunsTheMachine)
{
    EXPECT_TRUE(AvahiServiceAdvertiser::daemonNotRunningMessage(true).contains(
        QStringLiteral("“sudo systemctl enable --now avahi-daemon”")));
    const QString withoutSystemd = AvahiServiceAdvertiser::daemonNotRunningMessage(false);
    EXPECT_FALSE(withoutSystemd.contains(QStringLiteral("systemctl")));
    // The daemon starts only once the system bus runs.
    EXPECT_TRUE(withoutSystemd.contains(QStringLiteral("“sudo service dbus start && sudo avahi-daemon -D”")));
}

TEST(AvahiAdvertisingTest, TheSameNameTwiceIsRenamed)
{
    REQUIRE_LOOPBACK_DAEMON();
    const QString name = uniqueName("twice");
    QString failure;
    const auto onFailure = [&failure](const QString& description) { failure = description; };
    {
        AvahiServiceAdvertiser first;
        AvahiServiceAdvertiser second;
        ASSERT_EQ(first.start(name, 41001, onFailure), std::nullopt);
        ASSERT_TRUE(waitForService(name));
        // The second start succeeds at once and the clash is resolved later, so the test waits for
        // the registered name to change.
        ASSERT_EQ(second.start(name, 41002, onFailure), std::nullopt);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return second.registeredName() != name; }));
        EXPECT_EQ(second.registeredName(), name + QStringLiteral(" #2"));
        const std::optional<BrowsedService> renamed = waitForService(second.registeredName());
        ASSERT_TRUE(renamed);
        EXPECT_EQ(renamed->port, 41002);
        EXPECT_EQ(find(name)->port, 41001);
    }
    // A clash handled by renaming is not reported to either failure handler.
    EXPECT_EQ(failure, QString());
    // The notifiers of the freed clients are deleted on the next turn of the event loop.
    QTest::qWait(10);
}
