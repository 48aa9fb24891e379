/*
 * Tests the update checker against one local HTTPS server shared by the whole suite. The server
 * holds a feed whose items are 1.10 and 1.9, a feed cut off inside its channel, and a copy of the
 * good feed placed after padding longer than the feed size limit. Each test builds a Configuration
 * for one server path, trusting the server's own TLS settings, calls start() and then
 * checkForUpdates(), and waits for checkFinished to carry an Outcome. The tests compare that
 * Outcome and also the requests and connections the server recorded. Other tests cover the
 * canCheckForUpdates flag, cancel, the idle timeout and the overall deadline, and addresses or
 * versions the checker will not use.
 */
#include "Platform/UpdateFeedChecker.h"
#include "BuildConfig.h"
#include "Platform/UpdateFeed.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Outcome = UpdateFeedChecker::Outcome;
using Origin = LocalHttpsServer::Origin;

// Holds items 1.10 and 1.9; 1.10 is the newer of the two only when the parts are compared as
// numbers (10 > 9), since as text "1.10" sorts before "1.9".
const QByteArray newerFeed = "<rss version=\"2.0\" xmlns:ml=\"urn:morrowlark:appcast\"><channel>"
                             "<item><ml:version>1.10</ml:version><link>https://example.org/1.10</link></item>"
                             "<item><ml:version>1.9</ml:version><link>https://example.org/1.9</link></item>"
                             "</channel></rss>";

class UpdateFeedCheckerTest : public ::testing::Test {
protected:
    // The server and its files are made once for all tests in the suite; SetUp asserts that it
    // started, so a server that failed to start fails each test on its own.
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<LocalHttpsServer>();
        s_server->addFile(QStringLiteral("newer.xml"), newerFeed);
        // Ends inside the open channel, so the document is never closed and the cases expect it to
        // be refused as malformed.
        s_server->addFile(QStringLiteral("broken.xml"), "<rss version=\"2.0\"><channel>");
        // A valid feed put after maximumSize + 1 spaces, so the file is larger than the feed limit
        // before any item is reached; the cases expect it to be refused as malformed even though a
        // good feed follows.
        s_server->addFile(QStringLiteral("huge.xml"), QByteArray(UpdateFeed::maximumSize + 1, ' ') + newerFeed);
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // An empty startFailure means the server is listening; clearing the records makes request
        // and connection counts start from zero in each test.
        ASSERT_EQ(s_server->startFailure(), QString());
        s_server->clearRecords();
    }

    // The default version 1.9 is older than the feed's newest item, so the plain newer.xml path
    // gives an update; tls is taken from the server so that its certificate is accepted.
    static UpdateFeedChecker::Configuration configuration(const QString& path,
                                                          const QString& version = QStringLiteral("1.9"))
    {
        UpdateFeedChecker::Configuration configuration;
        configuration.feedAddress = s_server->address(path);
        configuration.currentVersion = version;
        configuration.tls = s_server->sslConfiguration();
        return configuration;
    }

    // Runs one check to its end and returns its outcome.
    static Outcome check(UpdateFeedChecker& checker)
    {
        // The spy exists before checkForUpdates is called, so an emission made during that call is
        // still recorded.
        QSignalSpy finished(&checker, &UpdateFeedChecker::checkFinished);
        checker.checkForUpdates();
        EXPECT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));
        // After a timed-out wait the spy is empty, and a default Outcome is returned rather than
        // indexing into it; otherwise the first argument of the first emission is the outcome.
        return finished.isEmpty() ? Outcome{} : finished.first().first().value<Outcome>();
    }

    static inline std::unique_ptr<LocalHttpsServer> s_server;
};

