/*
 * Tests the JSON body of a submission, topic raw values, the email plausibility check and the
 * gathering of technical details. It also tests the HTTPS service against one LocalHttpsServer
 * shared by the whole suite, where the request path chooses the reply: a status code, a redirect,
 * a hang, a cut or a slow drip. The server records every request and connection, so each test can
 * check both the outcome the service reports and what actually reached the server. outcomeOf turns
 * a future into a short word so failures print readably, and the last test connects a real service
 * to ContactSupportModel to check the whole path.
 */
#include "Feedback/ContactSupportService.h"
#include "Feedback/ContactSupportModel.h"
#include "Feedback/SupportSubmissionError.h"
#include "Feedback/SupportTechnicalDetails.h"
#include "Feedback/SupportTopic.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Origin = LocalHttpsServer::Origin;

// The message holds a quote, a newline and a backslash, to check JSON escaping.
SupportSubmission submission(std::optional<QString> replyEmail)
{
    return {.topic = QStringLiteral("Bug Report"),
            .replyEmail = std::move(replyEmail),
            .message = QStringLiteral("It said \"done\"\nbut the second line\\ was lost"),
            .appVersion = QStringLiteral("1.4"),
            .buildNumber = QStringLiteral("88"),
            .macosVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
            .architecture = QStringLiteral("x86_64"),
            .timestamp = QStringLiteral("2026-05-04T09:30:00Z")};
}

// "sent" or the error kind's name, for readable failures.
std::string outcomeOf(QFuture<void> future)
{
    // Polls with a time limit and reports "still running" instead of blocking forever on a hung
    // submission.
    if (!TestSupport::waitUntil([&future] { return future.isFinished(); }))
        return "still running";
    try {
        // A finished future that holds an exception rethrows it here, which sends control to the
        // catch below.
        future.waitForFinished();
        return "sent";
    } catch (const SupportSubmissionError& error) {
        switch (error.kind()) {
        case SupportSubmissionError::Kind::notConfigured:
            return "notConfigured";
        case SupportSubmissionError::Kind::rateLimited:
            return "rateLimited";
        case SupportSubmissionError::Kind::rejected:
            return "rejected";
        case SupportSubmissionError::Kind::network:
            return "network";
        }
    }
    // Reached only when the error's kind matches none of the four cases.
    return "unknown";
}

TEST(SupportSubmissionTest, TheBodyIsCompactWithKeysInTableOrder)
{
    // The keys come in a fixed order, with no spaces between tokens.
    EXPECT_EQ(submission(QStringLiteral("ada@example.org")).jsonBody(),
              QByteArray(R"json({"topic":"Bug Report","replyEmail":"ada@example.org",)json"
                         R"json("message":"It said \"done\"\nbut the second line\\ was lost","appVersion":"1.4",)json"
                         R"json("buildNumber":"88","macosVersion":"Debian GNU/Linux 12 (bookworm)",)json"
                         R"json("architecture":"x86_64","timestamp":"2026-05-04T09:30:00Z"})json"));
    // Without an address the key is left out, not written as null: seven keys.
    EXPECT_EQ(submission(std::nullopt).jsonBody(),
              QByteArray(R"json({"topic":"Bug Report",)json"
                         R"json("message":"It said \"done\"\nbut the second line\\ was lost","appVersion":"1.4",)json"
                         R"json("buildNumber":"88","macosVersion":"Debian GNU/Linux 12 (bookworm)",)json"
                         R"json("architecture":"x86_64","timestamp":"2026-05-04T09:30:00Z"})json"));
    // The time is converted to UTC with the milliseconds dropped: 11:30:00.750 at +02:00 becomes
    // 09:30:00Z.
    EXPECT_EQ(SupportSubmission::timestampText(
                  QDateTime::fromString(QStringLiteral("2026-05-04T11:30:00.750+02:00"), Qt::ISODateWithMs)),
              QStringLiteral("2026-05-04T09:30:00Z"));
}

TEST(SupportTopicTest, RawValuesRoundTripExactly)
{
    // Every topic has to survive the trip to its raw value and back.
    for (const SupportTopic topic : allSupportTopics)
        EXPECT_EQ(supportTopicFromRawValue(supportTopicRawValue(topic)), topic);
    EXPECT_EQ(supportTopicRawValue(SupportTopic::help), QStringLiteral("Help Using Morrowlark"));
    // Raw values are matched exactly, so a difference in case or a trailing space returns nullopt.
    EXPECT_EQ(supportTopicFromRawValue(u"bug report"), std::nullopt);
    EXPECT_EQ(supportTopicFromRawValue(u"Bug Report "), std::nullopt);
}

