#include "App/AppSettings.h"
#include "App/AppUpdater.h"
#include "App/AppViewModel.h"
#include "App/CommandLineDiagnostics.h"
#include "App/CommandLineMode.h"
#include "App/LibraryOpener.h"
#include "App/RootController.h"
#include "App/ThreadExports.h"
#include "App/TimerDelayScheduler.h"
#include "Platform/DecodingWorkers.h"
#include "Platform/FileRevealer.h"
#include "Platform/SingleInstance.h"
#include "Utilities/LogOutput.h"
#include "Utilities/MainThreadFuture.h"
#include "Views/ApplicationDelegate.h"
#include "Views/ApplicationShell.h"
#include "Views/DialogFilePanels.h"
#include "Views/FirstPaintExit.h"
#include "Views/LibraryInUseAlert.h"
#include "Views/LocalDeviceAuthenticator.h"
#include "Views/MainWindow.h"
#include "Views/RootView.h"
#include "Views/StartupFailureAlert.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>
#include <QThreadPool>

#include <memory>

#include <unistd.h>

namespace {

// Everything that exists once the library is open, torn down before the window that shows it.
struct Session {
    std::shared_ptr<TimerDelayScheduler> scheduler = std::make_shared<TimerDelayScheduler>();
    std::unique_ptr<AppViewModel> viewModel;
    std::unique_ptr<LocalDeviceAuthenticator> authenticator;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<ApplicationShell> shell;
    std::unique_ptr<FileRevealer> revealer;
    std::unique_ptr<StartupFailureAlert> failureAlert;
    QMetaObject::Connection quitWhenWindowCloses;
};

void showLibrary(Session& session, MainWindow& window, std::shared_ptr<ArchiveStore> store)
{
    auto settings = std::make_shared<AppSettings>();
    session.viewModel = std::make_unique<AppViewModel>(std::move(store), session.scheduler, settings);
    session.viewModel->exports().setFilePanels(std::make_shared<DialogFilePanels>(&window));
    session.authenticator = std::make_unique<LocalDeviceAuthenticator>(&window);
    // Made with the menus, so the diagnostic modes never start the update checker.
    session.updater = std::make_unique<AppUpdater>();
    session.shell = std::make_unique<ApplicationShell>(window, *session.viewModel, *session.authenticator,
                                                       *session.scheduler, session.updater.get());
    FirstPaintExit::arm(session.shell->rootView().page(RootScreen::onboarding), 0);
    session.viewModel->bootstrap();
}

void showStartupFailure(Session& session, const QString& description)
{
    session.revealer = std::make_unique<FileRevealer>();
    session.failureAlert =
        std::make_unique<StartupFailureAlert>(description, LibraryOpener::libraryFolderToReveal(), *session.revealer);
    QObject::connect(session.failureAlert.get(), &StartupFailureAlert::exitRequested, qApp,
                     [] { QCoreApplication::exit(1); });
    FirstPaintExit::arm(session.failureAlert.get(), 1);
    session.failureAlert->open();
}

// Like a log line, it never waits on an error output that no one reads.
void printInUse(LibraryInUseAlert::Holder holder)
{
    LogOutput::writeLine(
        STDERR_FILENO,
        (LibraryInUseAlert::message(holder) + u' ' + LibraryInUseAlert::informativeText(holder)).toUtf8());
}

// Ends the launch without touching the library, which the process holding it may be writing.
int refuseBesideAnotherWindow(LibraryInUseAlert::Holder holder)
{
    printInUse(holder);
    LibraryInUseAlert alert(holder);
    FirstPaintExit::arm(&alert, 1);
    alert.exec();
    return 1;
}

// Without its lock this process cannot tell whether another one has the library, so it leaves the folder untouched.
int refuseWithoutTheLock(const QString& description)
{
    LogOutput::writeLine(STDERR_FILENO, (LibraryOpener::failureTitle() + u' ' + description).toUtf8());
    Session session;
    showStartupFailure(session, description);
    return QApplication::exec();
}

// The window's whole run, which ends with its objects gone; the library's lock stays held until the process ends.
int runWindow(QApplication& application)
{
    // Before any window or cache wipe, and before the migration can fill the library folder: a second launch on this
    // library brings the first one forward and ends, and never opens the library itself.
    SingleInstance instance(LibraryOpener::libraryFolderToReveal());
    SingleInstance::Claim claim = instance.claim(LibraryOpener::folderMovingIntoPlace());
    // The window on this library has gone but its process still writes to it: this launch waits for that process to
    // end, and the first screen it paints is still the window it then opens.
    if (claim == SingleInstance::Claim::closing) {
        printInUse(LibraryInUseAlert::Holder::closing);
        claim = LibraryInUseAlert::claimOnceClosed(instance, LibraryOpener::folderMovingIntoPlace());
    }
    switch (claim) {
    case SingleInstance::Claim::handedOver:
        return 0;
    // The user stopped waiting for the window that was closing.
    case SingleInstance::Claim::closing:
        return 1;
    case SingleInstance::Claim::notAnswering:
        return refuseBesideAnotherWindow(LibraryInUseAlert::Holder::notAnswering);
    case SingleInstance::Claim::outOfReach:
        return refuseBesideAnotherWindow(LibraryInUseAlert::Holder::inAnotherSession);
    case SingleInstance::Claim::lockUnusable:
        return refuseWithoutTheLock(instance.libraryLock().failureDescription());
    case SingleInstance::Claim::primary:
    case SingleInstance::Claim::unavailable:
        break;
    }
    Session session;
    MainWindow window;
    ApplicationDelegate delegate(&window, session.scheduler);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &delegate,
                     &ApplicationDelegate::applicationShouldHandleReopen);
    delegate.applicationWillFinishLaunching();
    session.quitWhenWindowCloses =
        QObject::connect(&window, &MainWindow::closed, &application, &QCoreApplication::quit);
    window.show();
    delegate.applicationDidFinishLaunching();

    // A migration can take seconds, so the library opens on the pool while the window already shows.
    continueOnMainThread(LibraryOpener::open(QString(), nullptr, &instance.libraryLock()),
                         [&session, &window](const FutureOutcome<LibraryOpener::Outcome>& outcome) {
                             if (outcome.value && outcome.value->store) {
                                 showLibrary(session, window, outcome.value->store);
                                 return;
                             }
                             // The window goes without ending the application: the alert decides when it ends.
                             QObject::disconnect(session.quitWhenWindowCloses);
                             window.hide();
                             showStartupFailure(session, outcome.value ? outcome.value->errorDescription
                                                                       : outcome.error.value_or(QString()));
                         });
    const int status = application.exec();
    instance.beginClosing();
    // A decode can last as long as its worker's limits, which nothing needs once the window has gone; the pools that
    // wait for the workers' answers then end at once.
    DecodingWorkers::shared()->endAll();
    // Pool work continues on the application object, so it has to end while that object still exists.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    LogOutput::install();
    // The switches decide whether a display is needed at all, so they are read before any application object.
    const CommandLineMode mode = CommandLineMode::fromArguments(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QCoreApplication::setApplicationName(QStringLiteral("Morrowlark"));
    if (mode.isDiagnostic()) {
        QCoreApplication application(argc, argv);
        QTextStream output(stdout);
        return CommandLineDiagnostics::run(mode, output);
    }

    QApplication application(argc, argv);
    // The desktop file name ties the windows to the launcher entry; the built-in icon serves a run from the build.
    QGuiApplication::setDesktopFileName(QStringLiteral("morrowlark"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("morrowlark"), QIcon(QStringLiteral(":/morrowlark.svg"))));
    return runWindow(application);
}
