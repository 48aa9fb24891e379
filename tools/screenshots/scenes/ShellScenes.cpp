#include "App/AppViewModel.h"
#include "App/DeviceAuthenticator.h"
#include "App/LibraryOpener.h"
#include "App/RootController.h"
#include "Platform/FileRevealer.h"
#include "Platform/LibraryLock.h"
#include "ScreenshotScene.h"
#include "Views/ApplicationShell.h"
#include "Views/ContactsAccessQuestion.h"
#include "Views/LibraryInUseAlert.h"
#include "Views/LocalDeviceAuthenticator.h"
#include "Views/MainWindow.h"
#include "Views/PasswordPromptDialog.h"
#include "Views/StartupFailureAlert.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Lets every unlock through at once, so a scene can reach the library without a prompt.
class AnsweringAuthenticator final : public DeviceAuthenticator {
public:
    QFuture<LocalDeviceAuthenticationResult> authenticate(const QString&) override
    {
        return QtFuture::makeReadyFuture(LocalDeviceAuthenticationResult::authenticated());
    }
};

// The shell of one scene's window; destroyed with the window, the shell before its authenticator.
class ShellScene : public QObject {
public:
    ShellScene(MainWindow& window, ScreenshotContext& context)
        : QObject(&window), shell(window, context.viewModel(), authenticator, *context.scheduler())
    {
    }

    AnsweringAuthenticator authenticator;
    ApplicationShell shell;
};

struct ShellWindow {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    ShellScene* scene = nullptr;
};

// A main window past its launch, locked on the welcome screen.
ShellWindow launchedWindow(ScreenshotContext& context, const QSize& size)
{
    ShellWindow built;
    built.scene = new ShellScene(*built.window, context);
    // The first size follows the screen, and the offscreen screen is smaller than a real one.
    built.window->resize(size);
    built.window->show();
    context.settle();
    return built;
}

// The first unlock of a new user, who is asked for Contacts before the library shows.
ShellWindow askedWindow(ScreenshotContext& context, const QSize& size)
{
    ShellWindow built = launchedWindow(context, size);
    built.scene->shell.controller().continueWithoutImporting();
    ContactsAccessQuestion& question = built.scene->shell.contactsQuestion();
    context.waitUntil([&question] { return question.question() && question.question()->isVisible(); });
    return built;
}

// The user allowed Contacts, and the library shows.
ShellWindow unlockedWindow(ScreenshotContext& context, const QSize& size)
{
    ShellWindow built = askedWindow(context, size);
    if (QMessageBox* question = built.scene->shell.contactsQuestion().question())
        question->findChild<QPushButton*>(QStringLiteral("allowContactsAccessButton"))->click();
    RootController& controller = built.scene->shell.controller();
    context.waitUntil([&controller] { return controller.screen() == RootScreen::main; });
    return built;
}

std::unique_ptr<QWidget> buildPlaceholderScene(ScreenshotContext& context)
{
    auto window = std::make_unique<MainWindow>();
    window->resize(context.defaultSize());
    return window;
}

std::unique_ptr<QWidget> buildWelcomeScene(ScreenshotContext& context)
{
    return std::move(launchedWindow(context, context.defaultSize()).window);
}

std::unique_ptr<QWidget> buildMainScene(ScreenshotContext& context, const QSize& size)
{
    ShellWindow built = unlockedWindow(context, size);
    context.viewModel().showActivityStatus(QStringLiteral("Imported “Weekend Plans”."), false, std::nullopt);
    return std::move(built.window);
}

// The smallest window with the support form over the library, in a build without a support service.
std::unique_ptr<QWidget> buildSupportMinimumScene(ScreenshotContext& context)
{
    ShellWindow built = unlockedWindow(context, context.minimumSize());
    built.scene->shell.controller().setShowingContactSupport(true);
    return std::move(built.window);
}

std::unique_ptr<QWidget> buildCoverScene(ScreenshotContext& context)
{
    ShellWindow built = unlockedWindow(context, context.defaultSize());
    // An id that never loads keeps the cover up for the picture.
    built.scene->shell.controller().handleCompletedImport(MessagesImportMode::single,
                                                          {QStringLiteral("still-loading")});
    return std::move(built.window);
}

