#include "Views/ContactSupportView.h"
#include "App/TimerDelayScheduler.h"
#include "Feedback/ContactSupportService.h"
#include "Feedback/SupportSubmissionError.h"
#include "ManualDelayScheduler.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Kind = ContactSupportModel::Phase::Kind;

const SupportTechnicalDetails details{QStringLiteral("1.4"), QStringLiteral("88"),
                                      QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("x86_64")};

class ContactSupportViewTest : public ::testing::Test {
protected:
    // A shown form on the test's clock whose sends stay in flight until the test ends them.
    std::unique_ptr<ContactSupportView> makeView()
    {
        auto view = std::make_unique<ContactSupportView>(
            ContactSupportView::Dependencies{.scheduler = m_clock,
                                             .submit =
                                                 [this](const SupportSubmission& submission) {
                                                     m_submissions.append(submission);
                                                     m_pending = std::make_shared<QPromise<void>>();
                                                     m_pending->start();
                                                     return m_pending->future();
                                                 },
                                             .clock = {},
                                             .details = details});
        view->show();
        return view;
    }

    template <typename Widget> static Widget* child(const ContactSupportView& view, const char* name)
    {
        auto* widget = view.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static bool shown(const ContactSupportView& view, const char* name)
    {
        return child<QWidget>(view, name)->isVisibleTo(&view);
    }

    static void type(const ContactSupportView& view, const QString& message, const QString& email = {})
    {
        child<QPlainTextEdit>(view, "contactSupportMessage")->setPlainText(message);
        child<QLineEdit>(view, "contactSupportReplyEmail")->setText(email);
    }

    void finish(ContactSupportView& view, std::exception_ptr failure = nullptr)
    {
        if (failure)
            m_pending->setException(failure);
        m_pending->finish();
        EXPECT_TRUE(TestSupport::waitUntil([&view] { return view.model().phase().kind != Kind::sending; }));
    }

    std::shared_ptr<ManualDelayScheduler> m_clock = std::make_shared<ManualDelayScheduler>();
    QList<SupportSubmission> m_submissions;
    std::shared_ptr<QPromise<void>> m_pending;
};

TEST_F(ContactSupportViewTest, SendFollowsTheMessageAndTheAddress)
{
    const struct {
        const char* message;
        const char* email;
        bool warning;
        bool sendEnabled;
    } cases[] = {
        {"", "", false, false},
        {" \n ", "", false, false},
        {"Hello", "", false, true},
        {"Hello", "ada@example", true, false},
        {"Hello", " ada@example.org ", false, true},
    };
    const std::unique_ptr<ContactSupportView> view = makeView();
    EXPECT_EQ(child<QComboBox>(*view, "contactSupportTopic")->currentText(), QStringLiteral("General Feedback"));
    EXPECT_EQ(child<QComboBox>(*view, "contactSupportTopic")->count(), 4);
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.message) + " | " + entry.email);
        type(*view, QString::fromUtf8(entry.message), QString::fromUtf8(entry.email));
        EXPECT_EQ(shown(*view, "contactSupportEmailWarning"), entry.warning);
        EXPECT_EQ(child<QPushButton>(*view, "contactSupportSend")->isEnabled(), entry.sendEnabled);
        EXPECT_FALSE(shown(*view, "contactSupportFailureRow"));
        EXPECT_FALSE(shown(*view, "contactSupportSpinner"));
    }
    EXPECT_TRUE(m_submissions.isEmpty());
}

