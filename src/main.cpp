#include "App/AppSettings.h"
#include "App/AppUpdater.h"
#include "App/AppViewModel.h"
#include "App/CommandLineDiagnostics.h"
#include "App/CommandLineMode.h"
#include "App/LegacyDataMigration.h"
#include "App/RootController.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Platform/FileRevealer.h"
#include "Utilities/MorrowlarkError.h"
#include "Utilities/MorrowlarkLog.h"
#include "Views/ApplicationDelegate.h"
#include "Views/ApplicationShell.h"
#include "Views/FirstPaintExit.h"
#include "Views/LocalDeviceAuthenticator.h"
#include "Views/MainWindow.h"
#include "Views/RootView.h"
#include "Views/StartupFailureAlert.h"

#include <QApplication>
#include <QSettings>
#include <QTextStream>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent>

#include <memory>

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

// A migration can take seconds, so it and the store's opening run on the pool while the window already shows.
QFuture<std::shared_ptr<ArchiveStore>> openLibraryInBackground()
{
    return QtConcurrent::run(QThreadPool::globalInstance(), [] {
        QSettings defaults;
        LegacyDataMigration::runIfNeeded(defaults);
        return std::make_shared<ArchiveStore>();
    });
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MorrowlarkError& known) {
        return known.errorDescription();
    } catch (const QUnhandledException& wrapped) {
        // The pool hands on errors of other types inside this wrapper.
        if (wrapped.exception())
            return describe(wrapped.exception());
        return QStringLiteral("An unknown error occurred.");
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

QString defaultLibraryDirectory()
{
    try {
        return ArchiveStoreCore::defaultLibraryDirectory();
    } catch (...) {
        return QString();
    }
}

void showLibrary(Session& session, MainWindow& window, std::shared_ptr<ArchiveStore> store)
{
    auto settings = std::make_shared<AppSettings>();
    session.viewModel = std::make_unique<AppViewModel>(std::move(store), session.scheduler, settings);
    session.authenticator = std::make_unique<LocalDeviceAuthenticator>(&window);
    // Made with the menus, so the diagnostic modes never start the update checker.
    session.updater = std::make_unique<AppUpdater>();
    session.shell = std::make_unique<ApplicationShell>(window, *session.viewModel, *session.authenticator,
                                                       *session.scheduler, session.updater.get());
    FirstPaintExit::arm(session.shell->rootView().page(RootScreen::onboarding), 0);
    session.viewModel->bootstrap();
}

void showStartupFailure(Session& session, MainWindow& window, const QString& description)
{
    qCCritical(MorrowlarkLog::app, "ArchiveStore init failed: %s", qUtf8Printable(description));
    // The window goes without ending the application: the alert decides when it ends.
    QObject::disconnect(session.quitWhenWindowCloses);
    window.hide();
    session.revealer = std::make_unique<FileRevealer>();
    session.failureAlert =
        std::make_unique<StartupFailureAlert>(description, defaultLibraryDirectory(), *session.revealer);
    QObject::connect(session.failureAlert.get(), &StartupFailureAlert::exitRequested, qApp,
                     [] { QCoreApplication::exit(1); });
    FirstPaintExit::arm(session.failureAlert.get(), 1);
    session.failureAlert->open();
}

} // namespace

int main(int argc, char** argv)
{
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
    Session session;
    MainWindow window;
    ApplicationDelegate delegate(&window, session.scheduler);
    delegate.applicationWillFinishLaunching();
    session.quitWhenWindowCloses =
        QObject::connect(&window, &MainWindow::closed, &application, &QCoreApplication::quit);
    window.show();
    delegate.applicationDidFinishLaunching();

    openLibraryInBackground().then(&application, [&session, &window](QFuture<std::shared_ptr<ArchiveStore>> opened) {
        std::shared_ptr<ArchiveStore> store;
        try {
            store = opened.result();
        } catch (...) {
            showStartupFailure(session, window, describe(std::current_exception()));
            return;
        }
        showLibrary(session, window, std::move(store));
    });
    const int status = application.exec();
    // Pool work continues on the application object, so it has to end while that object still exists.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
