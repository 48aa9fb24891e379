/*
 * Tests the password prompt dialog and the local device authenticator that drives it.
 * ScriptedChecks plays the PAM side: availability is fixed when the backend is made, and each
 * check records the password, returns the next scripted answer, and zeroes the caller's buffer. An
 * optional semaphore can hold a check so the test can act while it runs. The flow tests type into
 * whatever prompt the authenticator exposes, wait until the try ends, then compare the future's
 * result and the check count with each case.
 */
#include "Views/LocalDeviceAuthenticator.h"
#include "Views/PasswordPromptDialog.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

using Check = PamPasswordCheck::Result;
using Result = LocalDeviceAuthenticationResult;

// The PAM side of the prompt: answers each try from a script and keeps what it was given.
struct ScriptedChecks {
    QList<Check> answers;
    std::mutex mutex;
    QList<QByteArray> received;
    // When set, a check waits here until the test lets it go.
    QSemaphore* gate = nullptr;

    // The check lambda captures this, so the ScriptedChecks object must outlive any authenticator
    // given this backend. The mutex guards received because a check can block on the gate on
    // another thread while the test thread acts.
    LocalDeviceAuthenticator::Backend backend(bool available = true)
    {
        return {[available] { return available; },
                [this](QByteArray& password) {
                    if (gate)
                        gate->acquire();
                    std::lock_guard lock(mutex);
                    received.append(password);
                    // The index is taken after appending, so the first check gets answers[0]. With
                    // two scripted answers, a third check sees size 3, which is past the script,
                    // and gets failed.
                    const Check answer =
                        received.size() <= answers.size() ? answers.at(received.size() - 1) : Check::failed;
                    // received keeps its copy, because QByteArray detaches on write.
                    password.fill('\0');
                    return answer;
                }};
    }
    qsizetype count()
    {
        std::lock_guard lock(mutex);
        return received.size();
    }
};

// Fills the field and clicks OK, the same path a user's submit takes.
void type(PasswordPromptDialog& prompt, const QString& password)
{
    prompt.passwordField()->setText(password);
    prompt.okButton()->click();
}

bool finished(const QFuture<Result>& future)
{
    return TestSupport::waitUntil([&future] { return future.isFinished(); });
}

// Checks that the dialog is window-modal, hides the typed characters, and shows the reason as
// plain text, so the markup appears literally. OK is enabled only while the field holds text.
TEST(PasswordPromptDialogTest, OkNeedsAPasswordAndTheReasonStaysPlainText)
{
    QMainWindow window;
    PasswordPromptDialog prompt(QStringLiteral("<b>Unlock</b> the library"), &window);
    EXPECT_EQ(prompt.windowModality(), Qt::WindowModal);
    EXPECT_EQ(prompt.passwordField()->echoMode(), QLineEdit::Password);
    auto* reason = prompt.findChild<QLabel*>(QStringLiteral("passwordPromptReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_EQ(reason->text(), QStringLiteral("<b>Unlock</b> the library"));
    EXPECT_EQ(prompt.cancelButton()->text(), QStringLiteral("Cancel"));

    int submitted = 0;
    QObject::connect(&prompt, &PasswordPromptDialog::passwordSubmitted, [&submitted] { ++submitted; });
    EXPECT_FALSE(prompt.okButton()->isEnabled());
    // Accepting directly with an empty field must not emit passwordSubmitted.
    prompt.accept();
    EXPECT_EQ(submitted, 0);
    prompt.passwordField()->setText(QStringLiteral("pässword"));
    EXPECT_TRUE(prompt.okButton()->isEnabled());
    prompt.okButton()->click();
    EXPECT_EQ(submitted, 1);
    // The password comes back as UTF-8 bytes, so non-ASCII characters survive. Taking it empties
    // the field, which turns OK off again.
    EXPECT_EQ(prompt.takePassword(), QStringLiteral("pässword").toUtf8());
    EXPECT_TRUE(prompt.passwordField()->text().isEmpty());
    EXPECT_FALSE(prompt.okButton()->isEnabled());
}

// Every text of the prompt keeps all its lines inside the dialog: on opening, while a try is checked and
// after a wrong password, which adds its message to a dialog already on screen.
TEST(PasswordPromptDialogTest, FitsItsTextsAtEveryStep)
{
    QMainWindow window;
    window.show();
    PasswordPromptDialog prompt(
        QStringLiteral("Morrowlark needs your Mac password before it can import or show Messages conversations."),
        &window);
    prompt.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt, TestSupport::hangGuardMilliseconds));
    // Runs events so layout applies, then skips hidden labels; the retry label is hidden until a
    // wrong password. It checks that each visible label has its full wrapped height and lies
    // inside the dialog, and that the dialog is tall enough for its own width.
    const auto fits = [&prompt](const char* step) {
        QCoreApplication::processEvents();
        for (const char* name : {"passwordPromptReason", "passwordPromptRetry"}) {
            auto* text = prompt.findChild<QLabel*>(QString::fromLatin1(name));
            if (!text->isVisible())
                continue;
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << step << " " << name;
            EXPECT_TRUE(prompt.rect().contains(text->geometry())) << step << " " << name;
        }
        EXPECT_GE(prompt.height(), prompt.heightForWidth(prompt.width())) << step;
    };
    fits("opened");
    const int opened = prompt.height();
    prompt.setChecking(true);
    fits("checking");
    prompt.showRetry(LocalDeviceAuthenticator::wrongPasswordMessage());
    fits("wrong password");
    EXPECT_GT(prompt.height(), opened);
    const int retried = prompt.height();
    prompt.setChecking(true);
    fits("checking again");
    // The retry message's space is kept during the next check, so the dialog does not shrink and
    // regrow.
    EXPECT_EQ(prompt.height(), retried) << "the message's place stays while the next try is checked";
    prompt.showRetry(LocalDeviceAuthenticator::wrongPasswordMessage());
    fits("second wrong password");
}

