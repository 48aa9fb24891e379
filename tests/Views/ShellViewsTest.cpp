/*
 * Runs the application's main window and shell end to end over an archive store in a temporary
 * folder. It covers unlocking through a scripted authenticator, the welcome and library pages,
 * menus and their shortcuts, sheets and modal windows that keep others from opening, and the
 * window's sizing and placement. It also covers ApplicationDelegate bringing windows and the
 * keyboard back, the startup failure alert, and the first session's Contacts question.
 * ShellWindowTest builds the model, window and shell in that order and starts on the onboarding
 * page; it tears them down in reverse after closing every window and waiting for pool work. Tests
 * queue an authenticator answer before each click that asks for an unlock, and a new user's first
 * unlock with names on brings the Contacts question. FirstSessionWindowTest adds fixture contacts,
 * one stored conversation and a record of announced contact-access states.
 */
#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/LibraryOpener.h"
#include "App/RootController.h"
#include "App/ThreadExports.h"
#include "App/TimerDelayScheduler.h"
#include "App/WiFiSend.h"
#include "AppTestSupport.h"
#include "Contacts/MessagesContactAccess.h"
#include "Database/ArchiveStore.h"
#include "Database/SQLiteDatabase.h"
#include "FakeExportPanels.h"
#include "Platform/AppNotifications.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/FileRevealer.h"
#include "Platform/VCardContactStore.h"
#include "TestMessages.h"
#include "Views/ActivityStatusBannerView.h"
#include "Views/ApplicationDelegate.h"
#include "Views/ApplicationShell.h"
#include "Views/ContactsAccessQuestion.h"
#include "Views/ImportArchiveSheet.h"
#include "Views/LibrarySidebarView.h"
#include "Views/LocalDeviceAuthenticator.h"
#include "Views/MainWindow.h"
#include "Views/MessagesFolderDialog.h"
#include "Views/MorrowlarkCommands.h"
#include "Views/PasswordPromptDialog.h"
#include "Views/RootView.h"
#include "Views/SettingsWindow.h"
#include "Views/StartupFailureAlert.h"
#include "support/FakeDeviceAuthenticator.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using Result = LocalDeviceAuthenticationResult;

// The application's main window over an empty library in a temporary folder, with a scripted prompt.
class ShellWindowTest : public ::testing::Test {
protected:
    // Order matters here. The model needs the store and the scheduler, and the shell needs the
    // window, the model, the authenticator and the scheduler. bootstrap() runs only after the
    // shell exists, so its views see the first state. Each test starts on the onboarding page or
    // fails in SetUp.
    void SetUp() override
    {
        // The archive store lives in this temporary folder, so each test starts from an empty
        // library.
        ASSERT_TRUE(m_folder.isValid());
        // A new user's settings: names on, Contacts undecided, so the first unlock asks.
        QSettings().clear();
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
        // Windows close before the shell goes, so sheets, alerts and the settings window are gone
        // before the objects they watch. The shell is then reset before the window and the model
        // it refers to.
        QApplication::closeAllWindows();
        m_shell.reset();
        m_window.reset();
        m_model.reset();
        // Pool work the view model started continues on the application object, which must still be there.
        QThreadPool::globalInstance()->waitForDone();
        // Processing events afterwards delivers deferred deletions and anything the finished pool
        // work queued.
        QCoreApplication::processEvents();
    }

    RootController& controller() { return m_shell->controller(); }
    QString currentPage() const { return m_shell->rootView().currentPage()->objectName(); }
    // Polls until the root view's current page has the given object name, and returns false if it
    // never does within TestSupport's wait.
    bool waitForPage(const QString& name)
    {
        return TestSupport::waitUntil([&] { return currentPage() == name; });
    }
    // Looks up a widget by object name anywhere under the main window. Sheets and alerts are
    // created and deleted as they come and go, so a name is looked up afresh each time and may
    // give nullptr.
    template <typename T = QWidget> T* find(const QString& name) const { return m_window->findChild<T*>(name); }
    // A widget that does not exist counts as not visible. This lets tests wait on sheets that have
    // not been created yet.
    bool visible(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isVisible();
    }
    void unlock()
    {
        // The answer is queued before the click because the click is what asks the authenticator.
        // The first unlock then puts the Contacts question, which is allowed, before the library
        // page shows.
        m_authenticator.queueAnswer(Result::authenticated());
        find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
        allowContacts();
        ASSERT_TRUE(waitForPage(QStringLiteral("mainContent")));
    }
    // Unlocked, with a one-to-one conversation of one message, "hi there", stored and loaded.
    void openTrip()
    {
        // The conversation is stored before the unlock, so the unlocked library loads it. The
        // selection is set after the explicit-selection requirement is turned off, and the wait
        // ends when the model holds the selected thread.
        const ParsedArchivePayload trip = AppTestSupport::conversation(
            QStringLiteral("trip"), QStringLiteral("Trip"), {QStringLiteral("ann@example.org")},
            {TestMessages::Message("t1").body("hi there").at("2024-06-01T10:00:00Z").from("ann@example.org")});
        ASSERT_TRUE(AppTestSupport::waitFor(m_model->store()->importArchive(trip)));
        unlock();
        m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
        m_model->setSelectedThreadID(QStringLiteral("trip"));
        ASSERT_TRUE(TestSupport::waitUntil([this] { return m_model->selectedThread().has_value(); }));
    }
    // The first unlock asks for Contacts before the library shows; these tests let it.
    void allowContacts()
    {
        // The question appears only after the unlock completes, so the helper waits for it to be
        // shown before clicking Allow.
        ASSERT_TRUE(TestSupport::waitUntil([this] { return visible(QStringLiteral("contactsAccessQuestion")); }));
        find<QMessageBox>(QStringLiteral("contactsAccessQuestion"))
            ->findChild<QPushButton*>(QStringLiteral("allowContactsAccessButton"))
            ->click();
    }

    // Declared first, the folder is destroyed last, after everything that could still hold files
    // in it.
    QTemporaryDir m_folder;
    std::shared_ptr<TimerDelayScheduler> m_scheduler = std::make_shared<TimerDelayScheduler>();
    std::unique_ptr<AppViewModel> m_model;
    // Tests queue an answer here before each action that asks for an unlock, and read back the
    // reasons asked with from reasons().
    FakeDeviceAuthenticator m_authenticator;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ApplicationShell> m_shell;
};

TEST_F(ShellWindowTest, LaunchesLockedOnTheWelcomeScreenAtTheFirstSize)
{
    // At launch the window takes firstSize of the screen's available area and cannot shrink below
    // 960 × 600. All four pages already exist even though only onboarding is current.
    EXPECT_EQ(m_window->size(), MainWindow::firstSize(m_window->screen()->availableGeometry()));
    EXPECT_EQ(m_window->minimumSize(), QSize(960, 600));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Morrowlark"));
    for (const QString& page : {QStringLiteral("launchContent"), QStringLiteral("onboardingContent"),
                                QStringLiteral("privacyTransitionContent"), QStringLiteral("mainContent")})
        EXPECT_NE(find(page), nullptr) << page.toStdString();
    // An empty library offers no send.
    EXPECT_FALSE(visible(QStringLiteral("sendToIPhoneButton")));
    EXPECT_TRUE(visible(QStringLiteral("importMessagesButton")));
    EXPECT_FALSE(controller().isSessionUnlocked());
}

// The link lies low on the test screen, so the code opens above it, where the whole of it can be scanned.
TEST_F(ShellWindowTest, TheQRPopupOpensAboveItsLinkWhereBelowHasNoRoomForAllOfIt)
{
    // The link's area is taken in global coordinates before the click, because the popup is placed
    // against the screen rather than the window.
    auto* link = find<QPushButton>(QStringLiteral("welcomeQRLink"));
    ASSERT_NE(link, nullptr);
    const QRect linkArea(link->mapToGlobal(QPoint()), link->size());
    const QRect available = m_window->screen()->availableGeometry();
    link->click();
    auto* popup = find<QFrame>(QStringLiteral("iPhoneAppQRPopup"));
    ASSERT_TRUE(popup && popup->isVisible());
    // This asserts the premise: the popup placed below the link would pass the screen's bottom.
    // That guarantees the test really exercises the upward placement.
    ASSERT_GT(linkArea.bottom() + popup->height(), available.bottom());
    EXPECT_TRUE(available.contains(popup->geometry()));
    EXPECT_LT(popup->geometry().bottom(), linkArea.top());
    popup->close();
}