// The question is a window of its own, which a grab of the main window leaves out; the scene draws it where it
// opens, over the welcome screen that stays until it is answered.
std::unique_ptr<QWidget> buildContactsQuestionScene(ScreenshotContext& context)
{
    ShellWindow built = askedWindow(context, context.defaultSize());
    QMessageBox* question = built.scene->shell.contactsQuestion().question();
    if (!question)
        return nullptr;
    context.settle(100);
    auto* frame = new QFrame(built.window.get());
    frame->setObjectName(QStringLiteral("contactsQuestionPicture"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* picture = new QLabel(frame);
    picture->setPixmap(question->grab());
    layout->addWidget(picture);
    frame->adjustSize();
    frame->move((built.window->width() - frame->width()) / 2, (built.window->height() - frame->height()) / 3);
    frame->show();
    frame->raise();
    return std::move(built.window);
}

std::unique_ptr<QWidget> buildAlertScene(ScreenshotContext&)
{
    const QString folder = LibraryOpener::libraryFolderToReveal();
    auto* revealer = new FileRevealer;
    auto alert = std::make_unique<StartupFailureAlert>(QStringLiteral("Could not create the folder `%1`.").arg(folder),
                                                       folder, *revealer);
    revealer->setParent(alert.get());
    alert->adjustSize();
    alert->resize(alert->size());
    return alert;
}

// The start-up alert of a library whose lock file is a symbolic link, with the text the lock itself gives.
std::unique_ptr<QWidget> buildLockFileAlertScene(ScreenshotContext&)
{
    QTemporaryDir home;
    const QString folder = QDir(home.path()).filePath(QStringLiteral("Morrowlark"));
    QDir().mkpath(folder);
    QFile::link(QDir(home.path()).filePath(QStringLiteral("elsewhere")),
                QDir(folder).filePath(LibraryLock::fileName()));
    LibraryLock lock;
    lock.tryTake(folder);
    // Named as the library's own folder would be.
    const QString libraryFolder = LibraryOpener::libraryFolderToReveal();
    QString description = lock.failureDescription();
    description.replace(folder, libraryFolder);
    auto* revealer = new FileRevealer;
    auto alert = std::make_unique<StartupFailureAlert>(description, libraryFolder, *revealer);
    revealer->setParent(alert.get());
    alert->adjustSize();
    alert->resize(alert->size());
    return alert;
}

std::unique_ptr<QWidget> buildInUseScene(LibraryInUseAlert::Holder holder)
{
    auto alert = std::make_unique<LibraryInUseAlert>(holder);
    alert->adjustSize();
    alert->resize(alert->size());
    return alert;
}

// The unlock prompt after a wrong password, as the user sees it before the second try: it opens at its first size
// and takes the message while it is on screen, as in the application.
std::unique_ptr<QWidget> buildPasswordScene(ScreenshotContext& context)
{
    auto prompt = std::make_unique<PasswordPromptDialog>(RootController::showLibraryReason);
    prompt->show();
    // The size it opened at counts as its own, so the tool keeps it.
    prompt->resize(prompt->size());
    context.settle(50);
    prompt->setChecking(true);
    context.settle(50);
    prompt->showRetry(LocalDeviceAuthenticator::wrongPasswordMessage());
    return prompt;
}

const bool registered =
    registerScreenshotScene(QStringLiteral("shell-placeholder"), buildPlaceholderScene) &&
    registerScreenshotScene(QStringLiteral("shell-welcome"), buildWelcomeScene) &&
    registerScreenshotScene(
        QStringLiteral("shell-main"),
        [](ScreenshotContext& context) { return buildMainScene(context, context.defaultSize()); }) &&
    registerScreenshotScene(
        QStringLiteral("shell-main-minimum"),
        [](ScreenshotContext& context) { return buildMainScene(context, context.minimumSize()); }) &&
    registerScreenshotScene(
        QStringLiteral("shell-welcome-minimum"),
        [](ScreenshotContext& context) { return std::move(launchedWindow(context, context.minimumSize()).window); }) &&
    registerScreenshotScene(QStringLiteral("shell-support-minimum"), buildSupportMinimumScene) &&
    registerScreenshotScene(QStringLiteral("shell-cover"), buildCoverScene) &&
    registerScreenshotScene(QStringLiteral("shell-alert"), buildAlertScene) &&
    registerScreenshotScene(QStringLiteral("shell-alert-lock-file"), buildLockFileAlertScene) &&
    registerScreenshotScene(
        QStringLiteral("shell-in-use-another-session"),
        [](ScreenshotContext&) { return buildInUseScene(LibraryInUseAlert::Holder::inAnotherSession); }) &&
    registerScreenshotScene(
        QStringLiteral("shell-in-use-not-answering"),
        [](ScreenshotContext&) { return buildInUseScene(LibraryInUseAlert::Holder::notAnswering); }) &&
    registerScreenshotScene(QStringLiteral("shell-in-use-closing"),
                            [](ScreenshotContext&) { return buildInUseScene(LibraryInUseAlert::Holder::closing); }) &&
    registerScreenshotScene(QStringLiteral("shell-contacts-question"), buildContactsQuestionScene) &&
    registerScreenshotScene(QStringLiteral("shell-password"), buildPasswordScene);

} // namespace