// One scripted flow: answers is the PAM script, expected is the future's result, and checks is
// both how many passwords the test types and how many checks must run.
struct FlowCase {
    const char* name;
    QList<Check> answers;
    Result expected;
    qsizetype checks;
};

class LocalDeviceAuthenticatorFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(LocalDeviceAuthenticatorFlowTest, EachTryIsCheckedAndTheOutcomeMapped)
{
    const FlowCase& flow = GetParam();
    ScriptedChecks checks;
    checks.answers = flow.answers;
    QMainWindow window;
    LocalDeviceAuthenticator authenticator(&window, checks.backend());
    const QFuture<Result> future = authenticator.authenticate(QStringLiteral("Reason"));
    for (qsizetype attempt = 0; attempt < flow.checks; ++attempt) {
        PasswordPromptDialog* prompt = authenticator.prompt();
        ASSERT_NE(prompt, nullptr) << "attempt " << attempt;
        EXPECT_EQ(prompt->reason(), QStringLiteral("Reason"));
        type(*prompt, QStringLiteral("try-%1").arg(attempt));
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return future.isFinished() || !authenticator.prompt()->isChecking(); }));
        if (!future.isFinished()) {
            // A wrong password leaves an empty field and says why.
            EXPECT_TRUE(authenticator.prompt()->passwordField()->text().isEmpty());
            auto* retry = authenticator.prompt()->findChild<QLabel*>(QStringLiteral("passwordPromptRetry"));
            ASSERT_NE(retry, nullptr);
            EXPECT_EQ(retry->text(), LocalDeviceAuthenticator::wrongPasswordMessage());
        }
    }
    ASSERT_TRUE(finished(future));
    EXPECT_EQ(future.result(), flow.expected);
    EXPECT_EQ(checks.count(), flow.checks);
    // The first check receives exactly the bytes typed in the first try.
    EXPECT_EQ(checks.received.first(), QByteArray("try-0"));
    EXPECT_EQ(authenticator.prompt(), nullptr);
}

// threeWrong shows the flow stops after the third wrong password with failed. otherFailure shows a
// failed check ends the flow at once, after two checks. Each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Answers, LocalDeviceAuthenticatorFlowTest,
    ::testing::Values(
        FlowCase{"right", {Check::authenticated}, Result::authenticated(), 1},
        FlowCase{"twoWrongThenRight",
                 {Check::wrongPassword, Check::wrongPassword, Check::authenticated},
                 Result::authenticated(),
                 3},
        FlowCase{"threeWrong", {Check::wrongPassword, Check::wrongPassword, Check::wrongPassword}, Result::failed(), 3},
        FlowCase{"unavailable", {Check::unavailable}, Result::unavailable(), 1},
        // The service file went between the prompt's start and the check.
        FlowCase{"notInstalled",
                 {Check::notInstalled},
                 Result::unavailable(LocalDeviceAuthenticator::notInstalledMessage()),
                 1},
        FlowCase{"otherFailure", {Check::wrongPassword, Check::failed}, Result::failed(), 2},
        FlowCase{"accountRefused",
                 {Check::accountRefused},
                 Result::failed(LocalDeviceAuthenticator::accountRefusedMessage()),
                 1}),
    [](const ::testing::TestParamInfo<FlowCase>& param) { return std::string(param.param.name); });