TEST(ContactSupportServiceTest, PlausibleEmailAddresses)
{
    const struct {
        const char* text;
        bool plausible;
    } cases[] = {
        {"ada@example.org", true},
        {"  ada@example.org \n", true},
        {"\u2003ada@example.org\u3000", true},
        {"ada@mail.example.org", true},
        {"a@b.c", true},
        {"", false},
        {" \t\n", false},
        {"ada@example", false},
        {"ada@@example.org", false},
        {"ada@exa@mple.org", false},
        {"@example.org", false},
        {"ada@.org", false},
        {"ada@example.", false},
        {"ada lovelace@example.org", false},
        {"ada\u00a0lovelace@example.org", false},
        {"ada@example.org\nx", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ContactSupportService::isPlausibleEmail(QString::fromUtf8(entry.text)), entry.plausible)
            << entry.text;
}

TEST(SupportTechnicalDetailsTest, GathersTheLinuxForms)
{
    // A 65-byte field with no NUL in it is used whole.
    const QByteArray fullField(65, 'm');
    const struct {
        const char* version;
        const char* build;
        QByteArray machineField;
        SupportTechnicalDetails details;
    } cases[] = {
        {"1.4",
         "88",
         QByteArray("x86_64\0\0\0junk", 13),
         {QStringLiteral("1.4"), QStringLiteral("88"), QStringLiteral("Debian"), QStringLiteral("x86_64")}},
        {"1.4",
         "88",
         QByteArray("aarch64\0", 8),
         {QStringLiteral("1.4"), QStringLiteral("88"), QStringLiteral("Debian"), QStringLiteral("aarch64")}},
        {"1.4",
         "88",
         QByteArray("arm64\0", 6),
         {QStringLiteral("1.4"), QStringLiteral("88"), QStringLiteral("Debian"), QStringLiteral("arm64")}},
        {"",
         "",
         QByteArray("riscv64\0", 8),
         {QStringLiteral("unknown"), QStringLiteral("unknown"), QStringLiteral("Debian"), QStringLiteral("riscv64")}},
        {"1.4",
         "88",
         fullField,
         {QStringLiteral("1.4"), QStringLiteral("88"), QStringLiteral("Debian"), QString::fromLatin1(fullField)}},
        {"1.4",
         "88",
         QByteArray("x\xff"
                    "86\0",
                    5),
         {QStringLiteral("1.4"), QStringLiteral("88"), QStringLiteral("Debian"), QStringLiteral("x\uFFFD86")}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(SupportTechnicalDetails::gathered(QString::fromUtf8(entry.version), QString::fromUtf8(entry.build),
                                                    QStringLiteral("Debian"), entry.machineField),
                  entry.details)
            << entry.machineField.toStdString();

    const SupportTechnicalDetails current = SupportTechnicalDetails::current();
    // current() fills the OS field from QSysInfo::prettyProductName.
    EXPECT_EQ(current.macosVersion, QSysInfo::prettyProductName());
    EXPECT_FALSE(current.architecture.isEmpty());
    const QList<SupportTechnicalDetails::Row> rows = current.displayRows();
    // There are four display rows; only the labels of the first and last rows are checked here.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (SupportTechnicalDetails::Row{QStringLiteral("Morrowlark version"), current.appVersion}));
    EXPECT_EQ(rows[3], (SupportTechnicalDetails::Row{QStringLiteral("Mac architecture"), current.architecture}));
}

class ContactSupportServiceServerTest : public ::testing::Test {
protected:
    // One server serves the whole suite. SetUp checks that it started and clears its records, so
    // each test sees only its own traffic.
    static void SetUpTestSuite() { s_server = std::make_unique<LocalHttpsServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(s_server->startFailure(), QString());
        s_server->clearRecords();
    }

    // By default there is a 20 s idle timeout and a 60 s overall deadline. The server's TLS
    // configuration is used so that its certificate is accepted.
    static ContactSupportService service(const QString& endpoint,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                         std::chrono::milliseconds deadline = std::chrono::seconds(60))
    {
        ContactSupportService::Configuration configuration;
        configuration.endpoint = endpoint;
        configuration.tls = s_server->sslConfiguration();
        configuration.timeout = timeout;
        configuration.deadline = deadline;
        return ContactSupportService(configuration);
    }

    static inline std::unique_ptr<LocalHttpsServer> s_server;
};

TEST_F(ContactSupportServiceServerTest, PostsTheBodyOnceWithItsContentType)
{
    const SupportSubmission sent = submission(QStringLiteral("ada@example.org"));
    // The temporary service lives until the end of the full expression, so it outlasts the wait
    // inside outcomeOf.
    EXPECT_EQ(outcomeOf(service(s_server->address(QStringLiteral("/status/200"))).submit(sent)), "sent");
    const QList<LocalHttpsServer::Request> requests = s_server->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, QStringLiteral("/status/200"));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, sent.jsonBody());
}

// Only status 200 counts as sent, and 429 maps to rateLimited. Every other status is rejected,
// including the other 2xx codes and redirects, which are never followed: one request is recorded
// and no connection reaches the other origin.
TEST_F(ContactSupportServiceServerTest, OnlyStatus200CountsAsSent)
{
    const struct {
        const char* path;
        const char* outcome;
    } cases[] = {
        {"/status/200", "sent"},
        {"/status/201", "rejected"},
        {"/status/204", "rejected"},
        {"/status/404", "rejected"},
        {"/status/429", "rateLimited"},
        {"/status/500", "rejected"},
        {"/status/503", "rejected"},
        // A followed redirect would turn the POST into a bodiless GET whose 200 reads as sent.
        {"/redirect/301/other/status/200", "rejected"},
        {"/redirect/302/same/status/200", "rejected"},
        {"/redirect/303/other/status/200", "rejected"},
        {"/redirect/307/other/status/200", "rejected"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.path);
        // Cleared for each case, so the single-request check counts only this case's traffic.
        s_server->clearRecords();
        EXPECT_EQ(outcomeOf(service(s_server->address(QString::fromLatin1(entry.path))).submit(submission({}))),
                  entry.outcome);
        EXPECT_EQ(s_server->requests().size(), 1);
        EXPECT_EQ(s_server->connectionCount(Origin::other), 0);
    }
}

TEST_F(ContactSupportServiceServerTest, TransportFailuresAreNetwork)
{
    // With a 300 ms idle timeout, a server that never answers ends the submission as network.
    EXPECT_EQ(
        outcomeOf(
            service(s_server->address(QStringLiteral("/hang")), std::chrono::milliseconds(300)).submit(submission({}))),
        "network");
    EXPECT_EQ(outcomeOf(service(s_server->address(QStringLiteral("/cut"))).submit(submission({}))), "network");
    // A byte every 100 ms never lets the idle timeout fire; the overall deadline ends the submission.
    EXPECT_EQ(outcomeOf(service(s_server->address(QStringLiteral("/drip/100")), std::chrono::milliseconds(1000),
                                std::chrono::milliseconds(1500))
                            .submit(submission({}))),
              "network");
    // A refused connection also counts as network.
    EXPECT_EQ(outcomeOf(service(QStringLiteral("https://127.0.0.1:%1/submit").arg(LocalHttpsServer::refusedPort()))
                            .submit(submission({}))),
              "network");

    s_server->clearRecords();
    // Without the server's TLS configuration the handshake fails: one connection is counted, but
    // no request ever arrives.
    ContactSupportService::Configuration systemTrust;
    systemTrust.endpoint = s_server->address(QStringLiteral("/status/200"));
    const ContactSupportService untrusting(systemTrust);
    EXPECT_EQ(outcomeOf(untrusting.submit(submission({}))), "network");
    EXPECT_EQ(s_server->connectionCount(Origin::primary), 1);
    EXPECT_TRUE(s_server->requests().isEmpty());
}

TEST_F(ContactSupportServiceServerTest, AnEndpointThatIsNotHttpsAsWrittenSendsNothing)
{
    const QString reachable = s_server->address(QStringLiteral("/status/200"));
    // An empty endpoint, a host containing a space, plain http, an uppercase HTTPS scheme and a
    // missing scheme all leave the service unconfigured.
    const QString endpoints[] = {
        QString(),
        QStringLiteral("https://exa mple.org/submit"),
        QStringLiteral("http") + reachable.mid(5),
        QStringLiteral("HTTPS") + reachable.mid(5),
        QStringLiteral("127.0.0.1/submit"),
    };
    for (const QString& endpoint : endpoints) {
        SCOPED_TRACE(endpoint.toStdString());
        EXPECT_FALSE(service(endpoint).isConfigured());
        QFuture<void> future = service(endpoint).submit(submission({}));
        // An unconfigured service returns a future that has already finished with notConfigured,
        // without touching the network.
        EXPECT_TRUE(future.isFinished());
        EXPECT_EQ(outcomeOf(future), "notConfigured");
    }
    EXPECT_TRUE(service(reachable).isConfigured());
    // The wait gives any stray connection time to show up before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(s_server->connectionCount(Origin::primary), 0);
    EXPECT_EQ(ContactSupportService::endpointURL(QString()), std::nullopt);
    // endpointURL does not trim its input, so a leading space alone is enough to reject an
    // otherwise valid address.
    EXPECT_EQ(ContactSupportService::endpointURL(QStringLiteral(" https://example.org/submit")), std::nullopt);
}

TEST_F(ContactSupportServiceServerTest, TheFormSendsEndToEnd)
{
    // The model is built from a submit function alone, so its other constructor arguments take
    // their defaults.
    ContactSupportModel model([](const SupportSubmission& sent) {
        return service(s_server->address(QStringLiteral("/status/200"))).submit(sent);
    });
    model.setMessage(QStringLiteral(" Hello from the form "));
    model.send();
    // Waiting only for the phase to leave sending means a failure reports the wrong phase instead
    // of timing out.
    ASSERT_TRUE(
        TestSupport::waitUntil([&model] { return model.phase().kind != ContactSupportModel::Phase::Kind::sending; }));
    EXPECT_EQ(model.phase().kind, ContactSupportModel::Phase::Kind::sent);
    const QList<LocalHttpsServer::Request> requests = s_server->requests();
    ASSERT_EQ(requests.size(), 1);
    // The body carries the message trimmed at both ends.
    EXPECT_TRUE(requests[0].body.contains(R"("message":"Hello from the form")"));
}

} // namespace
