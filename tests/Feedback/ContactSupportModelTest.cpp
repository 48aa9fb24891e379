/*
 * Tests the contact-support form model by giving it a fake service, a fixed clock and a scheduler
 * that only records delayed steps, so each test decides when a submission ends and when the
 * delayed close runs. HeldSubmissions returns a future from a new QPromise on each call and keeps
 * only the latest promise, so succeed and fail always settle the most recent submission. The tests
 * cover validation, the trimmed snapshot handed to the service, read-only fields while sending,
 * failures that keep the typed text, a result arriving after the model is gone, and the clipboard
 * text.
 */
#include "Feedback/ContactSupportModel.h"
#include "Feedback/SupportSubmissionError.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

using Phase = ContactSupportModel::Phase;
using Kind = SupportSubmissionError::Kind;

// Fixed details handed to every model, so the snapshot and the copy text can be compared with
// literal strings.
const SupportTechnicalDetails details{QStringLiteral("1.4"), QStringLiteral("88"),
                                      QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("x86_64")};

// Stands in for the service: records each submission and keeps it in flight until the test ends it.
class HeldSubmissions {
public:
    // Each call replaces m_pending, so succeed and fail can only reach the submission made last.
    ContactSupportModel::SubmitFunction function()
    {
        return [this](const SupportSubmission& submission) {
            submissions.append(submission);
            m_pending = std::make_shared<QPromise<void>>();
            // Starting the promise makes the returned future read as running, so the model stays
            // in the sending phase until the test calls succeed or fail.
            m_pending->start();
            return m_pending->future();
        };
    }

    // Needs a submission to have been made first, since m_pending is empty until then.
    void succeed() { m_pending->finish(); }
    void fail(std::exception_ptr error)
    {
        // The exception is stored before finish, so the future is already holding the error when
        // it reports itself finished.
        m_pending->setException(std::move(error));
        m_pending->finish();
    }

    QList<SupportSubmission> submissions;

private:
    std::shared_ptr<QPromise<void>> m_pending;
};

class ContactSupportModelTest : public ::testing::Test {
protected:
    std::unique_ptr<ContactSupportModel> makeModel()
    {
        // The clock gives 05:30:00.900 at -04:00, which the snapshot test expects as 09:30:00Z:
        // adding the four hours back gives 09:30 and the milliseconds are dropped. The scheduler
        // never runs a step; it only stores the delay and the step, and the test calls the step
        // itself.
        return std::make_unique<ContactSupportModel>(
            m_service.function(),
            [] { return QDateTime::fromString(QStringLiteral("2026-05-04T05:30:00.900-04:00"), Qt::ISODateWithMs); },
            [this](std::chrono::milliseconds delay, std::function<void()> step) {
                m_delays.append(delay);
                m_steps.push_back(std::move(step));
            },
            details);
    }

    // The phase does not change at the moment the promise is settled, so the check polls until the
    // model reports the expected kind.
    static void waitForPhase(const ContactSupportModel& model, Phase::Kind kind)
    {
        EXPECT_TRUE(TestSupport::waitUntil([&model, kind] { return model.phase().kind == kind; }));
    }

    HeldSubmissions m_service;
    QList<std::chrono::milliseconds> m_delays;
    std::vector<std::function<void()>> m_steps;
};

TEST_F(ContactSupportModelTest, SendNeedsAMessageAndAPlausibleOrEmptyAddress)
{
    // canSend needs a message that is not blank after trimming, plus a reply address that is
    // either blank or plausible. emailLooksInvalid is set only for a non-blank address that is
    // implausible. For example, "ada@example" has no dot after the @, so it is flagged and blocks
    // sending, while "   " counts as no address.
    const struct {
        const char* message;
        const char* email;
        bool canSend;
        bool emailLooksInvalid;
    } cases[] = {
        {"", "", false, false},           {" \n\t ", "", false, false},       {" \n a ", "", true, false},
        {"Hi", "   ", true, false},       {"Hi", "ada@example", false, true}, {"Hi", " ada@example.org ", true, false},
        {"", "ada@example", false, true}, {"Hi", "a@@b.c", false, true},
    };
    // One model serves every case, and each case sets both fields, so no value carries over from
    // the case before it.
    const std::unique_ptr<ContactSupportModel> model = makeModel();
    for (const auto& entry : cases) {
        model->setMessage(QString::fromUtf8(entry.message));
        model->setReplyEmail(QString::fromUtf8(entry.email));
        EXPECT_EQ(model->canSend(), entry.canSend) << entry.message << " | " << entry.email;
        EXPECT_EQ(model->emailLooksInvalid(), entry.emailLooksInvalid) << entry.message << " | " << entry.email;
    }
}