// From the window's own first focus on, Tab goes round the card's controls and never to a place that shows nothing.
TEST_F(ShellWindowTest, EveryTabOnTheWelcomeCardLandsOnAVisibleControl)
{
    // Tab moves the focus only in an active window, so the test waits for activation first.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));
    const QWidget* card = find(QStringLiteral("welcomeCard"));
    QStringList round;
    // Ten presses go more than twice round the four controls, so the wrap from the last control
    // back to the first is checked as well.
    for (int press = 0; press < 10; ++press) {
        QWidget* from = QApplication::focusWidget();
        // With no focus widget yet, the first Tab is sent to the window itself.
        QTest::keyClick(from ? from : m_window.get(), Qt::Key_Tab);
        const QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << press;
        EXPECT_TRUE(qobject_cast<const QAbstractButton*>(focus) && focus->isVisible() && card->isAncestorOf(focus))
            << press << " " << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        // Only the first round is recorded, and sorting it drops the order of the visits.
        if (press < 4)
            round.append(focus->objectName());
    }
    // Four presses visit each of the four controls once.
    round.sort();
    EXPECT_EQ(round,
              QStringList({QStringLiteral("continueWithoutImportingButton"), QStringLiteral("importMessagesButton"),
                           QStringLiteral("welcomeContactsSwitch"), QStringLiteral("welcomeQRLink")}));
}

TEST_F(ShellWindowTest, UnlockShowsTheLibraryAndHomeLocksAgain)
{
    // A cancelled prompt leaves the welcome screen silently.
    m_authenticator.queueAnswer(Result::cancelled());
    // This click uses up the cancelled answer. After 50 ms the page is unchanged and the model
    // holds no alert.
    find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
    QTest::qWait(50);
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));
    EXPECT_FALSE(m_model->alertInfo().has_value());

    unlock();
    // An unlock from the welcome card asks with the show-library reason.
    EXPECT_EQ(m_authenticator.reasons().last(), RootController::showLibraryReason);
    EXPECT_TRUE(visible(QStringLiteral("emptyLibraryView")));
    // Settings opens while unlocked. Home then returns to onboarding and locks the session.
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
    // The alert is created asynchronously, so the test first waits for it to exist and then for it
    // to be shown.
    ASSERT_TRUE(TestSupport::waitUntil([this] { return find<QMessageBox>(QStringLiteral("appAlert")) != nullptr; }));
    auto* alert = find<QMessageBox>(QStringLiteral("appAlert"));
    ASSERT_TRUE(TestSupport::waitUntil([alert] { return alert->isVisible(); }));
    EXPECT_EQ(alert->text(), RootController::lockedAlertTitle);
    EXPECT_EQ(alert->informativeText(), Result::failedMessage());
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));
    // Clicks Ok when the box has one, otherwise its first button. Either way the model's alert is
    // cleared and the box is deleted.
    alert->button(QMessageBox::Ok) ? alert->button(QMessageBox::Ok)->click() : alert->buttons().first()->click();
    EXPECT_FALSE(m_model->alertInfo().has_value());
    EXPECT_TRUE(TestSupport::waitUntil([this] { return find<QMessageBox>(QStringLiteral("appAlert")) == nullptr; }));
}

// However short its first line, the alert leaves room for its window title beside a title bar's icon and three
// buttons, each about a line high, with their gaps, and wraps its message in lines of forty characters or more, but
// stays within the window.
TEST_F(ShellWindowTest, TheLockedAlertIsWideEnoughForItsTitleAndItsMessage)
{
    // Two answers with different messages, a failure and an unavailable authenticator, each go
    // through the same width checks. The alert is cleared before the next answer.
    for (const Result& answer :
         {Result::failed(), Result::unavailable(LocalDeviceAuthenticator::notInstalledMessage())}) {
        SCOPED_TRACE(answer.message.toStdString());
        m_authenticator.queueAnswer(answer);
        find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
        ASSERT_TRUE(TestSupport::waitUntil([this] { return visible(QStringLiteral("appAlert")); }));
        auto* alert = find<QMessageBox>(QStringLiteral("appAlert"));
        // Events are processed so the box has laid itself out before any width is read.
        QCoreApplication::processEvents();
        const QFontMetrics metrics(alert->font());
        QFont bold = alert->font();
        bold.setBold(true);
        // As a worked number, with a 16-pixel line the alert must be at least the title's bold
        // width plus 112 pixels.
        EXPECT_GE(alert->width(), QFontMetrics(bold).horizontalAdvance(alert->windowTitle()) + 7 * metrics.height());
        const auto* message = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), answer.message);
        // The message label must be at least as wide as the message itself or forty average
        // characters, whichever is smaller. A short message therefore need not widen the box.
        EXPECT_GE(message->width(),
                  std::min(metrics.horizontalAdvance(answer.message), 40 * metrics.averageCharWidth()));
        // The alert is no wider than the smallest main window, so it fits even there.
        EXPECT_LE(alert->width(), MainWindow::smallestSize().width());
        // Clearing the model's alert deletes the box. Waiting for it to go keeps the next answer's
        // alert from being mistaken for this one.
        m_model->setAlertInfo(std::nullopt);
        ASSERT_TRUE(TestSupport::waitUntil([this] { return find(QStringLiteral("appAlert")) == nullptr; }));
    }
}

TEST_F(ShellWindowTest, TheImportPanelOpensOverTheWelcomeScreenAndCancelReturnsToIt)
{
    // The import action while locked first asks for the unlock, then puts the first unlock's
    // Contacts question. Only after that does the panel open over the whole root view.
    m_authenticator.queueAnswer(Result::authenticated());
    find<QAction>(QStringLiteral("importMessagesAction"))->trigger();
    allowContacts();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return visible(QStringLiteral("importPanelOverlay")); }));
    auto* overlay = find(QStringLiteral("importPanelOverlay"));
    EXPECT_EQ(overlay->geometry(), m_shell->rootView().rect());
    auto* cancel = overlay->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(TestSupport::waitUntil([this] { return find(QStringLiteral("importPanelOverlay")) == nullptr; }));
    // Cancelling deletes the overlay and leaves the unlocked session on the welcome page, not the
    // library.
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));
}

TEST_F(ShellWindowTest, TheBannerWinsOverTheBusyIndicatorAndItsDismissClearsIt)
{
    unlock();
    // The token keeps the busy indicator wanted for the whole test, until it is released at the
    // end.
    AppViewModel::BusyToken busy = m_model->beginBusy();
    EXPECT_TRUE(visible(QStringLiteral("busyIndicator")));
    EXPECT_FALSE(visible(QStringLiteral("activityStatusBanner")));

    // A progress banner with no lifetime replaces the busy indicator while it shows, and carries a
    // spinner.
    m_model->showActivityStatus(QStringLiteral("Working"), true, std::nullopt);
    EXPECT_TRUE(visible(QStringLiteral("activityStatusBanner")));
    EXPECT_FALSE(visible(QStringLiteral("busyIndicator")));
    // A progress banner ends with its work, so it has no dismiss button.
    EXPECT_FALSE(visible(QStringLiteral("activityStatusDismiss")));
    EXPECT_TRUE(visible(QStringLiteral("activityStatusSpinner")));

    // A finished message with a 60-second lifetime brings the dismiss button, whose tooltip and
    // accessible name are pinned.
    m_model->showActivityStatus(QStringLiteral("Imported “Trip”."), false, std::chrono::milliseconds(60000));
    auto* dismiss = find<QToolButton>(QStringLiteral("activityStatusDismiss"));
    ASSERT_TRUE(dismiss && dismiss->isVisible());
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss"));
    EXPECT_EQ(dismiss->accessibleName(), QStringLiteral("Dismiss Status"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("activityStatusMessage"))->text(), QStringLiteral("Imported “Trip”."));
    // Dismissing clears the banner in the model. The busy token is still held, so the indicator
    // comes back until release().
    dismiss->click();
    EXPECT_FALSE(m_model->activityStatusBanner().has_value());
    EXPECT_FALSE(visible(QStringLiteral("activityStatusBanner")));
    EXPECT_TRUE(visible(QStringLiteral("busyIndicator")));
    busy.release();
    EXPECT_FALSE(visible(QStringLiteral("busyIndicator")));
}

TEST_F(ShellWindowTest, MenusFollowTheLockAndTheirShortcuts)
{
    // Each expected item gives the object name, the menu text with its ellipsis, the shortcut
    // (empty for none) and whether it is enabled on the locked welcome screen.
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
        // The fixture is still locked here, so only import, quit, settings and contact support are
        // expected enabled.
        EXPECT_EQ(action->isEnabled(), item.enabledWhileLocked) << item.name;
    }
    const QList<QAction*> menus = m_window->menuBar()->actions();
    // Exactly three top-level menus are expected, in File, Edit, Help order, with their mnemonics.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus.at(0)->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus.at(1)->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(menus.at(2)->text(), QStringLiteral("&Help"));
}

