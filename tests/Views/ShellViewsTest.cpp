#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/LibraryOpener.h"
#include "App/RootController.h"
#include "App/TimerDelayScheduler.h"
#include "AppTestSupport.h"
#include "Database/ArchiveStore.h"
#include "Platform/FileRevealer.h"
#include "Views/ActivityStatusBannerView.h"
#include "Views/ApplicationDelegate.h"
#include "Views/ApplicationShell.h"
#include "Views/MainWindow.h"
#include "Views/MorrowlarkCommands.h"
#include "Views/RootView.h"
#include "Views/SettingsWindow.h"
#include "Views/StartupFailureAlert.h"
#include "support/FakeDeviceAuthenticator.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Result = LocalDeviceAuthenticationResult;

// The application's main window over an empty library in a temporary folder, with a scripted prompt.
class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_model = std::make_unique<AppViewModel>(std::make_shared<ArchiveStore>(m_folder.path()), m_scheduler,
                                                 std::make_shared<AppSettings>());
        m_window = std::make_unique<MainWindow>();
        m_shell = std::make_unique<ApplicationShell>(*m_window, *m_model, m_authenticator, *m_scheduler);
        m_model->bootstrap();
        m_window->show();
        ASSERT_TRUE(waitForPage(QStringLiteral("onboardingContent")));
    }

    void TearDown() override
    {
        QApplication::closeAllWindows();
        m_shell.reset();
        m_window.reset();
        m_model.reset();
        // Pool work the view model started continues on the application object, which must still be there.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    RootController& controller() { return m_shell->controller(); }
    QString currentPage() const { return m_shell->rootView().currentPage()->objectName(); }
    bool waitForPage(const QString& name)
    {
        return QTest::qWaitFor([&] { return currentPage() == name; }, 5000);
    }
    template <typename T = QWidget> T* find(const QString& name) const { return m_window->findChild<T*>(name); }
    bool visible(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isVisible();
    }
    void unlock()
    {
        m_authenticator.queueAnswer(Result::authenticated());
        find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
        ASSERT_TRUE(waitForPage(QStringLiteral("mainContent")));
    }

    QTemporaryDir m_folder;
    std::shared_ptr<TimerDelayScheduler> m_scheduler = std::make_shared<TimerDelayScheduler>();
    std::unique_ptr<AppViewModel> m_model;
    FakeDeviceAuthenticator m_authenticator;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ApplicationShell> m_shell;
};

TEST_F(ShellWindowTest, LaunchesLockedOnTheWelcomeScreenAtTheMinimumSize)
{
    EXPECT_GE(m_window->centralWidget()->width(), 1180);
    EXPECT_GE(m_window->centralWidget()->height(), 760);
    EXPECT_EQ(m_window->centralWidget()->minimumSize(), QSize(1180, 760));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Morrowlark"));
    for (const QString& page : {QStringLiteral("launchContent"), QStringLiteral("onboardingContent"),
                                QStringLiteral("privacyTransitionContent"), QStringLiteral("mainContent")})
        EXPECT_NE(find(page), nullptr) << page.toStdString();
    // An empty library offers no send.
    EXPECT_FALSE(visible(QStringLiteral("sendToIPhoneButton")));
    EXPECT_TRUE(visible(QStringLiteral("importMessagesButton")));
    EXPECT_FALSE(controller().isSessionUnlocked());
}

TEST_F(ShellWindowTest, UnlockShowsTheLibraryAndHomeLocksAgain)
{
    // A cancelled prompt leaves the welcome screen silently.
    m_authenticator.queueAnswer(Result::cancelled());
    find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
    QTest::qWait(50);
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));
    EXPECT_FALSE(m_model->alertInfo().has_value());

    unlock();
    EXPECT_EQ(m_authenticator.reasons().last(), RootController::showLibraryReason);
    EXPECT_TRUE(visible(QStringLiteral("emptyLibraryView")));
    find<QToolButton>(QStringLiteral("settingsButton"))->click();
    ASSERT_NE(m_shell->settingsWindow(), nullptr);
    EXPECT_TRUE(m_shell->settingsWindow()->isVisible());
    find<QToolButton>(QStringLiteral("homeButton"))->click();
    EXPECT_TRUE(waitForPage(QStringLiteral("onboardingContent")));
    EXPECT_FALSE(controller().isSessionUnlocked());
}