TEST_F(ContactSupportModelTest, SendsATrimmedSnapshot)
{
    const std::unique_ptr<ContactSupportModel> model = makeModel();
    model->setTopic(SupportTopic::bugReport);
    // The ideographic space U+3000 is trimmed as well, so the address becomes nullopt rather than
    // an empty string.
    model->setReplyEmail(QStringLiteral("  \u3000"));
    model->setMessage(QStringLiteral("  It crashed.\n\nTwice. \n"));
    model->send();
    ASSERT_EQ(m_service.submissions.size(), 1);
    // Only the ends of the message are trimmed; the blank line inside it survives. The topic is
    // sent as its display text.
    EXPECT_EQ(m_service.submissions[0], (SupportSubmission{.topic = QStringLiteral("Bug Report"),
                                                           .replyEmail = std::nullopt,
                                                           .message = QStringLiteral("It crashed.\n\nTwice."),
                                                           .appVersion = details.appVersion,
                                                           .buildNumber = details.buildNumber,
                                                           .macosVersion = details.macosVersion,
                                                           .architecture = details.architecture,
                                                           .timestamp = QStringLiteral("2026-05-04T09:30:00Z")}));

    const std::unique_ptr<ContactSupportModel> withAddress = makeModel();
    withAddress->setReplyEmail(QStringLiteral(" ada@example.org\n"));
    withAddress->setMessage(QStringLiteral("Hello"));
    withAddress->send();
    ASSERT_EQ(m_service.submissions.size(), 2);
    EXPECT_EQ(m_service.submissions[1].replyEmail, QStringLiteral("ada@example.org"));
    // With no topic set, the model sends General Feedback.
    EXPECT_EQ(m_service.submissions[1].topic, QStringLiteral("General Feedback"));
}