namespace {

// Stands in for a desktop's keyboard scheme, under which a line edit claims keys with Ctrl for its own editing
// (Ctrl+E goes to the end of the line) before any shortcut is looked up; the headless platform's scheme claims none.
class ClaimsControlKeys : public QObject {
public:
    using QObject::QObject;

protected:
    // Accepting a ShortcutOverride tells Qt the focused widget wants the key. No shortcut then
    // fires for it, and the key is delivered as an ordinary key press. Returning true keeps the
    // line edit from deciding otherwise, and keys without Ctrl pass untouched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride ||
            !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier))
            return false;
        event->accept();
        return true;
    }
};

} // namespace

// Each menu item's own work is left out here; only its trigger is counted.
TEST_F(ShellWindowTest, MenuShortcutsReachTheMenuFromEveryLineEdit)
{
    // The conversation is opened and a thread search with results is in place before any field is
    // checked.
    openTrip();
    m_model->setThreadSearchQuery(QStringLiteral("hi"));
    ASSERT_TRUE(TestSupport::waitUntil([this] { return !m_model->threadSearchResults().isEmpty(); }));
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));

    QList<QAction*> items;
    // Every menu item with a shortcut is collected and disconnected, so triggering Quit or an
    // export only counts and does nothing else.
    for (QAction* menu : m_window->menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (!item->shortcut().isEmpty()) {
                item->disconnect();
                items.append(item);
            }
    // By the menu table, eight items have shortcuts: import, the two conversation exports, quit,
    // the three find items and settings.
    ASSERT_EQ(items.size(), 8);
    // In a sheet, the items that would put up another sheet or a panel are off and their keys stay the field's.
    const QStringList opensSheet{QStringLiteral("importMessagesAction"), QStringLiteral("exportPDFAction"),
                                 QStringLiteral("exportJSONAction")};
    // Each field gets the filter that claims every Ctrl key. A menu shortcut can then reach the
    // menu only if the window takes it ahead of the field.
    const auto check = [&](const QString& fieldName, bool inSheet) {
        auto* field = find<QLineEdit>(fieldName);
        ASSERT_TRUE(field && field->isVisible()) << fieldName.toStdString();
        field->installEventFilter(new ClaimsControlKeys(field));
        for (QAction* item : std::as_const(items)) {
            // Outside a sheet every item must be enabled and fire once. Inside one, the three that
            // would open another sheet or panel must be off and fire nothing.
            const bool reaches = !(inSheet && opensSheet.contains(item->objectName()));
            ASSERT_EQ(item->isEnabled(), reaches) << item->objectName().toStdString();
            field->setFocus();
            ASSERT_TRUE(field->hasFocus()) << fieldName.toStdString();
            QSignalSpy triggered(item, &QAction::triggered);
            // Only the first combination of each shortcut is pressed.
            const QKeyCombination keys = item->shortcut()[0];
            QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
            EXPECT_EQ(triggered.size(), reaches ? 1 : 0)
                << fieldName.toStdString() << " " << item->objectName().toStdString();
        }
        // Keys that no menu item shows stay the field's.
        field->setText(QStringLiteral("abc"));
        field->deselect();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->selectedText(), QStringLiteral("abc")) << fieldName.toStdString();
    };
    check(QStringLiteral("librarySearchField"), false);
    check(QStringLiteral("threadSearchField"), false);
    // The contact support sheet supplies the third field, the one inside a sheet.
    controller().setShowingContactSupport(true);
    check(QStringLiteral("contactSupportReplyEmail"), true);
}

// While a sheet or a window of its own lies over the library, the items that would put up another are off, and
// neither their keys, pressed where the keyboard is, nor the requests of other windows open anything.
TEST_F(ShellWindowTest, NothingOpensOverASheetOrAModalWindow)
{
    openTrip();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return visible(QStringLiteral("threadDetailView")); }));
    // The fake panels record save and folder requests, so any export that got through would show
    // up as a request.
    auto panels = std::make_shared<FakeExportPanels>();
    m_model->exports().setFilePanels(panels);
    // The sync server listens on localhost and has a host name ready at once, so the sync sheet
    // can open without a network.
    m_model->wifiSend().setServerFactory([](WiFiSyncArchivesProvider provider) {
        MorrowlarkWiFiSyncServer::Options options;
        options.engine.address = QHostAddress::LocalHost;
        options.hostName = [] { return QtFuture::makeReadyFuture(QStringLiteral("Test Mac")); };
        return std::make_unique<MorrowlarkWiFiSyncServer>(std::move(provider), options);
    });
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));

    const QStringList items{QStringLiteral("importMessagesAction"), QStringLiteral("exportPDFAction"),
                            QStringLiteral("exportJSONAction"),     QStringLiteral("exportLibraryJSONAction"),
                            QStringLiteral("sendToIPhoneAction"),   QStringLiteral("contactSupportAction")};
    const auto itemsEnabled = [&](bool enabled) {
        for (const QString& item : items)
            EXPECT_EQ(find<QAction>(item)->isEnabled(), enabled) << item.toStdString();
    };
    // Lists which of the three sheets are visible, in a fixed order, for comparison with the one
    // expected.
    const auto shownSheets = [this] {
        QStringList shown;
        for (const QString& name : {QStringLiteral("importPanelOverlay"), QStringLiteral("contactSupportSheet"),
                                    QStringLiteral("wifiSyncSheet")})
            if (visible(name))
                shown.append(name);
        return shown;
    };
    // Presses the first combination of each item's shortcut on the given widget. Of the six items
    // only import and the two conversation exports have one, so three keys are pressed.
    const auto pressEveryKey = [&](QWidget* at) {
        ASSERT_NE(at, nullptr);
        for (const QString& item : items) {
            const QKeySequence keys = find<QAction>(item)->shortcut();
            if (!keys.isEmpty())
                QTest::keyClick(at, keys[0].key(), keys[0].keyboardModifiers());
        }
    };
    // With nothing over the library, all six items start enabled.
    itemsEnabled(true);

    struct Cover {
        QString name;
        std::function<void()> open;
        std::function<void()> close;
    };
    // Each sheet comes with a way to open it and a way to close it. The AppNotifications requests
    // are the way other windows ask for these sheets.
    const QList<Cover> sheets{
        {QStringLiteral("importPanelOverlay"), [this] { controller().beginEmptyLibraryImport(); },
         [this] { controller().closeImportFlow(); }},
        {QStringLiteral("contactSupportSheet"), [] { AppNotifications::instance()->requestContactSupport(); },
         [this] { controller().setShowingContactSupport(false); }},
        {QStringLiteral("wifiSyncSheet"), [] { AppNotifications::instance()->requestWiFiSync(); },
         [this] { m_model->endWiFiSyncToIPhone(); }},
    };
    for (const Cover& sheet : sheets) {
        SCOPED_TRACE(sheet.name.toStdString());
        // While the sheet is up, the six items must be off, and its keys are pressed where the
        // focus is. Every other sheet is also requested directly. After 100 ms only this sheet may
        // show, and no panel may have been asked for.
        sheet.open();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return visible(sheet.name); }));
        itemsEnabled(false);
        pressEveryKey(QApplication::focusWidget());
        AppNotifications::instance()->requestImport();
        AppNotifications::instance()->requestContactSupport();
        AppNotifications::instance()->requestWiFiSync();
        QTest::qWait(100);
        EXPECT_EQ(shownSheets(), QStringList{sheet.name});
        EXPECT_TRUE(panels->saveRequests.isEmpty() && panels->folderRequests.isEmpty());
        sheet.close();
        // The sheet is deleted on closing, and the items must be back on before the next cover.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return find(sheet.name) == nullptr; }));
        itemsEnabled(true);
    }

    // A popover and an alert are windows of their own, which take the keyboard from the window's menus. The keys go
    // to the window itself: the calendar, which has the keyboard, would take their letters for a date being typed.
    const QList<Cover> windows{
        {QStringLiteral("dateJumpPopover"), [this] { find<QToolButton>(QStringLiteral("jumpToDateButton"))->click(); },
         [this] { find(QStringLiteral("dateJumpPopover"))->hide(); }},
        {QStringLiteral("appAlert"),
         [this] {
             m_model->setAlertInfo(AppAlertInfo{QUuid::createUuid(), QStringLiteral("Export Failed"), {}});
         },
         [this] { m_model->setAlertInfo(std::nullopt); }},
    };
    for (const Cover& window : windows) {
        SCOPED_TRACE(window.name.toStdString());
        window.open();
        // The wait ends only once the focus is inside the popover or the alert. That way the keys
        // below reach a window that holds the keyboard.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return visible(window.name) && find(window.name)->isAncestorOf(QApplication::focusWidget()); }));
        pressEveryKey(find(window.name));
        QTest::qWait(100);
        EXPECT_TRUE(shownSheets().isEmpty());
        EXPECT_TRUE(panels->saveRequests.isEmpty() && panels->folderRequests.isEmpty());
        window.close();
        // The main window is made active again so the next cover starts from the same place.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));
    }
}