TEST_F(ShellWindowTest, AFailedUnlockShowsTheLockedAlertUntilOkClearsIt)
{
    m_authenticator.queueAnswer(Result::failed());
    find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return find<QMessageBox>(QStringLiteral("appAlert")) != nullptr; }));
    auto* alert = find<QMessageBox>(QStringLiteral("appAlert"));
    ASSERT_TRUE(QTest::qWaitFor([alert] { return alert->isVisible(); }));
    EXPECT_EQ(alert->text(), RootController::lockedAlertTitle);
    EXPECT_EQ(alert->informativeText(), Result::failedMessage());
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));
    alert->button(QMessageBox::Ok) ? alert->button(QMessageBox::Ok)->click() : alert->buttons().first()->click();
    EXPECT_FALSE(m_model->alertInfo().has_value());
    EXPECT_TRUE(QTest::qWaitFor([this] { return find<QMessageBox>(QStringLiteral("appAlert")) == nullptr; }));
}

TEST_F(ShellWindowTest, TheImportPanelOpensOverTheWelcomeScreenAndCancelReturnsToIt)
{
    m_authenticator.queueAnswer(Result::authenticated());
    find<QAction>(QStringLiteral("importMessagesAction"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return visible(QStringLiteral("importPanelOverlay")); }));
    auto* overlay = find(QStringLiteral("importPanelOverlay"));
    EXPECT_EQ(overlay->geometry(), m_shell->rootView().rect());
    auto* cancel = overlay->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(QTest::qWaitFor([this] { return find(QStringLiteral("importPanelOverlay")) == nullptr; }));
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));
}

TEST_F(ShellWindowTest, TheBannerWinsOverTheBusyIndicatorAndItsDismissClearsIt)
{
    unlock();
    AppViewModel::BusyToken busy = m_model->beginBusy();
    EXPECT_TRUE(visible(QStringLiteral("busyIndicator")));
    EXPECT_FALSE(visible(QStringLiteral("activityStatusBanner")));

    m_model->showActivityStatus(QStringLiteral("Working"), true, std::nullopt);
    EXPECT_TRUE(visible(QStringLiteral("activityStatusBanner")));
    EXPECT_FALSE(visible(QStringLiteral("busyIndicator")));
    // A progress banner ends with its work, so it has no dismiss button.
    EXPECT_FALSE(visible(QStringLiteral("activityStatusDismiss")));
    EXPECT_TRUE(visible(QStringLiteral("activityStatusSpinner")));

    m_model->showActivityStatus(QStringLiteral("Imported “Trip”."), false, std::chrono::milliseconds(60000));
    auto* dismiss = find<QToolButton>(QStringLiteral("activityStatusDismiss"));
    ASSERT_TRUE(dismiss && dismiss->isVisible());
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss"));
    EXPECT_EQ(dismiss->accessibleName(), QStringLiteral("Dismiss Status"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("activityStatusMessage"))->text(), QStringLiteral("Imported “Trip”."));
    dismiss->click();
    EXPECT_FALSE(m_model->activityStatusBanner().has_value());
    EXPECT_FALSE(visible(QStringLiteral("activityStatusBanner")));
    EXPECT_TRUE(visible(QStringLiteral("busyIndicator")));
    busy.release();
    EXPECT_FALSE(visible(QStringLiteral("busyIndicator")));
}

TEST_F(ShellWindowTest, MenusFollowTheLockAndTheirShortcuts)
{
    struct Item {
        const char* name;
        const char* title;
        QKeySequence shortcut;
        bool enabledWhileLocked;
    };
    const QList<Item> items{
        {"importMessagesAction", "Import Messages…", QKeySequence(QStringLiteral("Ctrl+Shift+I")), true},
        {"exportPDFAction", "Export PDF…", QKeySequence(QStringLiteral("Ctrl+E")), false},
        {"exportJSONAction", "Export JSON…", QKeySequence(QStringLiteral("Ctrl+Alt+E")), false},
        {"exportLibraryJSONAction", "Export Library as JSON…", QKeySequence(), false},
        {"sendToIPhoneAction", "Send to iPhone over Wi-Fi…", QKeySequence(), false},
        {"quitAction", "Quit", QKeySequence(QStringLiteral("Ctrl+Q")), true},
        {"findInConversationAction", "Find in Conversation", QKeySequence(QStringLiteral("Ctrl+F")), false},
        {"findNextAction", "Find Next", QKeySequence(QStringLiteral("Ctrl+G")), false},
        {"findPreviousAction", "Find Previous", QKeySequence(QStringLiteral("Ctrl+Shift+G")), false},
        {"settingsAction", "Settings…", QKeySequence(QStringLiteral("Ctrl+,")), true},
        {"checkForUpdatesAction", "Check for Updates…", QKeySequence(), false},
        {"contactSupportAction", "Contact Support…", QKeySequence(), true},
    };
    for (const Item& item : items) {
        auto* action = find<QAction>(QString::fromLatin1(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.title)) << item.name;
        EXPECT_EQ(action->shortcut(), item.shortcut) << item.name;
        EXPECT_EQ(action->isEnabled(), item.enabledWhileLocked) << item.name;
    }
    const QList<QAction*> menus = m_window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus.at(0)->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus.at(1)->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(menus.at(2)->text(), QStringLiteral("&Help"));
}

