/*
 * Runs one parameterized test over eleven scenarios. Each scenario brings the root controller to a
 * locked state, either while some operation is under way or when a request arrives while already
 * locked. The shared test body then checks that the window shows nothing of the library and sits
 * on the onboarding screen. Scenarios are plain function pointers in LockScenario; they are static
 * members of LockRegressionTest so they can reach the fixture's protected state. lockDuring fixes
 * the order of steps: hold the store queue, start the operation, lock through Home, release the
 * queue, then wait for the future, so the operation's completion always lands after the lock.
 */
#include "RootControllerFixture.h"
#include "TestMessages.h"

#include <QSignalSpy>

using Result = LocalDeviceAuthenticationResult;

// Declared ahead because LockScenario's function pointer takes this class by reference, while the
// class itself takes LockScenario as its parameter type.
class LockRegressionTest;

// One way for a lock to meet work under way. Each scenario ends locked; the test then checks what shows.
struct LockScenario {
    const char* name;
    // Receives the running test so it can drive the fixture's controller, model, authenticator and
    // store latch.
    void (*run)(LockRegressionTest& test);
};

// Googletest prints a parameter through this overload, so failure messages show the scenario's
// name rather than its raw bytes.
void PrintTo(const LockScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class LockRegressionTest : public RootControllerFixture, public ::testing::WithParamInterface<LockScenario> {
public:
    // Runs the operation while the store's queue is held, locks through Home, then lets the store go on.
    template <typename Start> auto lockDuring(Start start)
    {
        holdStore();
        // The operation starts while the latch blocks the store, so every store job it queues
        // waits behind the latch and the lock below is taken first.
        auto future = start();
        m_controller->returnToWelcomeScreen();
        releaseStore();
        // Only after the release can the queued work finish; the future is expected to complete
        // rather than hang once the store runs again.
        EXPECT_TRUE(AppTestSupport::waitFor(future));
        return future;
    }

    static void midUnlockRefresh(LockRegressionTest& test)
    {
        // Opens the prompt now; the answer is given inside lockDuring, so the unlock itself
        // succeeds but the refresh it starts is queued behind the latch.
        QFuture<bool> unlocking = test.m_controller->continueWithoutImporting();
        QFuture<bool> result = test.lockDuring([&] {
            test.m_authenticator.answer(Result::authenticated());
            AppTestSupport::settle();
            // The session is already unlocked at this point, so the pending refresh is the only
            // work the lock can cut short.
            EXPECT_TRUE(test.m_controller->isSessionUnlocked());
            return unlocking;
        });
        // The unlock reports false because the lock came before its refresh finished.
        EXPECT_FALSE(result.result());
    }

    static void midRefresh(LockRegressionTest& test)
    {
        test.unlockToLibrary();
        // Already unlocked, authorizeImport only refreshes, with no prompt; the lock lands while
        // that refresh is held, so it reports false.
        QFuture<bool> again = test.lockDuring([&] { return test.m_controller->authorizeImport(); });
        EXPECT_FALSE(again.result());
    }

    static void midLibrarySearch(LockRegressionTest& test)
    {
        test.unlockToLibrary();
        test.m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
        // The search's own result is not checked; only what the locked window shows matters here.
        test.lockDuring([&] { return test.m_model->refreshLibrarySearch(); });
    }

    static void midConversationSearch(LockRegressionTest& test)
    {
        test.unlockToLibrary();
        test.selectExplicitly(QStringLiteral("solo"));
        test.m_model->setThreadSearchQuery(QStringLiteral("pizza"));
        test.lockDuring([&] { return test.m_model->refreshThreadSearch(); });
    }

    static void midDetailLoad(LockRegressionTest& test)
    {
        test.unlockToLibrary();
        test.lockDuring([&] {
            // The explicit-selection requirement is cleared inside the held window, so selecting
            // and loading the conversation both queue behind the latch.
            test.m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
            test.m_model->setSelectedThreadID(QStringLiteral("solo"));
            return test.m_model->loadSelectedThread();
        });
    }

    static void midImport(LockRegressionTest& test)
    {
        test.unlockToLibrary();
        const ParsedArchivePayload payload = AppTestSupport::conversation(
            QStringLiteral("fresh"), QStringLiteral("Fresh"), {QStringLiteral("fresh@example.org")},
            {TestMessages::Message("f1").body("hi").at("2024-06-01T10:00:00Z").from("fresh@example.org")});
        QFuture<std::optional<QString>> stored =
            test.lockDuring([&] { return test.m_model->importParsedArchive(payload); });
        // The lock does not cancel the write: the imported conversation is still stored under its
        // id.
        EXPECT_EQ(stored.result(), QStringLiteral("fresh"));
        // The panel reports the import after the lock: nothing opens, no cover, no focus.
        test.m_controller->handleCompletedImport(MessagesImportMode::single, {QStringLiteral("fresh")});
        test.m_controller->closeImportFlow();
        // Runs any work the late completion queued, so focus is checked only after it has all
        // taken effect.
        test.drainStore();
        EXPECT_EQ(test.m_model->focusedThreadIDs(), std::nullopt);
    }

    static void midDelete(LockRegressionTest& test)
    {
        test.unlockToLibrary();
        test.selectExplicitly(QStringLiteral("solo"));
        test.lockDuring([&] { return test.m_controller->confirmThreadDeletion(); });
    }

    static void midPrompt(LockRegressionTest& test)
    {
        QFuture<bool> unlocking = test.m_controller->continueWithoutImporting();
        // Locks while the prompt is still open, with no answer given yet.
        test.m_controller->returnToWelcomeScreen();
        EXPECT_FALSE(test.m_controller->isAuthenticatingLibraryAccess());
        // An answer that arrives after the lock, even a successful one, must not unlock the
        // session.
        test.m_authenticator.answer(Result::authenticated());
        ASSERT_TRUE(AppTestSupport::waitFor(unlocking));
        EXPECT_FALSE(unlocking.result());
        test.drainStore();
    }

    static void importRequestWhileLocked(LockRegressionTest& test)
    {
        // Sends the request through the app-wide notification singleton, as the menu would.
        AppNotifications::instance()->requestImport();
        AppTestSupport::settle();
        // The request asks for the password first and opens nothing meanwhile.
        EXPECT_EQ(test.m_authenticator.openPrompts(), 1);
        EXPECT_FALSE(test.m_controller->isImportPanelVisible());
        // Cancelling leaves the session locked, which the shared checks need.
        test.m_authenticator.answer(Result::cancelled());
        AppTestSupport::settle();
    }

    static void wifiRequestWhileLocked(LockRegressionTest& test)
    {
        QSignalSpy sends(test.m_controller.get(), &RootController::wifiSyncOfEntireLibraryRequested);
        AppNotifications::instance()->requestWiFiSync();
        // Unlike an import request, the Wi-Fi request is dropped while locked: no send is
        // signalled and no prompt opens.
        EXPECT_EQ(sends.count(), 0);
        EXPECT_EQ(test.m_authenticator.openPrompts(), 0);
    }

    static void completedImportWhileLocked(LockRegressionTest& test)
    {
        test.m_controller->handleCompletedImport(MessagesImportMode::single, {QStringLiteral("solo")});
        // Lets any cover the completion might start run its course before focus and screen are
        // checked.
        test.m_controller->waitForPrivacyTransitionIfNeeded();
        test.drainStore();
        EXPECT_EQ(test.m_model->focusedThreadIDs(), std::nullopt);
        EXPECT_TRUE(test.m_controller->isShowingWelcomeScreen());
    }
};

TEST_P(LockRegressionTest, LockedWindowShowsNothingOfTheLibrary)
{
    // Each scenario runs first; the locked-window checks below apply to every scenario alike.
    GetParam().run(*this);
    expectLocked();
    EXPECT_EQ(m_controller->screen(), RootScreen::onboarding);
}

// Scenario names become the test name suffixes, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, LockRegressionTest,
    ::testing::Values(LockScenario{"MidUnlockRefresh", &LockRegressionTest::midUnlockRefresh},
                      LockScenario{"MidRefresh", &LockRegressionTest::midRefresh},
                      LockScenario{"MidLibrarySearch", &LockRegressionTest::midLibrarySearch},
                      LockScenario{"MidConversationSearch", &LockRegressionTest::midConversationSearch},
                      LockScenario{"MidDetailLoad", &LockRegressionTest::midDetailLoad},
                      LockScenario{"MidImport", &LockRegressionTest::midImport},
                      LockScenario{"MidDelete", &LockRegressionTest::midDelete},
                      LockScenario{"MidPrompt", &LockRegressionTest::midPrompt},
                      LockScenario{"ImportRequestWhileLocked", &LockRegressionTest::importRequestWhileLocked},
                      LockScenario{"WiFiRequestWhileLocked", &LockRegressionTest::wifiRequestWhileLocked},
                      LockScenario{"CompletedImportWhileLocked", &LockRegressionTest::completedImportWhileLocked}),
    [](const ::testing::TestParamInfo<LockScenario>& scenario) { return std::string(scenario.param.name); });
