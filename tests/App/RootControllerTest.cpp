/*
 * Tests RootController across several areas. These are the screen-choice rule, the launch task's
 * relock passes driven by the fixture's fake clock, and the outcome of each authenticator answer.
 * Further tests cover how import, send-to-phone, Home and support requests act when locked and
 * when unlocked. Most tests use the fixture's controller, which is already launched and locked on
 * the welcome screen. Tests about launch build a fresh controller over the same model,
 * authenticator and clock. Answers go either to a prompt already open, through answer, or are
 * queued before the request, through queueAnswer.
 */
#include "RootControllerFixture.h"
#include "TestMessages.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using Result = LocalDeviceAuthenticationResult;

// The rows fix the rule order: without the initial flow applied the screen is launch; with the
// welcome flag or a locked session it is onboarding; otherwise the cover gives privacyTransition
// and the rest gives main.
TEST(RootScreenChoice, FirstMatchWinsAndALockedSessionShowsTheWelcomeScreen)
{
    using S = RootScreen;
    struct Row {
        bool applied, welcome, cover, unlocked;
        RootScreen expected;
    };
    const Row rows[] = {
        {false, true, true, true, S::launch},
        {false, false, false, false, S::launch},
        {true, true, true, true, S::onboarding},
        {true, true, false, false, S::onboarding},
        {true, false, true, true, S::privacyTransition},
        {true, false, false, true, S::main},
        // Locked: never the cover or the library, whatever else is set.
        {true, false, true, false, S::onboarding},
        {true, false, false, false, S::onboarding},
    };
    for (const Row& row : rows) {
        // The Row fields are passed positionally, so their order must match the struct
        // chooseScreen takes.
        const RootScreen chosen = RootController::chooseScreen({row.applied, row.welcome, row.cover, row.unlocked});
        // The four flags are streamed so a failure names the row that produced it.
        EXPECT_EQ(chosen, row.expected) << row.applied << row.welcome << row.cover << row.unlocked;
    }
}

class RootControllerTest : public RootControllerFixture {};

TEST_F(RootControllerTest, LaunchShowsThePlaceholderThenTheLockedWelcomeScreen)
{
    // Before its launch task runs, a new controller shows the launch placeholder.
    RootController fresh(*m_model, m_authenticator, *m_clock);
    EXPECT_EQ(fresh.screen(), RootScreen::launch);
    QSignalSpy screens(&fresh, &RootController::screenChanged);
    fresh.runLaunchTask();
    EXPECT_EQ(fresh.screen(), RootScreen::onboarding);
    // Exactly one change means the screen goes from launch straight to onboarding with nothing in
    // between.
    EXPECT_EQ(screens.count(), 1);
    EXPECT_FALSE(fresh.isSessionUnlocked());
    EXPECT_FALSE(m_model->isSessionUnlocked());
}

// One pass lands within the first 100 ms and closes the import panel; the task ends at 1000 ms.
// Read with the tenth-pass comment below, this means a pass every 100 ms.
TEST_F(RootControllerTest, RelockPassesTakeDownEarlyScreensForOneSecondUntilUnlocked)
{
    RootController fresh(*m_model, m_authenticator, *m_clock);
    QFuture<void> launch = fresh.runLaunchTask();
    fresh.openImportFlow(MessagesImportMode::single, false);
    EXPECT_TRUE(fresh.isImportPanelVisible());
    m_clock->advance(100ms);
    EXPECT_FALSE(fresh.isImportPanelVisible());
    EXPECT_FALSE(m_model->isShowingImportSheet());
    EXPECT_TRUE(fresh.isShowingWelcomeScreen());

    m_clock->advance(900ms);
    AppTestSupport::settle();
    EXPECT_TRUE(launch.isFinished());
    // No relock pass is left scheduled on the fake clock once the task has ended.
    EXPECT_EQ(m_clock->pendingCount(), 0);
    // After the tenth pass nothing is asserted any more.
    fresh.openImportFlow(MessagesImportMode::all, false);
    m_clock->advance(1s);
    // With the passes over, the panel survives a whole second.
    EXPECT_TRUE(fresh.isImportPanelVisible());
}

TEST_F(RootControllerTest, RelockPassesStopOnceUnlocked)
{
    RootController fresh(*m_model, m_authenticator, *m_clock);
    QFuture<void> launch = fresh.runLaunchTask();
    // Queued before the request, so the prompt is answered as soon as it opens.
    m_authenticator.queueAnswer(Result::authenticated());
    QFuture<bool> shown = fresh.continueWithoutImporting();
    ASSERT_TRUE(AppTestSupport::waitFor(shown));
    ASSERT_TRUE(shown.result());
    // A single 100 ms step ends the launch task once unlocked, long before the full second.
    m_clock->advance(100ms);
    AppTestSupport::settle();
    EXPECT_TRUE(launch.isFinished());
    EXPECT_EQ(fresh.screen(), RootScreen::main);
}