TEST_F(ShellWindowTest, LibraryMenuItemsFollowTheListAndTurnOffWhileBusy)
{
    ThreadSummary summary;
    summary.id = QStringLiteral("trip");
    summary.title = QStringLiteral("Trip");
    m_model->setThreads({summary});
    const QStringList libraryItems{QStringLiteral("exportLibraryJSONAction"), QStringLiteral("sendToIPhoneAction")};
    for (const QString& name : libraryItems)
        EXPECT_TRUE(find<QAction>(name)->isEnabled()) << name.toStdString();
    // Nothing is loaded, so the conversation exports stay off.
    EXPECT_FALSE(find<QAction>(QStringLiteral("exportPDFAction"))->isEnabled());
    EXPECT_FALSE(find<QAction>(QStringLiteral("exportJSONAction"))->isEnabled());
    {
        AppViewModel::BusyToken busy = m_model->beginBusy();
        for (const QString& name : libraryItems)
            EXPECT_FALSE(find<QAction>(name)->isEnabled()) << name.toStdString();
    }
    for (const QString& name : libraryItems)
        EXPECT_TRUE(find<QAction>(name)->isEnabled()) << name.toStdString();
}

TEST_F(ShellWindowTest, ContactSupportAndSettingsOpenTheirWindows)
{
    find<QAction>(QStringLiteral("contactSupportAction"))->trigger();
    ASSERT_TRUE(visible(QStringLiteral("contactSupportSheet")));
    find(QStringLiteral("contactSupportSheet"))
        ->findChild<QPushButton*>(QStringLiteral("contactSupportCancel"))
        ->click();
    EXPECT_FALSE(controller().isShowingContactSupport());
    EXPECT_TRUE(QTest::qWaitFor([this] { return find(QStringLiteral("contactSupportSheet")) == nullptr; }));

    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    SettingsWindow* settings = m_shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->minimumSize(), QSize(560, 420));
    EXPECT_EQ(settings->maximumSize(), QSize(560, 420));
    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    EXPECT_EQ(m_shell->settingsWindow(), settings);
}

TEST_F(ShellWindowTest, DeletingEverythingFromSettingsWhileLockedAsksForTheUnlockFirst)
{
    const ParsedArchivePayload trip = AppTestSupport::conversation(
        QStringLiteral("trip"), QStringLiteral("Trip"), {QStringLiteral("ann@example.org")},
        {AppTestSupport::message(QStringLiteral("t1"), QStringLiteral("hi"), QStringLiteral("2024-06-01T10:00:00Z"),
                                 QStringLiteral("ann@example.org"))});
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->store()->importArchive(trip)));
    const auto storedCount = [this] {
        QFuture<QList<ThreadSummary>> listed = m_model->store()->loadThreadSummaries(LibraryFilters());
        return AppTestSupport::waitFor(listed) ? listed.result().size() : -1;
    };
    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    SettingsWindow* settings = m_shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    const auto deleteEverything = [settings] {
        settings->findChild<QPushButton*>(QStringLiteral("settingsDeleteAllButton"))->click();
        auto* confirm = settings->findChild<QPushButton*>(QStringLiteral("settingsDeleteEverythingButton"));
        ASSERT_NE(confirm, nullptr);
        confirm->click();
    };

    // Cancelled, then refused: the prompt is asked each time and nothing is deleted.
    for (const Result& answer : {Result::cancelled(), Result::failed()}) {
        m_authenticator.queueAnswer(answer);
        deleteEverything();
        QTest::qWait(100);
        EXPECT_EQ(m_authenticator.reasons().value(m_authenticator.reasons().size() - 1),
                  RootController::deleteAllReason);
        EXPECT_EQ(storedCount(), 1);
        EXPECT_FALSE(controller().isSessionUnlocked());
    }
    EXPECT_EQ(m_authenticator.reasons().size(), 2);
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->message, Result::failedMessage());
    m_model->setAlertInfo(std::nullopt);

    m_authenticator.queueAnswer(Result::authenticated());
    deleteEverything();
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedCount() == 0; }, 5000));
    // The library stays behind the welcome screen until the user asks for it.
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));

    // Show Library Folder is refused behind the lock the same way.
    controller().returnToWelcomeScreen();
    m_authenticator.queueAnswer(Result::cancelled());
    QSignalSpy revealed(settings->findChild<FileRevealer*>(), &FileRevealer::revealFinished);
    settings->findChild<QPushButton*>(QStringLiteral("settingsShowLibraryFolderButton"))->click();
    EXPECT_FALSE(revealed.wait(200));
    EXPECT_EQ(m_authenticator.reasons().value(m_authenticator.reasons().size() - 1), RootController::showLibraryReason);
    EXPECT_FALSE(controller().isSessionUnlocked());
}