TEST_F(ShellWindowTest, LibraryMenuItemsFollowTheListAndTurnOffWhileBusy)
{
    // Threads are set straight on the model, with no store and no unlock, which is enough to turn
    // the library-wide items on.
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
        // Being busy turns the library-wide items off for the token's lifetime.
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
    EXPECT_TRUE(TestSupport::waitUntil([this] { return find(QStringLiteral("contactSupportSheet")) == nullptr; }));

    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    SettingsWindow* settings = m_shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // Minimum and maximum are both 560 × 420, so the settings window has a fixed size.
    EXPECT_EQ(settings->minimumSize(), QSize(560, 420));
    EXPECT_EQ(settings->maximumSize(), QSize(560, 420));
    // A second trigger reuses the existing window instead of making another.
    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    EXPECT_EQ(m_shell->settingsWindow(), settings);
}

// The settings window goes and the main window comes forward, so that the form is whole in front and the keyboard,
// the first Escape included, is the form's.
TEST_F(ShellWindowTest, SupportAskedFromSettingsComesUpInFrontWithTheKeyboard)
{
    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    SettingsWindow* settings = m_shell->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings, TestSupport::hangGuardMilliseconds));
    auto* button = settings->findChild<QPushButton*>(QStringLiteral("settingsContactSupportButton"));
    button->setFocus();
    // Space on the focused button presses it as a user would, while the settings window holds the
    // keyboard.
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(visible(QStringLiteral("contactSupportSheet")));
    // The settings window hides and the main window becomes active, with the focus inside the
    // support sheet, so the first Escape closes that sheet.
    EXPECT_FALSE(settings->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(find(QStringLiteral("contactSupportSheet"))->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(controller().isShowingContactSupport());

    // With a sheet up, the form would open under it or over it, so the button is off until that sheet goes.
    controller().beginEmptyLibraryImport();
    // With the import flow's sheet up, openSettings() brings the window back. Its support button
    // stays off until the import flow closes.
    m_shell->openSettings();
    EXPECT_FALSE(button->isEnabled());
    controller().closeImportFlow();
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(ShellWindowTest, DeletingEverythingFromSettingsWhileLockedAsksForTheUnlockFirst)
{
    const ParsedArchivePayload trip = AppTestSupport::conversation(
        QStringLiteral("trip"), QStringLiteral("Trip"), {QStringLiteral("ann@example.org")},
        {TestMessages::Message("t1").body("hi").at("2024-06-01T10:00:00Z").from("ann@example.org")});
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->store()->importArchive(trip)));
    // Counts conversations straight from the store, bypassing the model's list. It returns -1 when
    // waitFor reports the load did not succeed.
    const auto storedCount = [this] {
        QFuture<QList<ThreadSummary>> listed = m_model->store()->loadThreadSummaries(LibraryFilters());
        return AppTestSupport::waitFor(listed) ? listed.result().size() : -1;
    };
    find<QAction>(QStringLiteral("settingsAction"))->trigger();
    SettingsWindow* settings = m_shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    // Clicks Delete All in the settings window and then the confirmation's delete button. The
    // unlock is asked for only after that confirmation.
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
        // reasons().value(size - 1) reads the last reason without failing when the list is empty.
        EXPECT_EQ(m_authenticator.reasons().value(m_authenticator.reasons().size() - 1),
                  RootController::deleteAllReason);
        EXPECT_EQ(storedCount(), 1);
        EXPECT_FALSE(controller().isSessionUnlocked());
    }
    // There are two reasons in all, one per attempt. The failed answer leaves an alert with the
    // failure message, which is cleared before the next attempt.
    EXPECT_EQ(m_authenticator.reasons().size(), 2);
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->message, Result::failedMessage());
    m_model->setAlertInfo(std::nullopt);

    m_authenticator.queueAnswer(Result::authenticated());
    // With the unlock granted, the deletion waits behind the Contacts question of the first
    // unlock. The question must be answered before the count can drop to zero.
    deleteEverything();
    // The first unlock's refresh asks a new user about Contacts before anything else goes on.
    allowContacts();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedCount() == 0; }));
    // The library stays behind the welcome screen until the user asks for it.
    EXPECT_EQ(currentPage(), QStringLiteral("onboardingContent"));

    // Show Library Folder is refused behind the lock the same way.
    controller().returnToWelcomeScreen();
    m_authenticator.queueAnswer(Result::cancelled());
    // The spy watches the settings window's own revealer. After the cancelled unlock, no reveal
    // may finish within 200 ms.
    QSignalSpy revealed(settings->findChild<FileRevealer*>(), &FileRevealer::revealFinished);
    settings->findChild<QPushButton*>(QStringLiteral("settingsShowLibraryFolderButton"))->click();
    EXPECT_FALSE(revealed.wait(200));
    EXPECT_EQ(m_authenticator.reasons().value(m_authenticator.reasons().size() - 1), RootController::showLibraryReason);
    EXPECT_FALSE(controller().isSessionUnlocked());
}

TEST_F(ShellWindowTest, AtTheSmallestSizeEveryPageAndSheetFitsTheWindow)
{
    // Asking for 800 × 480 leaves the window at its 960 × 600 minimum.
    m_window->resize(800, 480);
    EXPECT_EQ(m_window->size(), QSize(960, 600)) << "no smaller than the smallest size";
    unlock();
    QCoreApplication::processEvents();
    const QSize root = m_shell->rootView().size();
    for (RootScreen screen :
         {RootScreen::launch, RootScreen::onboarding, RootScreen::privacyTransition, RootScreen::main}) {
        // Each page's minimum size hint must fit the root view at this size, so nothing is
        // clipped.
        const QSize needed = m_shell->rootView().page(screen)->minimumSizeHint();
        EXPECT_LE(needed.width(), root.width()) << int(screen);
        EXPECT_LE(needed.height(), root.height()) << int(screen);
    }

    // The sheets shrink with the window but keep what they show whole, without scrolling.
    controller().setShowingContactSupport(true);
    auto* support = find(QStringLiteral("contactSupportSheet"));
    ASSERT_NE(support, nullptr);
    auto* panel = support->findChild<QWidget*>(QStringLiteral("sheetPanel"));
    EXPECT_TRUE(support->rect().contains(panel->geometry()));
    // The short wait lets the scroll area settle before its scroll bar is checked.
    QTest::qWait(50);
    EXPECT_FALSE(panel->findChild<QScrollArea*>(QStringLiteral("sheetScroll"))->verticalScrollBar()->isVisible());
    EXPECT_TRUE(find(QStringLiteral("contactSupportSend"))->isVisible());
}

