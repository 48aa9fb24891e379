#pragma once

#include "App/AppViewModelTypes.h"
#include "App/DelayScheduler.h"
#include "App/LocalDeviceAuthenticationResult.h"
#include "Models/Enumerations.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppViewModel;
class DeviceAuthenticator;

// Which page fills the main window.
enum class RootScreen { launch, onboarding, privacyTransition, main };

// Which columns of the library split view show.
enum class RootColumnVisibility { all, detailOnly };

// The main window's state and behaviour without widgets: the screen choice, the session lock, the import
// flow and the privacy cover, and the handlers of the application's notifications. It alone knows whether the
// session is unlocked and tells the view model. Lives on the main thread; every field announces each change.
class RootController : public QObject {
    Q_OBJECT

public:
    // What the screen choice reads; a pure function of it keeps the choice testable as a table.
    struct ScreenInputs {
        bool hasAppliedInitialAppFlow = false;
        bool isShowingWelcomeScreen = false;
        bool isShowingPrivacyTransition = false;
        bool isSessionUnlocked = false;
    };

    static const QString importReason;
    static const QString showLibraryReason;
    static const QString sendToIPhoneReason;
    static const QString deleteAllReason;
    static const QString lockedAlertTitle;

    static constexpr std::chrono::milliseconds relockInterval{100};
    static constexpr int relockPasses = 10;
    static constexpr std::chrono::milliseconds privacyPollInterval{25};
    static constexpr int privacyPollPasses = 40;

    // The view model, the authenticator and the scheduler must outlive the controller. It follows the
    // application's notifications and its quit on its own.
    RootController(AppViewModel& viewModel, DeviceAuthenticator& authenticator, DelayScheduler& scheduler,
                   QObject* parent = nullptr);
    ~RootController() override;

    RootController(const RootController&) = delete;
    RootController& operator=(const RootController&) = delete;

    // MARK: state
    // Read and written through the view model's settings, so every window sees one value.
    bool useContactsNames() const;
    void setUseContactsNames(bool enabled);
    bool isConfirmingThreadDeletion() const { return m_isConfirmingThreadDeletion; }
    void setConfirmingThreadDeletion(bool confirming);
    RootColumnVisibility columnVisibility() const { return m_columnVisibility; }
    void setColumnVisibility(RootColumnVisibility visibility);
    MessagesImportMode importSheetMode() const { return m_importSheetMode; }
    bool isShowingWelcomeScreen() const { return m_isShowingWelcomeScreen; }
    bool isImportFlowActive() const { return m_isImportFlowActive; }
    bool shouldReturnToWelcomeOnImportDismiss() const { return m_shouldReturnToWelcomeOnImportDismiss; }
    bool isShowingPrivacyTransition() const { return m_isShowingPrivacyTransition; }
    const std::optional<QString>& pendingSingleConversationThreadID() const
    {
        return m_pendingSingleConversationThreadID;
    }
    bool hasAppliedInitialAppFlow() const { return m_hasAppliedInitialAppFlow; }
    bool isSessionUnlocked() const { return m_isSessionUnlocked; }
    bool isAuthenticatingLibraryAccess() const { return m_isAuthenticatingLibraryAccess; }
    bool isShowingContactSupport() const { return m_isShowingContactSupport; }
    // The support sheet clears it when it closes.
    void setShowingContactSupport(bool showing);

    // MARK: screen choice
    // A locked session always shows the welcome screen, whatever else is set.
    static RootScreen chooseScreen(const ScreenInputs& inputs);
    RootScreen screen() const;
    // The import panel lies over the screen while both the flow and the view model's panel flag are on.
    bool isImportPanelVisible() const;
    // The welcome card offers the send only while the library holds conversations.
    bool offersSendToIPhone() const;
    // A sheet lies over the window: the import panel, the support form or the send window. Nothing puts up another
    // over it; the requests that would are ignored and the commands that would are off until it goes.
    bool isPresentingSheet() const;

    // MARK: launch
    // Run once when the window's content is first shown: lock, show the welcome screen, and put the locked state
    // back every 0.1 s for about a second. The future ends after the last pass.
    QFuture<void> runLaunchTask();
    QFuture<void> enforceLockedLaunchPrivacyStateAfterRestoration();
    // Applies the view model's first-screen decision once; the controller follows the view model on its own.
    void applyInitialAppFlowIfNeeded(InitialAppFlow flow);

    // MARK: session lock
    // Empties the view model's session state and ends the prompt that was waiting; announces sessionLocked().
    void lockMorrowlarkSession();
    // True when the library may be shown. Already unlocked: refreshes the list and answers true without a
    // prompt. A prompt already open, a cancellation, a failure, or a lock landing before the answer: false.
    QFuture<bool> unlockMorrowlarkSession(const QString& reason);
    // The Home toolbar button: lock, all columns, the welcome screen.
    void returnToWelcomeScreen();
    // For controls outside the library window that reach the library (the settings window's deletion and its
    // library folder): asks for the unlock with `reason`, then runs `action`. A refused or cancelled unlock, or a
    // lock before the answer, runs nothing. The future tells whether it ran.
    QFuture<bool> runWhenUnlocked(const QString& reason, std::function<void()> action);

    // MARK: welcome card
    // The same as the import request; the future tells whether the panel opened.
    QFuture<bool> beginImport();
    QFuture<bool> continueWithoutImporting();
    // Announces wifiSyncOfEntireLibraryRequested() after a successful unlock.
    QFuture<bool> sendToIPhone();