TEST_F(ContactSupportViewTest, WhileSendingTheFieldsAreReadOnly)
{
    const std::unique_ptr<ContactSupportView> view = makeView();
    child<QComboBox>(*view, "contactSupportTopic")->setCurrentIndex(1);
    type(*view, QStringLiteral("It crashed."), QStringLiteral("ada@example.org"));
    QTest::mouseClick(child<QPushButton>(*view, "contactSupportSend"), Qt::LeftButton);
    ASSERT_EQ(m_submissions.size(), 1);
    EXPECT_EQ(m_submissions[0].topic, QStringLiteral("Bug Report"));

    EXPECT_TRUE(shown(*view, "contactSupportSpinner"));
    EXPECT_FALSE(child<QPushButton>(*view, "contactSupportSend")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(*view, "contactSupportTopic")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(*view, "contactSupportReplyEmail")->isReadOnly());
    auto* message = child<QPlainTextEdit>(*view, "contactSupportMessage");
    EXPECT_TRUE(message->isReadOnly());
    QTest::keyClicks(message, QStringLiteral(" More"));
    EXPECT_EQ(message->toPlainText(), QStringLiteral("It crashed."));
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(m_submissions.size(), 1);
}

TEST_F(ContactSupportViewTest, AFailureOffersTryAgainAndCopyMessage)
{
    const std::unique_ptr<ContactSupportView> view = makeView();
    type(*view, QStringLiteral(" First try "), QStringLiteral(" ada@example.org "));
    QTest::keyClick(view.get(), Qt::Key_Return);
    finish(*view, std::make_exception_ptr(SupportSubmissionError(SupportSubmissionError::Kind::rateLimited)));

    const QString sentence =
        QStringLiteral("Too many messages in a short time. Please wait a little while and try again.");
    EXPECT_TRUE(shown(*view, "contactSupportFailureRow"));
    EXPECT_EQ(child<QLabel>(*view, "contactSupportFailure")->text(), sentence);
    auto* send = child<QPushButton>(*view, "contactSupportSend");
    EXPECT_EQ(send->text(), QStringLiteral("Try Again"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(shown(*view, "contactSupportSpinner"));

    auto* message = child<QPlainTextEdit>(*view, "contactSupportMessage");
    EXPECT_FALSE(message->isReadOnly());
    EXPECT_EQ(message->toPlainText(), QStringLiteral(" First try "));
    message->moveCursor(QTextCursor::End);
    QTest::keyClicks(message, QStringLiteral("again"));
    EXPECT_EQ(child<QLabel>(*view, "contactSupportFailure")->text(), sentence);
    EXPECT_TRUE(shown(*view, "contactSupportFailureRow"));

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(child<QPushButton>(*view, "contactSupportCopyMessage"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view->model().copyText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("\n\n First try again\n\n")));

    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_EQ(m_submissions.size(), 2);
    EXPECT_EQ(m_submissions[1].message, QStringLiteral("First try again"));
}

TEST_F(ContactSupportViewTest, TheThankYouFaceClosesItselfAfterADelay)
{
    const std::unique_ptr<ContactSupportView> view = makeView();
    QSignalSpy dismissed(view.get(), &ContactSupportView::dismissRequested);
    type(*view, QStringLiteral("Thanks!"));
    QTest::mouseClick(child<QPushButton>(*view, "contactSupportSend"), Qt::LeftButton);
    finish(*view);

    EXPECT_TRUE(shown(*view, "contactSupportSentFace"));
    EXPECT_FALSE(shown(*view, "contactSupportForm"));
    EXPECT_EQ(child<QPlainTextEdit>(*view, "contactSupportMessage")->toPlainText(), QString());
    m_clock->advance(ContactSupportModel::automaticCloseDelay - 1ms);
    EXPECT_TRUE(dismissed.isEmpty());
    m_clock->advance(1ms);
    EXPECT_EQ(dismissed.size(), 1);
}

TEST_F(ContactSupportViewTest, DoneAndReturnCloseAtOnce)
{
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "Done");
        const std::unique_ptr<ContactSupportView> view = makeView();
        QSignalSpy dismissed(view.get(), &ContactSupportView::dismissRequested);
        type(*view, QStringLiteral("Thanks!"));
        QTest::keyClick(view.get(), Qt::Key_Enter);
        finish(*view);
        if (byReturn)
            QTest::keyClick(view.get(), Qt::Key_Return);
        else
            QTest::mouseClick(child<QPushButton>(*view, "contactSupportDone"), Qt::LeftButton);
        EXPECT_EQ(dismissed.size(), 1);
    }
}