// 1.10.0 equals 1.10 because missing parts count as zero, so that case is up to date; 2 is newer
// than anything in the feed; a same-origin 302 is followed; the truncated and oversized feeds are
// malformed; a missing file, a 204 with no body and a 500 are transport failures.
TEST_F(UpdateFeedCheckerTest, ReportsTheOutcomeOfOneRequestPerCheck)
{
    const struct {
        const char* path;
        const char* version;
        Outcome outcome;
    } cases[] = {
        {"/file/newer.xml", "1.9",
         Outcome::updateAvailable(QStringLiteral("1.10"), QUrl(QStringLiteral("https://example.org/1.10")))},
        {"/file/newer.xml", "1.10.0", Outcome::upToDate()},
        {"/file/newer.xml", "2", Outcome::upToDate()},
        {"/redirect/302/same/file/newer.xml", "1.9",
         Outcome::updateAvailable(QStringLiteral("1.10"), QUrl(QStringLiteral("https://example.org/1.10")))},
        {"/file/broken.xml", "1.9", Outcome::failed(UpdateFeedChecker::Failure::malformed)},
        {"/file/huge.xml", "1.9", Outcome::failed(UpdateFeedChecker::Failure::malformed)},
        {"/file/missing.xml", "1.9", Outcome::failed(UpdateFeedChecker::Failure::transport)},
        {"/status/204", "1.9", Outcome::failed(UpdateFeedChecker::Failure::transport)},
        {"/status/500", "1.9", Outcome::failed(UpdateFeedChecker::Failure::transport)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.path);
        // Cleared for each case, so the request count below is only this case's.
        s_server->clearRecords();
        UpdateFeedChecker checker(configuration(QString::fromLatin1(entry.path), QString::fromLatin1(entry.version)));
        checker.start();
        EXPECT_EQ(check(checker), entry.outcome);
        const QString firstPath = s_server->requests().value(0).path;
        QStringList paths;
        for (const LocalHttpsServer::Request& request : s_server->requests())
            paths << request.path;
        // A redirect path costs two requests (the redirect and its target) and every other path
        // exactly one, so a check does not retry a failure; the message lists the paths and the
        // connection count to help read a mismatch.
        EXPECT_EQ(s_server->requests().size(), firstPath.startsWith(QStringLiteral("/redirect")) ? 2 : 1)
            << paths.join(u' ').toStdString() << " connections " << s_server->connectionCount(Origin::primary);
        // The first request is the configured path itself, sent as GET.
        EXPECT_EQ(firstPath, QString::fromLatin1(entry.path));
        EXPECT_EQ(s_server->requests().value(0).method, "GET");
    }
}

TEST_F(UpdateFeedCheckerTest, TheFlagIsOffBeforeStartAndDuringACheck)
{
    UpdateFeedChecker checker(configuration(QStringLiteral("/file/newer.xml")));
    QSignalSpy flag(&checker, &UpdateFeedChecker::canCheckForUpdatesChanged);
    // Before start the flag is false and checkForUpdates sends nothing: the single request counted
    // later comes from the call after start.
    EXPECT_FALSE(checker.canCheckForUpdates());
    checker.checkForUpdates();
    checker.start();
    EXPECT_TRUE(checker.canCheckForUpdates());
    QSignalSpy started(&checker, &UpdateFeedChecker::checkStarted);
    QSignalSpy finished(&checker, &UpdateFeedChecker::checkFinished);
    // checkStarted is emitted once and the flag drops during the check; the second checkForUpdates
    // made while a check runs starts no second request.
    checker.checkForUpdates();
    EXPECT_EQ(started.size(), 1);
    EXPECT_FALSE(checker.canCheckForUpdates());
    checker.checkForUpdates();
    ASSERT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));
    EXPECT_TRUE(checker.canCheckForUpdates());
    EXPECT_EQ(s_server->requests().size(), 1);
    // Exactly three changes: on at start, off when the check begins, on when it finishes; the
    // calls that did nothing emitted no change.
    ASSERT_EQ(flag.size(), 3);
    EXPECT_EQ(flag.at(0).first().toBool(), true);
    EXPECT_EQ(flag.at(1).first().toBool(), false);
    EXPECT_EQ(flag.at(2).first().toBool(), true);
}

TEST_F(UpdateFeedCheckerTest, ACrossOriginRedirectOrAnUntrustedAuthorityFails)
{
    // The redirect points at the server's other origin; the check fails as a transport failure and
    // that origin is never connected to.
    UpdateFeedChecker redirected(configuration(QStringLiteral("/redirect/302/other/file/newer.xml")));
    redirected.start();
    EXPECT_EQ(check(redirected), Outcome::failed(UpdateFeedChecker::Failure::transport));
    EXPECT_EQ(s_server->connectionCount(Origin::other), 0);

    UpdateFeedChecker::Configuration systemTrust = configuration(QStringLiteral("/file/newer.xml"));
    // The default configuration uses the system's authorities, which do not vouch for the test
    // server's certificate.
    systemTrust.tls = QSslConfiguration::defaultConfiguration();
    UpdateFeedChecker untrusting(systemTrust);
    untrusting.start();
    // Cleared after start, so the counts below are only this check's: one connection is opened but
    // no request is ever sent over it.
    s_server->clearRecords();
    EXPECT_EQ(check(untrusting), Outcome::failed(UpdateFeedChecker::Failure::transport));
    EXPECT_EQ(s_server->connectionCount(Origin::primary), 1);
    EXPECT_EQ(s_server->requests().size(), 0);
}