TEST_F(RootControllerTest, InitialFlowIsAppliedOnceBeforeTheLaunchTask)
{
    RootController fresh(*m_model, m_authenticator, *m_clock);
    // Bootstrapping the model applies the initial flow to the new controller without its launch
    // task having run.
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->bootstrap()));
    EXPECT_TRUE(fresh.hasAppliedInitialAppFlow());
    EXPECT_EQ(fresh.screen(), RootScreen::onboarding);
    // The launch controller of the fixture had run its launch task already: the flow changed nothing there.
    EXPECT_TRUE(m_controller->isShowingWelcomeScreen());
    EXPECT_TRUE(m_model->hasStoredConversations());
    EXPECT_TRUE(fresh.offersSendToIPhone());
}

TEST_F(RootControllerTest, UnlockOutcomes)
{
    struct Row {
        const char* name;
        Result answer;
        bool unlocked;
        std::optional<QString> alertMessage;
    };
    const Row rows[] = {
        {"authenticated", Result::authenticated(), true, std::nullopt},
        {"cancelled", Result::cancelled(), false, std::nullopt},
        {"unavailable", Result::unavailable(), false, Result::unavailableMessage()},
        {"failed", Result::failed(), false, Result::failedMessage()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts locked again, because the authenticated row before it leaves the session
        // unlocked.
        m_controller->returnToWelcomeScreen();
        QFuture<bool> unlocking = m_controller->unlockMorrowlarkSession(RootController::showLibraryReason);
        EXPECT_TRUE(m_controller->isAuthenticatingLibraryAccess());
        // answer returns false when no prompt is open, so this also proves the unlock opened one.
        ASSERT_TRUE(m_authenticator.answer(row.answer));
        ASSERT_TRUE(AppTestSupport::waitFor(unlocking));
        EXPECT_EQ(unlocking.result(), row.unlocked);
        EXPECT_EQ(m_controller->isSessionUnlocked(), row.unlocked);
        EXPECT_EQ(m_model->isSessionUnlocked(), row.unlocked);
        EXPECT_FALSE(m_controller->isAuthenticatingLibraryAccess());
        // The library's threads are loaded only by a successful unlock.
        EXPECT_EQ(m_model->threads().isEmpty(), !row.unlocked);
        // After an unlock the list shows with nothing selected.
        EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
        // Unavailable and failed answers raise an alert with a fixed title and the result's own
        // message; a cancel stays silent.
        if (row.alertMessage) {
            ASSERT_TRUE(m_model->alertInfo());
            EXPECT_EQ(m_model->alertInfo()->title, QStringLiteral("Morrowlark Is Locked"));
            EXPECT_EQ(m_model->alertInfo()->message, *row.alertMessage);
        } else {
            EXPECT_EQ(m_model->alertInfo(), std::nullopt);
        }
        // The welcome screen stays until the caller's own follow-up.
        EXPECT_EQ(m_controller->screen(), RootScreen::onboarding);
    }
    // Four prompts, one per row, all asking with the library reason.
    EXPECT_EQ(m_authenticator.reasons(), QStringList(4, RootController::showLibraryReason));
}

TEST_F(RootControllerTest, SecondRequestDuringAPromptIsRefusedAndAFailureCanBeRetried)
{
    QFuture<bool> first = m_controller->continueWithoutImporting();
    // Asked while the first prompt is still open, this is refused at once without a second prompt.
    QFuture<bool> second = m_controller->sendToIPhone();
    ASSERT_TRUE(AppTestSupport::waitFor(second));
    EXPECT_FALSE(second.result());
    EXPECT_EQ(m_authenticator.reasons().size(), 1);

    ASSERT_TRUE(m_authenticator.answer(Result::failed()));
    ASSERT_TRUE(AppTestSupport::waitFor(first));
    EXPECT_FALSE(first.result());
    EXPECT_EQ(m_controller->screen(), RootScreen::onboarding);

    // The failure's alert is dismissed first; the retry then succeeds and leaves no alert behind.
    m_controller->dismissAlert();
    m_authenticator.queueAnswer(Result::authenticated());
    QFuture<bool> retry = m_controller->continueWithoutImporting();
    ASSERT_TRUE(AppTestSupport::waitFor(retry));
    EXPECT_TRUE(retry.result());
    EXPECT_EQ(m_controller->screen(), RootScreen::main);
    EXPECT_EQ(m_model->alertInfo(), std::nullopt);
}

TEST_F(RootControllerTest, UnlockWhileUnlockedRefreshesWithoutAPromptAndKeepsTheSelection)
{
    unlockToLibrary();
    selectExplicitly(QStringLiteral("solo"));
    // Stored straight into the model after the unlock, so only a refresh can bring it into the
    // list.
    store(AppTestSupport::conversation(
        QStringLiteral("late"), QStringLiteral("Late"), {QStringLiteral("late@example.org")},
        {TestMessages::Message("l1").body("hello").at("2024-06-01T10:00:00Z").from("late@example.org")}));
    QFuture<bool> again = m_controller->authorizeImport();
    ASSERT_TRUE(AppTestSupport::waitFor(again));
    EXPECT_TRUE(again.result());
    // The single reason is the one from unlockToLibrary: the refresh asked for no new prompt.
    EXPECT_EQ(m_authenticator.reasons().size(), 1);
    EXPECT_TRUE(rowIDs().contains(QStringLiteral("late")));
    EXPECT_EQ(m_model->selectedThreadID(), QStringLiteral("solo"));
}

TEST_F(RootControllerTest, SendToIPhoneAsksForTheSendAfterTheUnlockOnly)
{
    QSignalSpy sends(m_controller.get(), &RootController::wifiSyncOfEntireLibraryRequested);
    m_authenticator.queueAnswer(Result::cancelled());
    QFuture<bool> refused = m_controller->sendToIPhone();
    ASSERT_TRUE(AppTestSupport::waitFor(refused));
    // Refused unlocks never signal the send; only an authenticated one does, once.
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(sends.count(), 0);

    m_authenticator.queueAnswer(Result::authenticated());
    QFuture<bool> sent = m_controller->sendToIPhone();
    ASSERT_TRUE(AppTestSupport::waitFor(sent));
    EXPECT_TRUE(sent.result());
    EXPECT_EQ(sends.count(), 1);
    EXPECT_EQ(m_controller->screen(), RootScreen::main);
    EXPECT_EQ(m_authenticator.reasons().last(), RootController::sendToIPhoneReason);

    // The menu's request goes through while unlocked.
    AppNotifications::instance()->requestWiFiSync();
    // The menu's request signals a second send without any new prompt.
    EXPECT_EQ(sends.count(), 2);
}

TEST_F(RootControllerTest, HomeLocksRestoresAllColumnsAndShowsTheWelcomeScreen)
{
    unlockToLibrary();
    selectExplicitly(QStringLiteral("solo"));
    // Detail-only columns and an open delete confirmation are set so the lock can be seen to reset
    // both.
    m_controller->setColumnVisibility(RootColumnVisibility::detailOnly);
    m_controller->setConfirmingThreadDeletion(true);
    QSignalSpy locks(m_controller.get(), &RootController::sessionLocked);
    m_controller->returnToWelcomeScreen();
    expectLocked();
    // The lock is announced once through sessionLocked.
    EXPECT_EQ(locks.count(), 1);
    EXPECT_EQ(m_controller->screen(), RootScreen::onboarding);
    EXPECT_EQ(m_controller->columnVisibility(), RootColumnVisibility::all);
    EXPECT_FALSE(m_controller->isConfirmingThreadDeletion());
}

TEST_F(RootControllerTest, ImportOpenedFromTheWelcomeScreenUnlocksFirstAndReturnsThereOnCancel)
{
    m_authenticator.queueAnswer(Result::cancelled());
    // beginImport unlocks first; a cancelled prompt leaves the panel closed.
    QFuture<bool> refused = m_controller->beginImport();
    ASSERT_TRUE(AppTestSupport::waitFor(refused));
    EXPECT_FALSE(refused.result());
    EXPECT_FALSE(m_controller->isImportPanelVisible());

    m_authenticator.queueAnswer(Result::authenticated());
    AppNotifications::instance()->requestImport();
    // The panel opens only after the queued answer is handed over, so the test waits for it
    // instead of checking at once.
    ASSERT_TRUE(waitUntil([this] { return m_controller->isImportPanelVisible(); }));
    EXPECT_EQ(m_authenticator.reasons().last(), RootController::importReason);
    // The menu's request opens the panel in the all-conversations mode.
    EXPECT_EQ(m_controller->importSheetMode(), MessagesImportMode::all);
    EXPECT_EQ(m_controller->screen(), RootScreen::onboarding);
    // Opened from the welcome screen, the panel is marked to return there when dismissed.
    EXPECT_TRUE(m_controller->shouldReturnToWelcomeOnImportDismiss());

    m_controller->closeImportFlow();
    EXPECT_FALSE(m_controller->isImportPanelVisible());
    EXPECT_EQ(m_controller->screen(), RootScreen::onboarding);
    // The unlock stands: the card's next action shows the library without a prompt.
    EXPECT_TRUE(m_controller->isSessionUnlocked());
}

TEST_F(RootControllerTest, ImportOpenedOverTheLibraryClosesBackToIt)
{
    unlockToLibrary();
    m_controller->setColumnVisibility(RootColumnVisibility::detailOnly);
    // Opening the import panel over the library also resets the columns to all.
    m_controller->beginEmptyLibraryImport();
    EXPECT_TRUE(m_controller->isImportPanelVisible());
    EXPECT_EQ(m_controller->columnVisibility(), RootColumnVisibility::all);
    EXPECT_EQ(m_controller->screen(), RootScreen::main);
    m_controller->closeImportFlow();
    EXPECT_EQ(m_controller->screen(), RootScreen::main);

    // The menu's request while unlocked opens the panel at once, over the library.
    AppNotifications::instance()->requestImport();
    EXPECT_TRUE(m_controller->isImportPanelVisible());
    EXPECT_FALSE(m_controller->shouldReturnToWelcomeOnImportDismiss());
    // The only prompt so far is the one from unlockToLibrary; the unlocked menu request asked for
    // none.
    EXPECT_EQ(m_authenticator.reasons().size(), 1);
}

TEST_F(RootControllerTest, CompletedImportFocusesAndCoversByScopeAndCount)
{
    struct Row {
        MessagesImportMode mode;
        QList<QString> ids;
        bool focused;
        RootColumnVisibility columns;
        bool cover;
    };
    const QList<QString> one = {QStringLiteral("solo")};
    const QList<QString> two = {QStringLiteral("solo"), QStringLiteral("group")};
    // The cover and detail-only columns follow a count of one; focus follows a single-scope import
    // or a count of one. Only an all-scope import of two conversations stays unfocused.
    const Row rows[] = {
        {MessagesImportMode::all, two, false, RootColumnVisibility::all, false},
        {MessagesImportMode::all, one, true, RootColumnVisibility::detailOnly, true},
        {MessagesImportMode::single, one, true, RootColumnVisibility::detailOnly, true},
        {MessagesImportMode::single, two, true, RootColumnVisibility::all, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << rawValue(row.mode).toStdString() << row.ids.size());
        // Each row starts from a fresh lock and unlock, so no state from the previous row carries
        // over.
        m_controller->returnToWelcomeScreen();
        unlockToLibrary();
        m_controller->openImportFlow(row.mode, true);
        // The store is held while the cover is looked at: an answer ready before the calls below wait for it is
        // handed over inside them, and would end the cover there.
        holdStore();
        m_controller->handleCompletedImport(row.mode, row.ids);
        EXPECT_FALSE(m_controller->shouldReturnToWelcomeOnImportDismiss());
        EXPECT_EQ(m_controller->columnVisibility(), row.columns);
        EXPECT_EQ(m_controller->isShowingPrivacyTransition(), row.cover);
        EXPECT_EQ(m_model->focusedThreadIDs().has_value(), row.focused);
        m_controller->closeImportFlow();
        EXPECT_EQ(m_controller->screen(), row.cover ? RootScreen::privacyTransition : RootScreen::main);
        // The cover ends once the imported conversation is loaded.
        releaseStore();
        // A focused list shows only the imported ids; an unfocused one shows the library's three
        // rows.
        const qsizetype listed = row.focused ? row.ids.size() : 3;
        // Waits until the first imported conversation is both selected and loaded, and the list
        // has the expected length.
        ASSERT_TRUE(waitUntil([this, &row, listed] {
            return m_model->selectedThread() && m_model->selectedThread()->id == row.ids.first() &&
                   rowIDs().size() == listed;
        }));
        EXPECT_EQ(m_controller->screen(), RootScreen::main);
    }
}

TEST_F(RootControllerTest, CoverOfAConversationThatNeverLoadsEndsAfterTheLastPoll)
{
    unlockToLibrary();
    m_controller->openImportFlow(MessagesImportMode::single, false);
    // The id belongs to no stored conversation, so the cover can only end on its time limit.
    m_controller->handleCompletedImport(MessagesImportMode::single, {QStringLiteral("missing")});
    m_controller->closeImportFlow();
    AppTestSupport::settle();
    ASSERT_EQ(m_controller->screen(), RootScreen::privacyTransition);
    // At 975 ms the cover still shows; the further 25 ms reaches 1000 ms, where it ends and the
    // pending id is cleared.
    m_clock->advance(975ms);
    EXPECT_EQ(m_controller->screen(), RootScreen::privacyTransition);
    m_clock->advance(25ms);
    EXPECT_EQ(m_controller->screen(), RootScreen::main);
    EXPECT_EQ(m_controller->pendingSingleConversationThreadID(), std::nullopt);
}

TEST_F(RootControllerTest, ContactSupportRequestShowsTheSheetWhateverTheLock)
{
    // The fixture's controller is locked, yet the contact support sheet still shows.
    AppNotifications::instance()->requestContactSupport();
    EXPECT_TRUE(m_controller->isShowingContactSupport());
    m_controller->setShowingContactSupport(false);
    EXPECT_FALSE(m_controller->isShowingContactSupport());
}