TEST_F(ContactSupportModelTest, WhileSendingFieldsAreReadOnlyAndSuccessClearsThem)
{
    const std::unique_ptr<ContactSupportModel> model = makeModel();
    QSignalSpy closeRequested(model.get(), &ContactSupportModel::closeRequested);
    model->setTopic(SupportTopic::featureRequest);
    model->setReplyEmail(QStringLiteral("ada@example.org"));
    model->setMessage(QStringLiteral("Please add dark mode."));
    model->send();
    // send moves to the sending phase at once, before the service answers.
    EXPECT_EQ(model->phase(), (Phase{Phase::Kind::sending, {}}));
    EXPECT_FALSE(model->canSend());
    EXPECT_FALSE(model->fieldsEditable());

    // While sending, a second send starts no new submission and every setter is ignored, as the
    // following checks show.
    model->send();
    model->setMessage(QStringLiteral("typed while sending"));
    model->setReplyEmail(QString());
    model->setTopic(SupportTopic::help);
    EXPECT_EQ(m_service.submissions.size(), 1);
    EXPECT_EQ(model->message(), QStringLiteral("Please add dark mode."));
    EXPECT_EQ(model->replyEmail(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(model->topic(), SupportTopic::featureRequest);

    m_service.succeed();
    waitForPhase(*model, Phase::Kind::sent);
    EXPECT_EQ(model->message(), QString());
    EXPECT_EQ(model->replyEmail(), QString());
    // Success clears the message and the address but keeps the chosen topic.
    EXPECT_EQ(model->topic(), SupportTopic::featureRequest);
    EXPECT_FALSE(model->canSend());

    // The thank-you face asks to close after its delay, once.
    ASSERT_EQ(m_steps.size(), 1u);
    EXPECT_EQ(m_delays.value(0), std::chrono::milliseconds(1600));
    EXPECT_TRUE(closeRequested.isEmpty());
    // Calling the recorded step takes the place of the timer firing.
    m_steps[0]();
    EXPECT_EQ(closeRequested.size(), 1);
}

TEST_F(ContactSupportModelTest, AFailureNamesTheProblemAndKeepsTheText)
{
    // Each error kind has its own sentence, except rejected, network and any exception that isn't
    // a SupportSubmissionError, which all share the generic connection sentence.
    const struct {
        std::exception_ptr error;
        QString sentence;
    } cases[] = {
        {std::make_exception_ptr(SupportSubmissionError(Kind::notConfigured)),
         QStringLiteral("This build isn’t configured for support messages.")},
        {std::make_exception_ptr(SupportSubmissionError(Kind::rateLimited)),
         QStringLiteral("Too many messages in a short time. Please wait a little while and try again.")},
        {std::make_exception_ptr(SupportSubmissionError(Kind::rejected)),
         QStringLiteral("The message couldn’t be sent. Check your internet connection and try again.")},
        {std::make_exception_ptr(SupportSubmissionError(Kind::network)),
         QStringLiteral("The message couldn’t be sent. Check your internet connection and try again.")},
        {std::make_exception_ptr(std::runtime_error("encoder")),
         QStringLiteral("The message couldn’t be sent. Check your internet connection and try again.")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.sentence.toStdString());
        // Cleared for each case, so the empty check below only sees what this case's model
        // scheduled.
        m_steps.clear();
        const std::unique_ptr<ContactSupportModel> model = makeModel();
        model->setReplyEmail(QStringLiteral(" ada@example.org "));
        model->setMessage(QStringLiteral(" First try "));
        model->send();
        m_service.fail(entry.error);
        waitForPhase(*model, Phase::Kind::failed);
        EXPECT_EQ(model->phase(), (Phase{Phase::Kind::failed, entry.sentence}));
        // On failure the fields keep the text exactly as typed, untrimmed.
        EXPECT_EQ(model->replyEmail(), QStringLiteral(" ada@example.org "));
        EXPECT_EQ(model->message(), QStringLiteral(" First try "));
        // A failure schedules no close; only the sent phase does.
        EXPECT_TRUE(m_steps.empty());

        // Editing keeps the failure line; Try Again sends the edited text.
        model->setMessage(QStringLiteral("Second try"));
        // Editing after a failure keeps the failure line in view until the next send.
        EXPECT_EQ(model->phase().kind, Phase::Kind::failed);
        ASSERT_TRUE(model->canSend());
        model->send();
        EXPECT_EQ(m_service.submissions.last().message, QStringLiteral("Second try"));
        m_service.succeed();
        waitForPhase(*model, Phase::Kind::sent);
    }
}

TEST_F(ContactSupportModelTest, AClosedFormDropsTheOutcome)
{
    std::unique_ptr<ContactSupportModel> model = makeModel();
    model->setMessage(QStringLiteral("Hello"));
    model->send();
    // The model is destroyed while its submission is still in flight. The later success must not
    // schedule a close, and the short wait gives any queued work time to run.
    model.reset();
    m_service.succeed();
    QTest::qWait(50);
    EXPECT_TRUE(m_steps.empty());
}

TEST_F(ContactSupportModelTest, CopyTextRepeatsTheMessageAsTyped)
{
    const std::unique_ptr<ContactSupportModel> model = makeModel();
    model->setTopic(SupportTopic::help);
    model->setMessage(QStringLiteral("  Where is\nthe export?  "));
    // The labels are fixed text and the values come from details.
    const QString detailLines =
        QStringLiteral("Morrowlark version: 1.4\nBuild number: 88\n"
                       "macOS version: Debian GNU/Linux 12 (bookworm)\nMac architecture: x86_64");
    // A blank address leaves out the Reply email line. The message is copied untrimmed, unlike the
    // snapshot that send builds.
    model->setReplyEmail(QStringLiteral("   "));
    EXPECT_EQ(model->copyText(),
              QStringLiteral("Topic: Help Using Morrowlark\n\n  Where is\nthe export?  \n\n") + detailLines);
    model->setReplyEmail(QStringLiteral(" ada@example.org "));
    EXPECT_EQ(model->copyText(), QStringLiteral("Topic: Help Using Morrowlark\nReply email: ada@example.org\n\n"
                                                "  Where is\nthe export?  \n\n") +
                                     detailLines);

    model->copyMessageToPasteboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model->copyText());
    // Copying the message leaves the phase unchanged.
    EXPECT_EQ(model->phase().kind, Phase::Kind::editing);
}

} // namespace
