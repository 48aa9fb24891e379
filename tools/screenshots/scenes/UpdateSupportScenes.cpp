/*
 * Registers screenshot scenes for the update-check window and the contact-support form, each as a
 * lambda that builds one widget in a fixed state. The update scenes share updateWindow, which
 * creates a checker with a fixed current version, builds the window on it, and then either puts
 * the window in its checking state or hands it a ready outcome. Every support scene except the
 * empty one goes through supportForm, which fills the form's fields by object name, optionally
 * clicks send, and uses a fake submit function that ends the send as pending, failed or
 * successful. All registration runs during static initialisation through the two flag arrays.
 */
#include "ScreenshotScene.h"

#include "App/TimerDelayScheduler.h"
#include "Feedback/SupportSubmissionError.h"
#include "Views/ContactSupportView.h"
#include "Views/UpdateCheckWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>

namespace {

using Outcome = UpdateFeedChecker::Outcome;

std::unique_ptr<QWidget> updateWindow(const std::optional<Outcome>& outcome)
{
    UpdateFeedChecker::Configuration configuration;
    configuration.currentVersion = QStringLiteral("1.4.2");
    auto* checker = new UpdateFeedChecker(configuration);
    auto window = std::make_unique<UpdateCheckWindow>(*checker);
    // The checker starts with no parent and is then parented to the window, which is built from a
    // reference to it, so the checker is deleted along with the window.
    checker->setParent(window.get());
    // No outcome selects the checking state; any given outcome is set directly on the window.
    if (outcome)
        window->setOutcome(*outcome);
    else
        window->setChecking();
    return window;
}

[[maybe_unused]] const bool updateScenes[] = {
    registerScreenshotScene(QStringLiteral("update-check-checking"),
                            [](ScreenshotContext&) -> std::unique_ptr<QWidget> { return updateWindow(std::nullopt); }),
    registerScreenshotScene(QStringLiteral("update-check-available"),
                            [](ScreenshotContext&) -> std::unique_ptr<QWidget> {
                                return updateWindow(Outcome::updateAvailable(
                                    QStringLiteral("1.5"), QUrl(QStringLiteral("https://example.org/releases/1.5"))));
                            }),
    registerScreenshotScene(
        QStringLiteral("update-check-up-to-date"),
        [](ScreenshotContext&) -> std::unique_ptr<QWidget> { return updateWindow(Outcome::upToDate()); }),
    registerScreenshotScene(QStringLiteral("update-check-failed"),
                            [](ScreenshotContext&) -> std::unique_ptr<QWidget> {
                                return updateWindow(Outcome::failed(UpdateFeedChecker::Failure::transport));
                            }),
    registerScreenshotScene(QStringLiteral("update-check-unreadable"),
                            [](ScreenshotContext&) -> std::unique_ptr<QWidget> {
                                return updateWindow(Outcome::failed(UpdateFeedChecker::Failure::malformed));
                            }),
};

// Sets how the fake submission's future ends. Pending starts it and never finishes it, failure
// sets a network error and then finishes, and success only finishes.
enum class SendEnd { pending, failure, success };

// Every support scene uses these same four detail strings, so the technical details read the same
// in each capture.
const SupportTechnicalDetails sceneDetails{QStringLiteral("1.4.2"), QStringLiteral("142"),
                                           QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("x86_64")};

// A form filled in as a user would, with sends that end as the scene wants.
std::unique_ptr<ContactSupportView> supportForm(ScreenshotContext& context, SendEnd end, bool send,
                                                const QString& replyEmail = QStringLiteral("ada@example.org"))
{
    // The promise is held by a shared pointer captured in the submit lambda, so it outlives this
    // function and stays alive as long as the view keeps that lambda.
    auto pending = std::make_shared<QPromise<void>>();
    auto view = std::make_unique<ContactSupportView>(ContactSupportView::Dependencies{
        .scheduler = std::make_shared<TimerDelayScheduler>(),
        .submit =
            [pending, end](const SupportSubmission&) {
                // The promise is started before any exception or finish is set on it; in the
                // pending case nothing follows, so the returned future stays running.
                pending->start();
                // The exception is set before finish, so the future ends as failed and carries a
                // network SupportSubmissionError.
                if (end == SendEnd::failure)
                    pending->setException(
                        std::make_exception_ptr(SupportSubmissionError(SupportSubmissionError::Kind::network)));
                if (end != SendEnd::pending)
                    pending->finish();
                return pending->future();
            },
        .clock = {},
        .details = sceneDetails});
    // Each findChild result is used without a check, so these object names must match the names
    // the view gives its children; index 1 selects the second topic.
    view->findChild<QComboBox*>(QStringLiteral("contactSupportTopic"))->setCurrentIndex(1);
    view->findChild<QLineEdit*>(QStringLiteral("contactSupportReplyEmail"))->setText(replyEmail);
    view->findChild<QPlainTextEdit*>(QStringLiteral("contactSupportMessage"))
        ->setPlainText(QStringLiteral("The search field stops finding messages after I import a second "
                                      "conversation from the same person.\n\nIt works again after a restart."));
    // With send false the form is only filled; for example, the invalid-email scene shows
    // "ada@example" typed but not sent.
    if (send)
        view->findChild<QPushButton*>(QStringLiteral("contactSupportSend"))->click();
    // The scene is settled before the size hint is read, so the resize uses the hint as it stands
    // after filling and any send.
    context.settle();
    view->resize(view->sizeHint());
    return view;
}

[[maybe_unused]] const bool supportScenes[] = {
    registerScreenshotScene(QStringLiteral("contact-support-empty"),
                            [](ScreenshotContext&) -> std::unique_ptr<QWidget> {
                                // The empty scene builds the view directly with only a scheduler
                                // and details, leaving submit and clock at their defaults and
                                // filling in nothing.
                                auto view = std::make_unique<ContactSupportView>(ContactSupportView::Dependencies{
                                    .scheduler = std::make_shared<TimerDelayScheduler>(), .details = sceneDetails});
                                view->resize(view->sizeHint());
                                return view;
                            }),
    registerScreenshotScene(QStringLiteral("contact-support-invalid-email"),
                            [](ScreenshotContext& context) -> std::unique_ptr<QWidget> {
                                return supportForm(context, SendEnd::pending, false, QStringLiteral("ada@example"));
                            }),
    registerScreenshotScene(QStringLiteral("contact-support-sending"),
                            [](ScreenshotContext& context) -> std::unique_ptr<QWidget> {
                                return supportForm(context, SendEnd::pending, true);
                            }),
    registerScreenshotScene(QStringLiteral("contact-support-failed"),
                            [](ScreenshotContext& context) -> std::unique_ptr<QWidget> {
                                return supportForm(context, SendEnd::failure, true);
                            }),
    registerScreenshotScene(QStringLiteral("contact-support-sent"),
                            [](ScreenshotContext& context) -> std::unique_ptr<QWidget> {
                                return supportForm(context, SendEnd::success, true);
                            }),
};

} // namespace