    // MARK: import flow
    // The import request and the welcome card: unlocks first when locked (the panel lists Messages conversations),
    // then opens the panel over the screen that showed when the request came. False when the unlock did not succeed.
    QFuture<bool> beginAuthenticatedImport();
    // The empty library's import button (shown only while unlocked): all columns, the panel over the library.
    void beginEmptyLibraryImport();
    void openImportFlow(MessagesImportMode mode, bool returnToWelcomeAfterDismiss);
    // The panel's authorization before it imports, with the import reason.
    QFuture<bool> authorizeImport();
    // The panel's report of a finished import; ignored while locked or for an empty list.
    void handleCompletedImport(MessagesImportMode mode, const QList<QString>& importedThreadIDs);
    // The panel's Cancel and its close after an import.
    void closeImportFlow();
    void completePrivacyTransitionIfReady(const std::optional<QString>& loadedThreadID);
    // Polls the loaded conversation every 25 ms; after the 40th pass the cover ends whatever was loaded, so a
    // conversation that fails to load never leaves the window covered.
    QFuture<void> waitForPrivacyTransitionIfNeeded();

    // MARK: attached to every screen
    // The confirmation's "Remove Conversation"; closes the confirmation and deletes the loaded conversation.
    QFuture<void> confirmThreadDeletion();
    // The banner's close button: cancels its timed dismissal and clears it.
    void dismissActivityStatusBanner();
    // Closing the alert clears it.
    void dismissAlert();

    // MARK: notification handlers (connected by the constructor; public so that tests and menus can call them)
    // Each is ignored while a sheet is presented.
    void handleImportRequest();
    void handleContactSupportRequest();
    // Also ignored while locked; otherwise announces wifiSyncOfEntireLibraryRequested().
    void handleWiFiSyncRequest();
    void handleApplicationWillTerminate();

signals:
    void useContactsNamesChanged(bool enabled);
    void confirmingThreadDeletionChanged(bool confirming);
    void columnVisibilityChanged(RootColumnVisibility visibility);
    void importSheetModeChanged(MessagesImportMode mode);
    void showingWelcomeScreenChanged(bool showing);
    void importFlowActiveChanged(bool active);
    void privacyTransitionChanged(bool showing);
    void sessionUnlockedChanged(bool unlocked);
    void authenticatingLibraryAccessChanged(bool authenticating);
    void showingContactSupportChanged(bool showing);
    // Emitted only when the chosen screen differs from the one announced before.
    void screenChanged(RootScreen screen);
    void importPanelVisibleChanged(bool visible);
    void offersSendToIPhoneChanged(bool offered);
    void presentingSheetChanged(bool presenting);

    // Hooks for features wired beside the controller: a send of the whole library is wanted (the session is
    // unlocked when this is emitted), and the session was locked (a running send ends).
    void wifiSyncOfEntireLibraryRequested();
    void sessionLocked();

private:
    template <typename T, typename Signal> void update(T& field, T value, Signal changed);
    void setShowingWelcomeScreen(bool showing);
    void setImportFlowActive(bool active);
    void setPrivacyTransition(bool showing, const std::optional<QString>& pendingID);
    void setSessionUnlocked(bool unlocked);
    void setAuthenticatingLibraryAccess(bool authenticating);
    void setImportSheetMode(MessagesImportMode mode);
    void assertLockedLaunchState();
    void showLibraryAfterUnlock();
    // Re-announces the derived screen and panel state when they changed.
    void publishDerivedState();
    void followLoadedThread();
    void runRelockPass(int pass, const std::shared_ptr<QPromise<void>>& promise);
    void runPrivacyPollPass(int pass, quint64 coverGeneration, const std::shared_ptr<QPromise<void>>& promise);
    QFuture<bool> refreshAfterUnlock(quint64 lockGeneration, bool endsPrompt);

    AppViewModel& m_viewModel;
    DeviceAuthenticator& m_authenticator;
    DelayScheduler& m_scheduler;

    bool m_isConfirmingThreadDeletion = false;
    RootColumnVisibility m_columnVisibility = RootColumnVisibility::all;
    MessagesImportMode m_importSheetMode = MessagesImportMode::all;
    bool m_isShowingWelcomeScreen = false;
    bool m_isImportFlowActive = false;
    bool m_shouldReturnToWelcomeOnImportDismiss = false;
    bool m_isShowingPrivacyTransition = false;
    std::optional<QString> m_pendingSingleConversationThreadID;
    bool m_hasAppliedInitialAppFlow = false;
    bool m_isSessionUnlocked = false;
    bool m_isAuthenticatingLibraryAccess = false;
    bool m_isShowingContactSupport = false;

    // Bumped by every lock; an answer or refresh begun before it counts for nothing.
    quint64 m_lockGeneration = 0;
    // Bumped whenever the cover is put up or taken down; a poll of an older cover stops.
    quint64 m_coverGeneration = 0;
    std::optional<QString> m_lastLoadedThreadID;
    RootScreen m_announcedScreen = RootScreen::launch;
    bool m_announcedPanelVisible = false;
    bool m_announcedOffersSend = false;
    bool m_announcedPresentingSheet = false;
    QList<DelayScheduler::Handle> m_pendingWaits;
};