TEST_F(UpdateFeedCheckerTest, CancelEndsTheCheckSilently)
{
    // The /hang path never answers; a transfer timeout of 400 ms keeps the test short.
    UpdateFeedChecker::Configuration hanging = configuration(QStringLiteral("/hang"));
    hanging.transferTimeout = std::chrono::milliseconds(400);
    UpdateFeedChecker checker(hanging);
    checker.start();
    QSignalSpy finished(&checker, &UpdateFeedChecker::checkFinished);
    checker.checkForUpdates();
    // Cancel is only meaningful once the request has reached the server, so the test waits for it
    // first.
    ASSERT_TRUE(TestSupport::waitUntil([] { return !s_server->requests().isEmpty(); }));
    checker.cancel();
    EXPECT_TRUE(checker.canCheckForUpdates());
    // Waiting twice the transfer timeout shows that the cancelled transfer's timeout emits no
    // checkFinished either.
    QTest::qWait(800);
    EXPECT_TRUE(finished.isEmpty());

    // Without cancel the transfer timeout ends the check.
    EXPECT_EQ(check(checker), Outcome::failed(UpdateFeedChecker::Failure::transport));
}

TEST_F(UpdateFeedCheckerTest, AServerThatTricklesItsAnswerMeetsTheOverallDeadline)
{
    // A byte every 100 ms never lets the idle timeout fire.
    UpdateFeedChecker::Configuration dripping = configuration(QStringLiteral("/drip/100"));
    // The idle timeout of 1000 ms is ten times the 100 ms gap between bytes, so only the 1500 ms
    // deadline can end the transfer.
    dripping.transferTimeout = std::chrono::milliseconds(1000);
    dripping.deadline = std::chrono::milliseconds(1500);
    UpdateFeedChecker checker(dripping);
    checker.start();
    QSignalSpy finished(&checker, &UpdateFeedChecker::checkFinished);
    checker.checkForUpdates();
    ASSERT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));
    EXPECT_EQ(finished.first().first().value<Outcome>(), Outcome::failed(UpdateFeedChecker::Failure::transport));
    // After the deadline the flag is on again, so a new check may be started.
    EXPECT_TRUE(checker.canCheckForUpdates());
}

// Plain http, an upper-case HTTPS scheme, an empty address, a version with a suffix and an empty
// version each leave the checker off: start turns no flag on and checkForUpdates starts nothing.
TEST_F(UpdateFeedCheckerTest, AnAddressOrVersionThatIsNotUsableKeepsChecksOff)
{
    const struct {
        QString address;
        const char* version;
    } cases[] = {
        {s_server->address(QStringLiteral("/file/newer.xml"))
             .replace(QStringLiteral("https:"), QStringLiteral("http:")),
         "1.9"},
        {s_server->address(QStringLiteral("/file/newer.xml"))
             .replace(QStringLiteral("https:"), QStringLiteral("HTTPS:")),
         "1.9"},
        {QString(), "1.9"},
        {s_server->address(QStringLiteral("/file/newer.xml")), "1.9-beta"},
        {s_server->address(QStringLiteral("/file/newer.xml")), ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.address.toStdString() + " " + entry.version);
        // Built with an empty path only to get the version and TLS settings; the address under
        // test replaces it on the next line.
        UpdateFeedChecker::Configuration unusable = configuration({}, QString::fromLatin1(entry.version));
        unusable.feedAddress = entry.address;
        UpdateFeedChecker checker(unusable);
        QSignalSpy flag(&checker, &UpdateFeedChecker::canCheckForUpdatesChanged);
        QSignalSpy started(&checker, &UpdateFeedChecker::checkStarted);
        checker.start();
        checker.checkForUpdates();
        EXPECT_FALSE(checker.canCheckForUpdates());
        // The flag never changes from its initial false, so no change is emitted at all.
        EXPECT_TRUE(flag.isEmpty());
        EXPECT_TRUE(started.isEmpty());
    }
    // The pause gives any late connection time to arrive before the server's count is read.
    QTest::qWait(200);
    EXPECT_EQ(s_server->connectionCount(Origin::primary), 0);
}

TEST(UpdateFeedCheckerConfigurationTest, ABuildWithoutAFeedKeepsChecksOff)
{
    // Runs only in builds whose updateFeedURL is empty, where a default-constructed checker must
    // stay off after start.
    if (BuildConfig::updateFeedURL[0] != '\0')
        GTEST_SKIP() << "this build names an update feed";
    UpdateFeedChecker checker;
    checker.start();
    EXPECT_FALSE(checker.canCheckForUpdates());
}

} // namespace