// With no service the answer comes back synchronously: no promptOpened signal and no check.
TEST(LocalDeviceAuthenticatorTest, WithoutAServiceTheAnswerSaysHowToInstallItAndNothingIsShown)
{
    ScriptedChecks checks;
    QMainWindow window;
    LocalDeviceAuthenticator authenticator(&window, checks.backend(false));
    int prompts = 0;
    QObject::connect(&authenticator, &LocalDeviceAuthenticator::promptOpened, [&prompts] { ++prompts; });
    const QFuture<Result> future = authenticator.authenticate(QStringLiteral("Reason"));
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), Result::unavailable(LocalDeviceAuthenticator::notInstalledMessage()));
    EXPECT_TRUE(future.result().message.endsWith(QStringLiteral("\n\nsudo bash scripts/run --setup-only")));
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(checks.count(), 0);
}

TEST(LocalDeviceAuthenticatorTest, TheRealCheckWithoutItsServiceFileSaysItIsNotInstalled)
{
    QMainWindow window;
    // The real PAM check, pointed at a folder that does not exist, reports not installed before
    // any prompt opens, and the future is already finished.
    LocalDeviceAuthenticator authenticator(
        &window, LocalDeviceAuthenticator::pam(PamPasswordCheck(QStringLiteral("/nonexistent-pam-folder"))));
    const QFuture<Result> future = authenticator.authenticate(QStringLiteral("Reason"));
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), Result::unavailable(LocalDeviceAuthenticator::notInstalledMessage()));
    EXPECT_EQ(authenticator.prompt(), nullptr);
}

// As at quit with the prompt open: the request still ends, cancelled, and the prompt goes.
TEST(LocalDeviceAuthenticatorTest, GoingAwayWithThePromptOpenAnswersCancelled)
{
    ScriptedChecks checks;
    QMainWindow window;
    auto authenticator = std::make_unique<LocalDeviceAuthenticator>(&window, checks.backend());
    const QFuture<Result> future = authenticator->authenticate(QStringLiteral("Reason"));
    const QPointer<PasswordPromptDialog> prompt = authenticator->prompt();
    ASSERT_NE(prompt, nullptr);
    // Destroying the authenticator finishes the future as cancelled synchronously. The QPointer
    // only watches the dialog, which goes away later, so the test waits for it.
    authenticator.reset();
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), Result::cancelled());
    EXPECT_TRUE(TestSupport::waitUntil([&prompt] { return prompt.isNull(); }));
}

// Covers three things: Cancel while idle, a second request while a prompt is open, and Cancel
// while a check is held on the gate.
TEST(LocalDeviceAuthenticatorTest, CancelAnswersCancelledEvenWhileACheckRuns)
{
    ScriptedChecks checks;
    checks.answers = {Check::authenticated};
    QSemaphore gate;
    checks.gate = &gate;
    QMainWindow window;
    LocalDeviceAuthenticator authenticator(&window, checks.backend());

    const QFuture<Result> idle = authenticator.authenticate(QStringLiteral("Reason"));
    ASSERT_NE(authenticator.prompt(), nullptr);
    authenticator.prompt()->cancelButton()->click();
    ASSERT_TRUE(finished(idle));
    EXPECT_EQ(idle.result(), Result::cancelled());

    const QFuture<Result> checking = authenticator.authenticate(QStringLiteral("Reason"));
    // A second request while this prompt is open is turned away; the open prompt goes on.
    const QFuture<Result> overlapping = authenticator.authenticate(QStringLiteral("Other"));
    ASSERT_TRUE(overlapping.isFinished());
    EXPECT_EQ(overlapping.result(), Result::cancelled());
    PasswordPromptDialog* prompt = authenticator.prompt();
    ASSERT_NE(prompt, nullptr);
    type(*prompt, QStringLiteral("secret"));
    // Cancel stays enabled during a check so the user can abandon a slow one.
    EXPECT_TRUE(prompt->isChecking());
    EXPECT_TRUE(prompt->cancelButton()->isEnabled());
    prompt->cancelButton()->click();
    ASSERT_TRUE(finished(checking));
    EXPECT_EQ(checking.result(), Result::cancelled());
    // PAM's late yes changes nothing.
    gate.release();
    ASSERT_TRUE(TestSupport::waitUntil([&checks] { return checks.count() == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(checking.result(), Result::cancelled());
    EXPECT_EQ(authenticator.prompt(), nullptr);
}

} // namespace