// The send window is fixed at its width, with the bar 16 points from the panel's edges: the sheet gives it the
// height its tallest panel needs, so no state scrolls, at the first size and at the smallest.
TEST_F(ShellWindowTest, TheSendWindowFitsItsSheetInEveryState)
{
    // This is the same localhost server as in the sheet-blocking test, so the send sheet can come
    // up here.
    m_model->wifiSend().setServerFactory([](WiFiSyncArchivesProvider provider) {
        MorrowlarkWiFiSyncServer::Options options;
        options.engine.address = QHostAddress::LocalHost;
        options.hostName = [] { return QtFuture::makeReadyFuture(QStringLiteral("Test Mac")); };
        return std::make_unique<MorrowlarkWiFiSyncServer>(std::move(provider), options);
    });
    // There is one preview per state, including a long sending title repeated three times and a
    // long failure message, so the tallest panel is among them.
    const QList<WiFiSyncEvent> states = {
        WiFiSyncEvent::waitingForPhone(),
        WiFiSyncEvent::pairing(QStringLiteral("Ann’s iPhone"), QStringLiteral("0427")),
        WiFiSyncEvent::preparing(2, 5),
        WiFiSyncEvent::sending(4, 12, QStringLiteral("Weekend Plans With The Whole Family And Friends ").repeated(3)),
        WiFiSyncEvent::finished(11, 1),
        WiFiSyncEvent::failed(QStringLiteral("Couldn't start Wi-Fi sharing: the Avahi service (avahi-daemon), which "
                                             "lets your phone find this computer, isn’t running. Start it with “sudo "
                                             "systemctl enable --now avahi-daemon”, then try again.")),
    };
    // As after a click on the welcome card, a button of the window has the keyboard when the sheet comes.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));
    find(QStringLiteral("importMessagesButton"))->setFocus();
    // By the firstSize table, the first size on a 1366 × 768 screen is 1180 × 760, and the
    // smallest size is 960 × 600. Both must fit every state.
    for (const QSize& size : {MainWindow::firstSize(QRect(0, 0, 1366, 768)), MainWindow::smallestSize()}) {
        SCOPED_TRACE(size.height());
        m_window->resize(size);
        // The sync starts anew at each size because the sheet was closed and deleted at the end of
        // the previous pass.
        m_model->beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary());
        auto* sheet = find(QStringLiteral("wifiSyncSheet"));
        ASSERT_NE(sheet, nullptr);
        auto* panel = sheet->findChild<QWidget*>(QStringLiteral("sheetPanel"));
        const auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
        std::optional<QRect> firstPanel;
        for (const WiFiSyncEvent& state : states) {
            SCOPED_TRACE(int(state.kind));
            // setStateForPreview drives the sheet straight into each state, and the 50 ms wait
            // lets it lay out.
            m_model->wifiSyncServer()->setStateForPreview(MorrowlarkWiFiSyncServer::State::fromEvent(state));
            QTest::qWait(50);
            EXPECT_TRUE(sheet->rect().contains(panel->geometry()));
            // The first state sets the reference rectangle, and every later state must give the
            // same panel rectangle.
            EXPECT_EQ(panel->geometry(), firstPanel.value_or(panel->geometry())) << "the window keeps its size";
            firstPanel = panel->geometry();
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            const auto* close = panel->findChild<QPushButton*>(QStringLiteral("wifiSyncCloseButton"));
            const QRect button(close->mapTo(panel, QPoint()), close->size());
            // QRect::right() is left + width − 1, so width − 1 − right is the gap in pixels
            // between the button's last column and the panel's. That gap must be 16 both across
            // and down.
            EXPECT_EQ(panel->width() - 1 - button.right(), 16);
            EXPECT_EQ(panel->height() - 1 - button.bottom(), 16);
            const auto* divider = panel->findChild<QWidget*>(QStringLiteral("wifiSyncDivider"));
            EXPECT_TRUE(panel->rect().contains(QRect(divider->mapTo(panel, QPoint()), divider->size())));
        }
        // Ending the sync deletes the sheet, and the next size waits for that before starting
        // again.
        m_model->endWiFiSyncToIPhone();
        EXPECT_TRUE(TestSupport::waitUntil([this] { return find(QStringLiteral("wifiSyncSheet")) == nullptr; }));
    }
}

TEST_F(ShellWindowTest, SheetsKeepTheKeyboardWhileOpenAndGiveItBackWhenTheyClose)
{
    unlock();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));
    auto* search = find<QLineEdit>(QStringLiteral("librarySearchField"));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    ASSERT_TRUE(search->hasFocus());

    controller().setShowingContactSupport(true);
    auto* sheet = find(QStringLiteral("contactSupportSheet"));
    ASSERT_NE(sheet, nullptr);
    // Typing starts in the message field as soon as the sheet opens.
    EXPECT_TRUE(find(QStringLiteral("contactSupportMessage"))->hasFocus()) << "typing starts in the message";
    const auto focusInside = [sheet] { return sheet->isAncestorOf(QApplication::focusWidget()); };
    for (int press = 0; press < 12; ++press) {
        // Twelve presses, every third a Backtab, walk the focus both ways, and it must never leave
        // the sheet.
        QTest::keyClick(QApplication::focusWidget(), press % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_TRUE(focusInside()) << press;
    }
    // A control that turns off under the focus, as Send does while a message goes out, keeps it in the sheet.
    QWidget* focused = QApplication::focusWidget();
    // Disabling the focused control must not push the focus out of the sheet.
    focused->setEnabled(false);
    EXPECT_TRUE(focusInside());
    focused->setEnabled(true);
    // Nothing behind the sheet takes the keyboard: not a shortcut's focus, and so not the typing after it.
    search->setFocus();
    EXPECT_TRUE(focusInside());
    // The keys go to whatever has the focus, so an empty search field proves none went behind the
    // sheet.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_TRUE(search->text().isEmpty());

    find<QPushButton>(QStringLiteral("contactSupportCancel"))->click();
    // Closing gives the keyboard back to the search field that held it before the sheet opened.
    EXPECT_TRUE(TestSupport::waitUntil([search] { return search->hasFocus(); }));
}

TEST(MainWindowTest, OpensAtTheFirstSizeThatTheScreenHasRoomFor)
{
    // Width is 1180 capped by the available width and at least 960; height is 760 capped by the
    // available height and at least 600. So 1366 × 740 gives 1180 × 740, 1024 × 560 gives 1024 ×
    // 600, and 800 × 560 gives 960 × 600.
    const struct {
        QSize available;
        QSize first;
    } cases[] = {
        {{1920, 1050}, {1180, 760}}, {{1366, 740}, {1180, 740}}, {{1280, 690}, {1180, 690}},
        {{1024, 560}, {1024, 600}},  {{800, 560}, {960, 600}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(MainWindow::firstSize(QRect(QPoint(0, 30), entry.available)), entry.first)
            << entry.available.width() << "x" << entry.available.height();
}

TEST(MainWindowTest, TheWholeWindowWithItsFrameIsFittedOntoTheScreen)
{
    // Frame margins are left 1, top 28, right 1 and bottom 4, as a title bar adds.
    const QMargins titleBar(1, 28, 1, 4);
    // Worked cases. On a 768-high screen the frame needs 28 + 760 + 4 = 792, so the client height
    // drops to 768 − 28 − 4 = 736. Off the right and bottom, x becomes 1920 − 1 − 1180 = 739 and y
    // becomes 1080 − 4 − 760 = 316. A frame above the top moves the client down to y 28. On a
    // screen starting at x 1920 the frame's left edge is kept at 1920, so x is 1921. A screen
    // smaller than the smallest size still gets 960 × 600, with the frame at its top-left.
    const struct {
        const char* name;
        QRect available;
        QMargins frame;
        QRect client;
        QRect fitted;
    } cases[] = {
        {"first size on a 768-pixel screen", {0, 0, 1366, 768}, titleBar, {93, 28, 1180, 760}, {93, 28, 1180, 736}},
        {"placed with its frame above the screen",
         {0, 0, 1366, 768},
         titleBar,
         {93, 0, 1180, 700},
         {93, 28, 1180, 700}},
        {"already on the screen", {0, 30, 1920, 1050}, titleBar, {370, 170, 1180, 760}, {370, 170, 1180, 760}},
        {"off the right and bottom edges", {0, 30, 1920, 1050}, titleBar, {800, 400, 1180, 760}, {739, 316, 1180, 760}},
        {"off the left edge of a second screen",
         {1920, 0, 1366, 768},
         titleBar,
         {1800, 28, 1000, 700},
         {1921, 28, 1000, 700}},
        {"without a frame", {0, 0, 1366, 768}, QMargins(), {93, 0, 1180, 760}, {93, 0, 1180, 760}},
        {"a screen smaller than the smallest size",
         {0, 0, 800, 560},
         titleBar,
         {-50, 100, 1180, 760},
         {1, 28, 960, 600}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(MainWindow::fittedGeometry(entry.client, entry.frame, entry.available), entry.fitted) << entry.name;
}

// The frame is known only once the window is on the screen; a window placed low is then moved up until its frame
// ends on the screen. Offscreen the screen is narrower than the smallest size and there is no frame, so only the
// left edge can be kept; under a window manager on a laptop-sized screen the window gives up the frame's height.
TEST(MainWindowTest, OnceShownTheWindowIsMovedUntilItsFrameIsOnTheScreen)
{
    MainWindow window;
    const QRect available = window.screen()->availableGeometry();
    // The window is placed 40 pixels left of the screen and 200 above its bottom, so both the left
    // and the bottom edge need correcting.
    window.move(available.left() - 40, available.bottom() - 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, TestSupport::hangGuardMilliseconds));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.frameGeometry().bottom() <= available.bottom(); }));
    EXPECT_GE(window.frameGeometry().top(), available.top());
    EXPECT_EQ(window.frameGeometry().left(), available.left());
    // Room is the available area less the frame margins. The expected size is the first size
    // bounded by that room, but never below the smallest size.
    const QSize room = available.size().shrunkBy(window.windowHandle()->frameMargins());
    EXPECT_EQ(window.size(), MainWindow::firstSize(available).boundedTo(room).expandedTo(MainWindow::smallestSize()));
}