TEST(MainWindowTest, ClosingAnnouncesTheEndAndShowsTheLaunchPlaceholderFirst)
{
    MainWindow window;
    EXPECT_EQ(window.centralWidget()->objectName(), QString());
    EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("progressCardTitle")), nullptr);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("progressCardTitle"))->text(),
              QStringLiteral("Opening Morrowlark…"));
    int closed = 0;
    QObject::connect(&window, &MainWindow::closed, [&closed] { ++closed; });
    window.show();
    window.close();
    EXPECT_EQ(closed, 1);
}

// A scheduler the test runs by hand, so the delegate's later checks happen when the test says.
class HandScheduler final : public DelayScheduler {
public:
    Handle start(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        delays.append(delay);
        callbacks.append(std::move(callback));
        return static_cast<Handle>(callbacks.size());
    }
    void cancel(Handle) override {}
    void runNext() { callbacks.takeFirst()(); }

    QList<std::chrono::milliseconds> delays;
    QList<std::function<void()>> callbacks;
};

TEST(ApplicationDelegateTest, EachOfTheThreeChecksBringsTheMainWindowBack)
{
    QWidget mainWindow;
    auto scheduler = std::make_shared<HandScheduler>();
    ApplicationDelegate delegate(&mainWindow, scheduler);
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(mainWindow.isVisible());
    ASSERT_EQ(scheduler->delays,
              (QList<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(750)}));

    mainWindow.showMinimized();
    scheduler->runNext();
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(mainWindow.isMinimized());

    // Another visible window is brought forward instead; the main window stays as it is.
    mainWindow.hide();
    QWidget settings;
    settings.show();
    scheduler->runNext();
    EXPECT_FALSE(mainWindow.isVisible());
}

TEST(ApplicationDelegateTest, AnotherLaunchBringsTheMainWindowBackOrForward)
{
    QWidget mainWindow;
    auto scheduler = std::make_shared<HandScheduler>();
    ApplicationDelegate delegate(&mainWindow, scheduler);
    mainWindow.showMinimized();
    delegate.applicationShouldHandleReopen();
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(mainWindow.isMinimized());
    EXPECT_EQ(scheduler->delays.size(), 2);

    // A window on screen is only brought forward; no later checks are needed.
    delegate.applicationShouldHandleReopen();
    EXPECT_EQ(scheduler->delays.size(), 2);
}

TEST(ApplicationDelegateTest, TheCacheFolderIsWipedAtLaunchAndAtQuit)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/thumbnails")));
    QWidget mainWindow;
    ApplicationDelegate delegate(&mainWindow, std::make_shared<HandScheduler>());
    delegate.applicationWillFinishLaunching();
    EXPECT_FALSE(QDir(cache).exists());

    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/thumbnails")));
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(QDir(cache).exists());
}

TEST(StartupFailureAlertTest, IsACriticalPlainTextAlertWithTwoChoices)
{
    FileRevealer revealer(QDBusConnection(QStringLiteral("none")), [](const QUrl&) { return true; });
    StartupFailureAlert alert(QStringLiteral("Could not create the <b>folder</b>."), QStringLiteral("/srv/library"),
                              revealer);
    EXPECT_EQ(alert.icon(), QMessageBox::Critical);
    EXPECT_EQ(alert.textFormat(), Qt::PlainText);
    EXPECT_EQ(alert.text(), LibraryOpener::failureTitle());
    EXPECT_TRUE(alert.informativeText().startsWith(QStringLiteral("Could not create the <b>folder</b>.\n\n")));
    EXPECT_EQ(alert.informativeText(),
              LibraryOpener::failureInformativeText(QStringLiteral("Could not create the <b>folder</b>.")));
    EXPECT_EQ(alert.buttons().size(), 2);
    EXPECT_EQ(alert.revealButton()->text(), QStringLiteral("Reveal Library Folder"));
    EXPECT_EQ(alert.quitButton()->text(), QStringLiteral("Quit"));
}

TEST(StartupFailureAlertTest, EitherChoiceAsksToExitOnceAndRevealShowsTheFolderFirst)
{
    for (const bool reveal : {false, true}) {
        const QString folder = QStringLiteral("/srv/library/Morrowlark");
        QList<QUrl> opened;
        FileRevealer revealer(QDBusConnection(QStringLiteral("none")), [&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        StartupFailureAlert alert(QStringLiteral("Broken."), folder, revealer);
        int exits = 0;
        QObject::connect(&alert, &StartupFailureAlert::exitRequested, [&exits] { ++exits; });
        alert.open();
        (reveal ? alert.revealButton() : alert.quitButton())->click();
        ASSERT_TRUE(QTest::qWaitFor([&exits] { return exits > 0; }));
        QTest::qWait(20);
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(opened, reveal ? QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/library"))} : QList<QUrl>{});
    }
}

} // namespace