TEST_F(ContactSupportViewTest, CancelAndEscapeCloseAndAReopenedFormIsEmpty)
{
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        const std::unique_ptr<ContactSupportView> view = makeView();
        QSignalSpy dismissed(view.get(), &ContactSupportView::dismissRequested);
        child<QComboBox>(*view, "contactSupportTopic")->setCurrentIndex(2);
        type(*view, QStringLiteral("Half written"), QStringLiteral("ada@"));
        if (byEscape)
            QTest::keyClick(child<QLineEdit>(*view, "contactSupportReplyEmail"), Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(*view, "contactSupportCancel"), Qt::LeftButton);
        EXPECT_EQ(dismissed.size(), 1);
    }
    const std::unique_ptr<ContactSupportView> reopened = makeView();
    EXPECT_EQ(child<QComboBox>(*reopened, "contactSupportTopic")->currentText(), QStringLiteral("General Feedback"));
    EXPECT_EQ(child<QLineEdit>(*reopened, "contactSupportReplyEmail")->text(), QString());
    EXPECT_EQ(child<QPlainTextEdit>(*reopened, "contactSupportMessage")->toPlainText(), QString());
    auto* message = child<QPlainTextEdit>(*reopened, "contactSupportMessage");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return reopened->focusWidget() == message; }));
    EXPECT_FALSE(shown(*reopened, "contactSupportEmailWarning"));
}

TEST_F(ContactSupportViewTest, WithoutAServiceTheFormSaysSoAtOnceAndOffersOnlyTheCopy)
{
    ContactSupportView view(ContactSupportView::Dependencies{.submit =
                                                                 [this](const SupportSubmission& submission) {
                                                                     m_submissions.append(submission);
                                                                     return QtFuture::makeReadyFuture();
                                                                 },
                                                             .details = details,
                                                             .configured = false});
    view.show();
    EXPECT_TRUE(shown(view, "contactSupportFailureRow")) << "said before anything is written";
    EXPECT_EQ(child<QLabel>(view, "contactSupportFailure")->text(),
              QStringLiteral("This build isn’t configured for support messages."));
    EXPECT_TRUE(shown(view, "contactSupportCopyMessage"));

    type(view, QStringLiteral("It crashed."));
    auto* send = child<QPushButton>(view, "contactSupportSend");
    EXPECT_EQ(send->text(), QStringLiteral("Send"));
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(m_submissions.isEmpty());
    child<QPushButton>(view, "contactSupportCopyMessage")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("It crashed.")));
}

TEST_F(ContactSupportViewTest, TheDetailsAreShownAsPlainText)
{
    SupportTechnicalDetails marked = details;
    marked.macosVersion = QStringLiteral("<b>Debian</b>");
    const ContactSupportView view(ContactSupportView::Dependencies{.details = marked});
    QStringList texts;
    for (const QLabel* label : child<QWidget>(view, "contactSupportDetails")->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("macOS version")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Debian</b>")));
    EXPECT_TRUE(texts.contains(QStringLiteral("x86_64")));
}

TEST(ContactSupportViewServerTest, OneSendReachesTheServer)
{
    const LocalHttpsServer server;
    ASSERT_EQ(server.startFailure(), QString());
    ContactSupportService::Configuration configuration;
    configuration.endpoint = server.address(QStringLiteral("/status/200"));
    configuration.tls = server.sslConfiguration();
    ContactSupportView view(
        ContactSupportView::Dependencies{.scheduler = std::make_shared<TimerDelayScheduler>(),
                                         .submit = [configuration](const SupportSubmission& submission) {
                                             return ContactSupportService(configuration).submit(submission);
                                         }});
    view.show();
    view.findChild<QPlainTextEdit*>(QStringLiteral("contactSupportMessage"))->setPlainText(QStringLiteral("Hello"));
    view.findChild<QPushButton*>(QStringLiteral("contactSupportSend"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&view] { return view.model().phase().kind != Kind::sending; }));
    EXPECT_EQ(view.model().phase().kind, Kind::sent);
    const QList<LocalHttpsServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].body.contains(R"("message":"Hello")"));
}

} // namespace