TEST(MainWindowTest, ClosingAnnouncesTheEndAndShowsTheLaunchPlaceholderFirst)
{
    MainWindow window;
    // Before any shell exists, the central widget is an unnamed placeholder showing the opening
    // progress card.
    EXPECT_EQ(window.centralWidget()->objectName(), QString());
    EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("progressCardTitle")), nullptr);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("progressCardTitle"))->text(),
              QStringLiteral("Opening Morrowlark…"));
    int closed = 0;
    // Each closed emission is counted, so a second one on close would show.
    QObject::connect(&window, &MainWindow::closed, [&closed] { ++closed; });
    window.show();
    window.close();
    EXPECT_EQ(closed, 1);
}

// A scheduler the test runs by hand, so the delegate's later checks happen when the test says.
class HandScheduler final : public DelayScheduler {
public:
    // Records each delay and callback and returns a 1-based handle taken from the list length.
    // cancel does nothing, so every started callback stays queued.
    Handle start(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        delays.append(delay);
        callbacks.append(std::move(callback));
        return static_cast<Handle>(callbacks.size());
    }
    void cancel(Handle) override {}
    // Runs and removes the oldest callback, so callbacks run in the order they were started.
    void runNext() { callbacks.takeFirst()(); }

    QList<std::chrono::milliseconds> delays;
    QList<std::function<void()>> callbacks;
};

TEST(ApplicationDelegateTest, EachOfTheThreeChecksBringsTheMainWindowBack)
{
    QWidget mainWindow;
    auto scheduler = std::make_shared<HandScheduler>();
    ApplicationDelegate delegate(&mainWindow, scheduler);
    // Finishing the launch shows the main window at once and schedules two later checks, at 250
    // and 750 ms.
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(mainWindow.isVisible());
    ASSERT_EQ(scheduler->delays,
              (QList<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(750)}));

    mainWindow.showMinimized();
    // The first check restores the minimized window.
    scheduler->runNext();
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(mainWindow.isMinimized());

    // Another visible window is brought forward instead; the main window stays as it is.
    mainWindow.hide();
    QWidget settings;
    settings.show();
    // The second check finds another visible window and leaves the hidden main window hidden.
    scheduler->runNext();
    EXPECT_FALSE(mainWindow.isVisible());
}

TEST(ApplicationDelegateTest, AnotherLaunchBringsTheMainWindowBackOrForward)
{
    QWidget mainWindow;
    auto scheduler = std::make_shared<HandScheduler>();
    ApplicationDelegate delegate(&mainWindow, scheduler);
    mainWindow.showMinimized();
    // A reopen with the window minimized restores it and schedules the same two checks.
    delegate.applicationShouldHandleReopen();
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(mainWindow.isMinimized());
    EXPECT_EQ(scheduler->delays.size(), 2);

    // A window on screen is only brought forward; no later checks are needed.
    delegate.applicationShouldHandleReopen();
    EXPECT_EQ(scheduler->delays.size(), 2);
}

// The keyboard is taken elsewhere, as a click on the main window or another application takes it, and then another
// launch hands over; true when the window comes to have the keyboard, on a widget of its own.
bool handOverGivesTheKeyboardTo(ApplicationDelegate& delegate, QWidget& elsewhere, QWidget* window)
{
    // Activates the other window first and returns false if it never becomes active. The handover
    // is then measured from a window that really holds the keyboard.
    elsewhere.activateWindow();
    if (!QTest::qWaitForWindowActive(&elsewhere, TestSupport::hangGuardMilliseconds))
        return false;
    delegate.applicationShouldHandleReopen();
    // Success needs both the expected active window and a focus widget inside it.
    return TestSupport::waitUntil([window] {
        return QApplication::activeWindow() == window && window->isAncestorOf(QApplication::focusWidget());
    });
}

// Whatever window has the keyboard taken, the modal window on top gets it back, with the focus where it was in it:
// the password prompt, an alert over the prompt, and an application-modal alert over both.
TEST(ApplicationDelegateTest, AnotherLaunchGivesTheKeyboardToTheModalWindowOnTop)
{
    MainWindow mainWindow;
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow, TestSupport::hangGuardMilliseconds));
    QWidget otherWindow;
    otherWindow.show();
    ApplicationDelegate delegate(&mainWindow, std::make_shared<HandScheduler>());
    // The password check always fails, so the prompt stays up with its typed text for the whole
    // test.
    LocalDeviceAuthenticator authenticator(
        &mainWindow, {[] { return true; }, [](QByteArray&) { return PamPasswordCheck::Result::failed; }});
    authenticator.authenticate(RootController::showLibraryReason);
    PasswordPromptDialog* prompt = authenticator.prompt();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt, TestSupport::hangGuardMilliseconds));
    ASSERT_TRUE(TestSupport::waitUntil([prompt] { return prompt->passwordField()->hasFocus(); }));
    // Typed text survives the handovers. After two handovers with a w typed each time, the field
    // reads passww.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pass"));
    ASSERT_EQ(prompt->passwordField()->text(), QStringLiteral("pass"));

    for (QWidget* elsewhere : {static_cast<QWidget*>(&mainWindow), &otherWindow}) {
        ASSERT_TRUE(handOverGivesTheKeyboardTo(delegate, *elsewhere, prompt)) << elsewhere->metaObject()->className();
        EXPECT_EQ(QApplication::focusWidget(), prompt->passwordField());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("w"));
    }
    EXPECT_EQ(prompt->passwordField()->text(), QStringLiteral("passww"));

    // open() shows the box window-modal over the prompt, so it becomes the modal window on top.
    auto* overPrompt = new QMessageBox(QMessageBox::Warning, QStringLiteral("Morrowlark"),
                                       QStringLiteral("Over the prompt"), QMessageBox::Ok, prompt);
    overPrompt->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(overPrompt, TestSupport::hangGuardMilliseconds));
    EXPECT_TRUE(handOverGivesTheKeyboardTo(delegate, mainWindow, overPrompt));
    EXPECT_TRUE(handOverGivesTheKeyboardTo(delegate, *prompt, overPrompt));

    // An application-modal alert with no parent goes over both, and must take the keyboard back
    // even from the unrelated window.
    QMessageBox overAll(QMessageBox::Critical, QStringLiteral("Morrowlark"), QStringLiteral("Over everything"),
                        QMessageBox::Ok);
    overAll.setWindowModality(Qt::ApplicationModal);
    overAll.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&overAll, TestSupport::hangGuardMilliseconds));
    EXPECT_TRUE(handOverGivesTheKeyboardTo(delegate, otherWindow, &overAll));
}

TEST(ApplicationDelegateTest, TheCacheFolderIsWipedAtLaunchAndAtQuit)
{
    // The cache folder is made with a subfolder first, so its removal shows the whole folder goes,
    // not just its files.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/thumbnails")));
    QWidget mainWindow;
    ApplicationDelegate delegate(&mainWindow, std::make_shared<HandScheduler>());
    delegate.applicationWillFinishLaunching();
    EXPECT_FALSE(QDir(cache).exists());

    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/thumbnails")));
    // aboutToQuit is emitted directly through the meta-object, without quitting the application.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(QDir(cache).exists());
}

// The question is window-modal on the main window, and the settings window beside it is not blocked; from either,
// the keyboard goes back to the question, whose keys then answer it.
TEST_F(ShellWindowTest, AnotherLaunchGivesTheKeyboardToTheContactsQuestion)
{
    ApplicationDelegate delegate(m_window.get(), std::make_shared<HandScheduler>());
    // Settings opens before the unlock, so a second window that the question does not block stands
    // beside the window-modal question.
    m_shell->openSettings();
    ASSERT_NE(m_shell->settingsWindow(), nullptr);
    m_authenticator.queueAnswer(Result::authenticated());
    find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return visible(QStringLiteral("contactsAccessQuestion")); }));
    auto* question = find<QMessageBox>(QStringLiteral("contactsAccessQuestion"));

    for (QWidget* elsewhere : {static_cast<QWidget*>(m_shell->settingsWindow()), static_cast<QWidget*>(m_window.get())})
        ASSERT_TRUE(handOverGivesTheKeyboardTo(delegate, *elsewhere, question))
            << elsewhere->objectName().toStdString();
    // Escape answers the question as Don't Allow: the library shows and access is denied.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitForPage(QStringLiteral("mainContent")));
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), MessagesContactAccessState::denied);
}

TEST(StartupFailureAlertTest, IsACriticalPlainTextAlertWithTwoChoices)
{
    // No connection is named none, so the alert is built with no bus, and the opener reports
    // success.
    FileRevealer revealer(QDBusConnection(QStringLiteral("none")), [](const QUrl&) { return true; });
    // The markup in the detail must come out verbatim, because the box uses plain text.
    StartupFailureAlert alert(QStringLiteral("Could not create the <b>folder</b>."), QStringLiteral("/srv/library"),
                              revealer);
    EXPECT_EQ(alert.icon(), QMessageBox::Critical);
    EXPECT_EQ(alert.textFormat(), Qt::PlainText);
    EXPECT_EQ(alert.text(), LibraryOpener::failureTitle());
    // The detail begins the informative text, followed by a blank line.
    EXPECT_TRUE(alert.informativeText().startsWith(QStringLiteral("Could not create the <b>folder</b>.\n\n")));
    EXPECT_EQ(alert.informativeText(),
              LibraryOpener::failureInformativeText(QStringLiteral("Could not create the <b>folder</b>.")));
    EXPECT_EQ(alert.buttons().size(), 2);
    EXPECT_EQ(alert.revealButton()->text(), QStringLiteral("Reveal Library Folder"));
    EXPECT_EQ(alert.quitButton()->text(), QStringLiteral("Quit"));
}

TEST(StartupFailureAlertTest, EitherChoiceAsksToExitOnceAndRevealShowsTheFolderFirst)
{
    // Each choice runs on fresh objects. Quit opens nothing, Reveal opens a folder, and both emit
    // exitRequested.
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
        ASSERT_TRUE(TestSupport::waitUntil([&exits] { return exits > 0; }));
        // A short extra wait would catch a second exitRequested.
        QTest::qWait(20);
        EXPECT_EQ(exits, 1);
        // For the folder /srv/library/Morrowlark, Reveal opens its parent /srv/library through the
        // opener passed in.
        EXPECT_EQ(opened, reveal ? QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/library"))} : QList<QUrl>{});
    }
}

} // namespace

namespace {

// The number the stored conversation uses as its title, its sender and a participant.
const QString bobbyNumber = QStringLiteral("+1 (555) 010-0001");
// The name the fixture contacts resolve that number to once access is allowed.
const QString bobbyName = QString::fromUtf8("Bobby \u00B7 Robert Smith \u00B7 ACME");

// Collects what the process writes to standard output while it lives, where the import sheet traces each listing.
class StandardOutputCapture {
public:
    StandardOutputCapture()
    {
        // Opening the temporary file gives a descriptor to redirect into.
        EXPECT_TRUE(m_file.open());
        // Output buffered before the capture is flushed first, so it goes to the real standard
        // output and not into the count.
        std::fflush(stdout);
        // The real descriptor is kept so restore() can put it back. dup2 then points descriptor 1
        // at the file, catching anything any code in the process writes there.
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StandardOutputCapture() { restore(); }

    // The listings started since the capture began ("Automatic load starting from …", "Manual load starting from …").
    int listingsStarted()
    {
        // Restoring first flushes what is buffered into the file and ends the capture, so the
        // count is read once per capture. The marker text is shared by automatic and manual
        // listings.
        restore();
        m_file.seek(0);
        return static_cast<int>(m_file.readAll().count(" load starting from "));
    }

private:
    void restore()
    {
        // A second call returns at once because the saved descriptor is set to -1 after the first.
        // The destructor relies on this.
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// A new user's first session: names on, Contacts undecided, the fixture contacts in the contacts folder, no
// Messages folder at the default place, and a library holding one conversation with Bobby.
class FirstSessionWindowTest : public ShellWindowTest {
protected:
    using State = MessagesContactAccessState;

    void SetUp() override
    {
        // The contacts folder is rebuilt from the fixture before the base SetUp bootstraps the
        // model, so the first session finds those contacts.
        QDir(VCardContactStore::defaultFolder()).removeRecursively();
        TestSupport::copyFixtureContacts(VCardContactStore::defaultFolder());
        ShellWindowTest::SetUp();
        // m_receiver is the connection's context, so the lambda is disconnected when the fixture
        // is destroyed.
        QObject::connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, &m_receiver,
                         [this](State state) { m_announced.append(state); });
        // One conversation between the fixture number and the user. Sender and title are the bare
        // number, so a resolved name can only come from the contacts.
        ImportedConversationArchive archive;
        archive.id = QStringLiteral("bobby");
        archive.title = bobbyNumber;
        archive.participants = {{bobbyNumber, bobbyNumber}, {QStringLiteral("you"), QStringLiteral("You")}};
        ImportedMessage message;
        message.id = QStringLiteral("m1");
        message.senderID = bobbyNumber;
        message.senderDisplayName = bobbyNumber;
        message.bodyText = QStringLiteral("See you at eight");
        message.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
        archive.messages = {message};
        // The conversation is imported as a JSON archive snapshot, and the wait ends when the
        // store's future finishes.
        QFuture<QString> stored =
            m_model->store()->importArchive(ParsedArchivePayload::snapshot(archive, ImportSourceKind::jsonArchive));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return stored.isFinished(); }));
    }

    void TearDown() override
    {
        // The base TearDown runs first, so nothing still reads the folders removed after it: the
        // Messages folder under the home folder, the contacts folder and the settings.
        ShellWindowTest::TearDown();
        QDir(QDir::home().filePath(QStringLiteral("Library"))).removeRecursively();
        QDir(VCardContactStore::defaultFolder()).removeRecursively();
        QSettings().clear();
    }

    // Like find(), but also returns nullptr when the widget exists and is hidden.
    template <typename T = QWidget> T* shown(const QString& name) const
    {
        T* found = find<T>(name);
        return found && found->isVisible() ? found : nullptr;
    }
    QMessageBox* question() const { return shown<QMessageBox>(QStringLiteral("contactsAccessQuestion")); }
    bool waitForQuestion() const
    {
        return TestSupport::waitUntil([this] { return question() != nullptr; });
    }
    void clickUnlock()
    {
        m_authenticator.queueAnswer(Result::authenticated());
        find<QPushButton>(QStringLiteral("continueWithoutImportingButton"))->click();
    }
    LibrarySidebarView* sidebar() const { return shown<LibrarySidebarView>(QStringLiteral("librarySidebar")); }
    // Returns the import sheet's model, or nullptr while the sheet is absent or hidden.
    ImportSheetModel* importSheet() const
    {
        auto* sheet = shown<ImportArchiveSheet>(QStringLiteral("importArchiveSheet"));
        return sheet ? sheet->sheetModel() : nullptr;
    }
    // A Messages folder with one conversation, made from the minimal fixture script.
    static void makeMessagesFolder(const QString& folder)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        // chat.db is created by running the fixture SQL script.
        SQLiteDatabase(QDir(folder).filePath(QStringLiteral("chat.db")), SQLiteDatabase::libraryFlags)
            .execute(QString::fromUtf8(TestSupport::readFixture(QStringLiteral("messages/minimal.sql"))));
    }

    // Every contacts-access state announced through AppNotifications since SetUp, in order.
    QList<State> m_announced;
    QObject m_receiver;
};

} // namespace

TEST_F(FirstSessionWindowTest, TheQuestionComesAfterTheUnlockOnceAndAllowShowsNames)
{
    // Behind the lock nothing asks, not even the welcome card's names switch.
    auto* welcomeSwitch = shown<QCheckBox>(QStringLiteral("welcomeContactsSwitch"));
    ASSERT_NE(welcomeSwitch, nullptr);
    // Turning the switch off and on again while locked puts no question, and leaves names on.
    welcomeSwitch->click();
    welcomeSwitch->click();
    QTest::qWait(200);
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(m_model->settings().useContactsNames());

    clickUnlock();
    ASSERT_TRUE(waitForQuestion());
    QMessageBox* asked = question();
    // The question belongs to the main window and is window-modal there. Its text is plain and
    // names both the usage description and the contacts folder.
    EXPECT_EQ(asked->parentWidget(), m_window.get());
    EXPECT_EQ(asked->windowModality(), Qt::WindowModal);
    EXPECT_EQ(asked->textFormat(), Qt::PlainText);
    EXPECT_EQ(asked->text(), ContactsAccessQuestion::title);
    EXPECT_TRUE(asked->informativeText().contains(ContactsAuthorization::usageDescription().value()));
    EXPECT_TRUE(asked->informativeText().contains(VCardContactStore::defaultFolder()));
    auto* allow = asked->findChild<QPushButton*>(QStringLiteral("allowContactsAccessButton"));
    auto* deny = asked->findChild<QPushButton*>(QStringLiteral("denyContactsAccessButton"));
    ASSERT_TRUE(allow && deny);
    EXPECT_EQ(allow->text(), QStringLiteral("Allow"));
    EXPECT_EQ(deny->text(), QStringLiteral("Don’t Allow"));

    // The library waits for the answer, asked once however many parts want names.
    QTest::qWait(300);
    // After the wait only one question box exists, and no state has been announced before an
    // answer.
    EXPECT_EQ(m_window->findChildren<QMessageBox*>(QStringLiteral("contactsAccessQuestion")).size(), 1);
    EXPECT_TRUE(m_announced.isEmpty());

    // A lock withdraws the question unanswered; the next unlock asks again.
    m_shell->controller().lockMorrowlarkSession();
    // Locking removes the question, the state stays undecided, and still nothing is announced.
    ASSERT_TRUE(TestSupport::waitUntil([this] { return question() == nullptr; }));
    QTest::qWait(100);
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::notDetermined);
    EXPECT_TRUE(m_announced.isEmpty());
    clickUnlock();
    ASSERT_TRUE(waitForQuestion());
    question()->findChild<QPushButton*>(QStringLiteral("allowContactsAccessButton"))->click();

    ASSERT_TRUE(waitForPage(QStringLiteral("mainContent")));
    // Allowing stores the consent key as true.
    EXPECT_EQ(QSettings().value(ContactsAuthorization::consentSettingsKey()).toBool(), true);
    ASSERT_TRUE(TestSupport::waitUntil([this] { return sidebar() && sidebar()->contactsResolver().isReady(); }));
    // Both the sidebar's resolver and the model's library resolver give the contact's name for the
    // number.
    EXPECT_EQ(sidebar()->contactsResolver().resolvedName(bobbyNumber), bobbyName);
    EXPECT_EQ(m_model->libraryContactsResolver().resolvedName(bobbyNumber), bobbyName);
    ASSERT_TRUE(TestSupport::waitUntil([this] { return !m_announced.isEmpty(); }));
    // The further wait shows the single authorized announcement is not followed by another, and no
    // question returns.
    QTest::qWait(300);
    EXPECT_EQ(m_announced, QList<State>{State::authorized});
    EXPECT_EQ(question(), nullptr);
}

TEST_F(FirstSessionWindowTest, DontAllowIsKeptUntilTheNamesSwitchAsksAgain)
{
    clickUnlock();
    ASSERT_TRUE(waitForQuestion());
    // Escape answers Don't Allow, so access is denied and the sidebar shows the bare number.
    QTest::keyClick(question(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPage(QStringLiteral("mainContent")));
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::denied);
    ASSERT_TRUE(TestSupport::waitUntil([this] { return sidebar() && sidebar()->contactsResolver().isReady(); }));
    EXPECT_EQ(sidebar()->contactsResolver().resolvedName(bobbyNumber), bobbyNumber);
    QTest::qWait(200);
    EXPECT_EQ(question(), nullptr) << "a refusal is not asked again on its own";

    m_shell->openSettings();
    auto* settingsSwitch = m_shell->settingsWindow()->findChild<QCheckBox*>(QStringLiteral("settingsContactsSwitch"));
    ASSERT_NE(settingsSwitch, nullptr);
    // Turning the names switch off asks nothing. Turning it back on asks again, and Return answers
    // with Allow.
    settingsSwitch->click();
    EXPECT_EQ(question(), nullptr) << "turning names off asks nothing";
    settingsSwitch->click();
    ASSERT_TRUE(waitForQuestion());
    QTest::keyClick(question(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([this] { return question() == nullptr; }));
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::authorized);
    ASSERT_TRUE(TestSupport::waitUntil(
        [this] { return sidebar() && sidebar()->contactsResolver().resolvedName(bobbyNumber) == bobbyName; }));
    ASSERT_TRUE(TestSupport::waitUntil([this] { return m_announced.size() >= 2; }));
    QTest::qWait(200);
    // The two answers are announced in order, denied then authorized.
    EXPECT_EQ(m_announced, (QList<State>{State::denied, State::authorized}));
}

TEST_F(FirstSessionWindowTest, IdleMeansIdleWithTheSidebarTheConversationAndTheImportSheetOpen)
{
    // A question that cannot be put leaves Contacts undecided with everything on screen.
    int asked = 0;
    // The prompt is replaced with one that answers with no decision and counts how often it is
    // asked.
    ContactsAuthorization::setAccessPrompt([&asked](const QString&, ContactsAuthorization::Answer answer) {
        ++asked;
        answer(std::nullopt);
    });
    clickUnlock();
    ASSERT_TRUE(waitForPage(QStringLiteral("mainContent")));
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_model->setSelectedThreadID(QStringLiteral("bobby"));
    ASSERT_TRUE(TestSupport::waitUntil([this] { return shown(QStringLiteral("threadDetailView")) != nullptr; }));
    find<QAction>(QStringLiteral("importMessagesAction"))->trigger();
    // The sheet must have started its automatic lookup before the idle window is measured.
    ASSERT_TRUE(TestSupport::waitUntil([this] { return importSheet() && importSheet()->hasStartedAutomaticLookup(); }));
    ASSERT_NE(sidebar(), nullptr);
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::notDetermined);

    // After 300 ms of settling, a 2-second window under capture must see at most one announcement,
    // no new prompt and no listing of the Messages folder.
    QTest::qWait(300);
    const int askedBefore = asked;
    const qsizetype announcedBefore = m_announced.size();
    StandardOutputCapture output;
    QTest::qWait(2000);
    EXPECT_LE(m_announced.size() - announcedBefore, 1);
    EXPECT_EQ(asked, askedBefore);
    EXPECT_EQ(output.listingsStarted(), 0);

    // No Messages folder at the default place: the sheet says so and the folder can be chosen by hand.
    auto* notReady = shown<QLabel>(QStringLiteral("fetchValidationLabel"));
    ASSERT_NE(notReady, nullptr);
    EXPECT_EQ(notReady->text(), QStringLiteral("Messages doesn’t look ready on this Mac yet. Open Messages once and "
                                               "let it load, then try again. If needed, you can choose the Messages "
                                               "folder manually."));
    auto* chooseFolder = shown<QPushButton>(QStringLiteral("fetchFolderButton"));
    ASSERT_NE(chooseFolder, nullptr);
    EXPECT_TRUE(chooseFolder->isEnabled());
    // A Messages folder is made outside the default place, for the folder dialog to choose.
    const QString messages = m_folder.filePath(QStringLiteral("elsewhere/Messages"));
    makeMessagesFolder(messages);
    bool chosen = false;
    // The click runs the dialog's modal loop, so this zero-delay timer, set up before the click,
    // fires inside that loop, sets the folder and accepts.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<MessagesFolderDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(messages);
        dialog->accept();
        chosen = true;
    });
    chooseFolder->click();
    EXPECT_TRUE(chosen);
    // The chosen folder's one conversation must be listed.
    ASSERT_TRUE(TestSupport::waitUntil([this] { return importSheet() && importSheet()->messagesChats().size() == 1; }));
    EXPECT_TRUE(shown(QStringLiteral("conversationList")) != nullptr);
}

TEST_F(FirstSessionWindowTest, AllowContactsAccessInTheImportSheetAsksAndItListsItsFolderOnce)
{
    makeMessagesFolder(QDir::home().filePath(QStringLiteral("Library/Messages")));
    // Names off on the welcome card, so the unlock asks nothing.
    shown<QCheckBox>(QStringLiteral("welcomeContactsSwitch"))->click();
    // The import action asks for the unlock. With names off, no question comes, and the default
    // Messages folder lists its one conversation.
    m_authenticator.queueAnswer(Result::authenticated());
    find<QAction>(QStringLiteral("importMessagesAction"))->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return importSheet() && importSheet()->messagesChats().size() == 1; }));
    EXPECT_EQ(question(), nullptr);

    // Turning names on in the sheet makes its contacts button an enabled Allow Contacts Access.
    shown<QCheckBox>(QStringLiteral("useContactsNamesSwitch"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([this] {
        auto* button = shown<QPushButton>(QStringLiteral("contactsStatusButton"));
        return button && button->text() == u"Allow Contacts Access" && button->isEnabled();
    }));
    // Capture starts just before the click, so only listings caused by the answer are counted.
    StandardOutputCapture output;
    find<QPushButton>(QStringLiteral("contactsStatusButton"))->click();
    ASSERT_TRUE(waitForQuestion());
    question()->findChild<QPushButton*>(QStringLiteral("allowContactsAccessButton"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return importSheet()->contactsAccessState() == State::authorized; }));
    // A second listing would start right after the first; a loaded machine may take long over either.
    QTest::qWait(500);
    // After a pause that leaves room for a second listing, the wait for loading to end allows for
    // a slow machine. Exactly one listing and one authorized announcement must follow, and the
    // button must be gone.
    EXPECT_TRUE(TestSupport::waitUntil([this] { return !importSheet()->isLoadingMessagesChats(); }));
    EXPECT_EQ(m_announced, QList<State>{State::authorized});
    EXPECT_EQ(output.listingsStarted(), 1);
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("contactsStatusButton")), nullptr);
}
