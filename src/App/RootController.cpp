#include "App/RootController.h"

#include "App/AppViewModel.h"
#include "App/DeviceAuthenticator.h"
#include "Platform/AppNotifications.h"
#include "Utilities/MainThreadFuture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

const QString RootController::importReason =
    QStringLiteral("Morrowlark needs your Mac password before it can import or show Messages conversations.");
const QString RootController::showLibraryReason =
    QStringLiteral("Morrowlark needs your Mac password before it can show saved conversations.");
const QString RootController::sendToIPhoneReason =
    QStringLiteral("Morrowlark needs your Mac password before it can send conversations to your iPhone.");
const QString RootController::deleteAllReason =
    QStringLiteral("Morrowlark needs your Mac password before it can delete saved conversations.");
const QString RootController::lockedAlertTitle = QStringLiteral("Morrowlark Is Locked");

namespace {

void finishWith(const std::shared_ptr<QPromise<bool>>& promise, bool value)
{
    promise->addResult(value);
    promise->finish();
}

QFuture<bool> readyFuture(bool value)
{
    return QtFuture::makeReadyFuture(value);
}

std::optional<QString> loadedThreadID(const AppViewModel& viewModel)
{
    if (!viewModel.selectedThread())
        return std::nullopt;
    return viewModel.selectedThread()->id;
}

} // namespace

RootController::RootController(AppViewModel& viewModel, DeviceAuthenticator& authenticator, DelayScheduler& scheduler,
                               QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_authenticator(authenticator), m_scheduler(scheduler),
      m_lastLoadedThreadID(loadedThreadID(viewModel)), m_announcedOffersSend(viewModel.hasStoredConversations()),
      m_announcedPresentingSheet(viewModel.wifiSyncServer() != nullptr)
{
    m_viewModel.setSessionUnlocked(false);

    connect(&m_viewModel, &AppViewModel::initialAppFlowChanged, this,
            [this] { applyInitialAppFlowIfNeeded(m_viewModel.initialAppFlow()); });
    connect(&m_viewModel, &AppViewModel::selectedThreadChanged, this, &RootController::followLoadedThread);
    connect(&m_viewModel, &AppViewModel::isShowingImportSheetChanged, this, &RootController::publishDerivedState);
    connect(&m_viewModel, &AppViewModel::hasStoredConversationsChanged, this, &RootController::publishDerivedState);
    connect(&m_viewModel, &AppViewModel::wifiSyncServerChanged, this, &RootController::publishDerivedState);
    connect(&m_viewModel.settings(), &AppSettings::useContactsNamesChanged, this,
            &RootController::useContactsNamesChanged);

    AppNotifications* notifications = AppNotifications::instance();
    connect(notifications, &AppNotifications::requestImport, this, &RootController::handleImportRequest);
    connect(notifications, &AppNotifications::requestContactSupport, this,
            &RootController::handleContactSupportRequest);
    connect(notifications, &AppNotifications::requestWiFiSync, this, &RootController::handleWiFiSyncRequest);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &RootController::handleApplicationWillTerminate);
}

RootController::~RootController()
{
    for (DelayScheduler::Handle handle : std::as_const(m_pendingWaits))
        m_scheduler.cancel(handle);
}

template <typename T, typename Signal> void RootController::update(T& field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)(field);
    publishDerivedState();
}

// MARK: state

bool RootController::useContactsNames() const
{
    return m_viewModel.settings().useContactsNames();
}

void RootController::setUseContactsNames(bool enabled)
{
    m_viewModel.applyContactsNamesSwitch(enabled);
}

void RootController::setConfirmingThreadDeletion(bool confirming)
{
    update(m_isConfirmingThreadDeletion, confirming, &RootController::confirmingThreadDeletionChanged);
}

void RootController::setColumnVisibility(RootColumnVisibility visibility)
{
    update(m_columnVisibility, visibility, &RootController::columnVisibilityChanged);
}

void RootController::setImportSheetMode(MessagesImportMode mode)
{
    update(m_importSheetMode, mode, &RootController::importSheetModeChanged);
}

void RootController::setShowingWelcomeScreen(bool showing)
{
    update(m_isShowingWelcomeScreen, showing, &RootController::showingWelcomeScreenChanged);
}

void RootController::setImportFlowActive(bool active)
{
    update(m_isImportFlowActive, active, &RootController::importFlowActiveChanged);
}

void RootController::setPrivacyTransition(bool showing, const std::optional<QString>& pendingID)
{
    ++m_coverGeneration;
    m_pendingSingleConversationThreadID = pendingID;
    update(m_isShowingPrivacyTransition, showing, &RootController::privacyTransitionChanged);
}

void RootController::setSessionUnlocked(bool unlocked)
{
    m_viewModel.setSessionUnlocked(unlocked);
    update(m_isSessionUnlocked, unlocked, &RootController::sessionUnlockedChanged);
}

void RootController::setAuthenticatingLibraryAccess(bool authenticating)
{
    update(m_isAuthenticatingLibraryAccess, authenticating, &RootController::authenticatingLibraryAccessChanged);
}

void RootController::setShowingContactSupport(bool showing)
{
    update(m_isShowingContactSupport, showing, &RootController::showingContactSupportChanged);
}

// MARK: screen choice

RootScreen RootController::chooseScreen(const ScreenInputs& inputs)
{
    if (!inputs.hasAppliedInitialAppFlow)
        return RootScreen::launch;
    if (inputs.isShowingWelcomeScreen || !inputs.isSessionUnlocked)
        return RootScreen::onboarding;
    if (inputs.isShowingPrivacyTransition)
        return RootScreen::privacyTransition;
    return RootScreen::main;
}

RootScreen RootController::screen() const
{
    return chooseScreen(
        {m_hasAppliedInitialAppFlow, m_isShowingWelcomeScreen, m_isShowingPrivacyTransition, m_isSessionUnlocked});
}

bool RootController::isImportPanelVisible() const
{
    return m_isImportFlowActive && m_viewModel.isShowingImportSheet();
}

bool RootController::offersSendToIPhone() const
{
    return m_viewModel.hasStoredConversations();
}

bool RootController::isPresentingSheet() const
{
    return isImportPanelVisible() || m_isShowingContactSupport || m_viewModel.wifiSyncServer() != nullptr;
}

void RootController::publishDerivedState()
{
    const RootScreen chosen = screen();
    if (chosen != m_announcedScreen) {
        m_announcedScreen = chosen;
        emit screenChanged(chosen);
    }
    const bool panelVisible = isImportPanelVisible();
    if (panelVisible != m_announcedPanelVisible) {
        m_announcedPanelVisible = panelVisible;
        emit importPanelVisibleChanged(panelVisible);
    }
    const bool offersSend = offersSendToIPhone();
    if (offersSend != m_announcedOffersSend) {
        m_announcedOffersSend = offersSend;
        emit offersSendToIPhoneChanged(offersSend);
    }
    const bool presenting = isPresentingSheet();
    if (presenting != m_announcedPresentingSheet) {
        m_announcedPresentingSheet = presenting;
        emit presentingSheetChanged(presenting);
    }
}

// MARK: launch

QFuture<void> RootController::runLaunchTask()
{
    lockMorrowlarkSession();
    setImportFlowActive(false);
    if (!m_hasAppliedInitialAppFlow) {
        m_hasAppliedInitialAppFlow = true;
        publishDerivedState();
    }
    setShowingWelcomeScreen(true);
    return enforceLockedLaunchPrivacyStateAfterRestoration();
}

QFuture<void> RootController::enforceLockedLaunchPrivacyStateAfterRestoration()
{
    auto promise = startedPromise<void>();
    runRelockPass(1, promise);
    return promise->future();
}

void RootController::runRelockPass(int pass, const std::shared_ptr<QPromise<void>>& promise)
{
    QPointer<RootController> guard(this);
    auto handle = std::make_shared<DelayScheduler::Handle>(0);
    *handle = m_scheduler.start(relockInterval, [guard, pass, promise, handle] {
        if (!guard)
            return promise->finish();
        guard->m_pendingWaits.removeOne(*handle);
        if (guard->m_isSessionUnlocked)
            return promise->finish();
        guard->assertLockedLaunchState();
        if (pass >= relockPasses)
            return promise->finish();
        guard->runRelockPass(pass + 1, promise);
    });
    m_pendingWaits.append(*handle);
}

void RootController::assertLockedLaunchState()
{
    m_viewModel.setShowingImportSheet(false);
    setImportFlowActive(false);
    m_shouldReturnToWelcomeOnImportDismiss = false;
    setPrivacyTransition(false, std::nullopt);
    setShowingWelcomeScreen(true);
}

void RootController::applyInitialAppFlowIfNeeded(InitialAppFlow flow)
{
    if (flow == InitialAppFlow::determining || m_hasAppliedInitialAppFlow)
        return;
    m_hasAppliedInitialAppFlow = true;
    setShowingWelcomeScreen(flow == InitialAppFlow::welcome);
    publishDerivedState();
}

// MARK: session lock

void RootController::lockMorrowlarkSession()
{
    ++m_lockGeneration;
    setSessionUnlocked(false);
    setAuthenticatingLibraryAccess(false);
    setPrivacyTransition(false, std::nullopt);
    m_shouldReturnToWelcomeOnImportDismiss = false;
    setImportFlowActive(false);
    // Nothing is selected behind the lock, so a confirmation still open would delete nothing.
    setConfirmingThreadDeletion(false);
    m_viewModel.resetSessionForPrivacy();
    emit sessionLocked();
    publishDerivedState();
}

QFuture<bool> RootController::unlockMorrowlarkSession(const QString& reason)
{
    // Already open: the rule that clears the selection after an unlock would drop a conversation the user is
    // reading while still listed, so it is left as it is.
    if (m_isSessionUnlocked)
        return refreshAfterUnlock(m_lockGeneration, false);
    if (m_isAuthenticatingLibraryAccess)
        return readyFuture(false);
    setAuthenticatingLibraryAccess(true);

    const quint64 generation = m_lockGeneration;
    auto promise = startedPromise<bool>();
    QPointer<RootController> guard(this);
    continueOnMainThread(
        m_authenticator.authenticate(reason),
        [guard, generation, promise](FutureOutcome<LocalDeviceAuthenticationResult> answer) {
            // A lock that landed while the prompt was open wins over its answer.
            if (!guard || generation != guard->m_lockGeneration)
                return finishWith(promise, false);
            const LocalDeviceAuthenticationResult result =
                answer.value.value_or(LocalDeviceAuthenticationResult::cancelled());
            switch (result.kind) {
            case LocalDeviceAuthenticationResult::Kind::authenticated: {
                guard->setSessionUnlocked(true);
                guard->m_viewModel.setRequiresExplicitThreadSelectionAfterLaunch(true);
                continueOnMainThread(
                    guard->refreshAfterUnlock(generation, true),
                    [promise](FutureOutcome<bool> unlocked) { finishWith(promise, unlocked.value.value_or(false)); });
                return;
            }
            case LocalDeviceAuthenticationResult::Kind::cancelled:
                break;
            case LocalDeviceAuthenticationResult::Kind::unavailable:
            case LocalDeviceAuthenticationResult::Kind::failed:
                guard->m_viewModel.setAlertInfo(AppAlertInfo{QUuid::createUuid(), lockedAlertTitle, result.message});
                break;
            }
            guard->setAuthenticatingLibraryAccess(false);
            finishWith(promise, false);
        });
    return promise->future();
}

QFuture<bool> RootController::refreshAfterUnlock(quint64 lockGeneration, bool endsPrompt)
{
    auto promise = startedPromise<bool>();
    QPointer<RootController> guard(this);
    continueOnMainThread(
        m_viewModel.refreshLibrary(false), [guard, lockGeneration, endsPrompt, promise](const FutureOutcome<void>&) {
            // A failed refresh shows its own alert and still counts as unlocked; a lock meanwhile does not.
            const bool unlocked = guard && lockGeneration == guard->m_lockGeneration && guard->m_isSessionUnlocked;
            if (unlocked && endsPrompt)
                guard->setAuthenticatingLibraryAccess(false);
            finishWith(promise, unlocked);
        });
    return promise->future();
}

void RootController::returnToWelcomeScreen()
{
    lockMorrowlarkSession();
    setColumnVisibility(RootColumnVisibility::all);
    setShowingWelcomeScreen(true);
}

// MARK: welcome card

QFuture<bool> RootController::beginImport()
{
    return beginAuthenticatedImport();
}

void RootController::showLibraryAfterUnlock()
{
    m_viewModel.setFocusedThreadIDs(std::nullopt);
    setColumnVisibility(RootColumnVisibility::all);
    setShowingWelcomeScreen(false);
}

QFuture<bool> RootController::runWhenUnlocked(const QString& reason, std::function<void()> action)
{
    auto promise = startedPromise<bool>();
    QPointer<RootController> guard(this);
    continueOnMainThread(unlockMorrowlarkSession(reason),
                         [guard, action = std::move(action), promise](FutureOutcome<bool> unlocked) {
                             const bool run = guard && unlocked.value.value_or(false) && guard->m_isSessionUnlocked;
                             if (run)
                                 action();
                             finishWith(promise, run);
                         });
    return promise->future();
}

QFuture<bool> RootController::continueWithoutImporting()
{
    return runWhenUnlocked(showLibraryReason, [this] { showLibraryAfterUnlock(); });
}

QFuture<bool> RootController::sendToIPhone()
{
    return runWhenUnlocked(sendToIPhoneReason, [this] {
        showLibraryAfterUnlock();
        emit wifiSyncOfEntireLibraryRequested();
    });
}

// MARK: import flow

QFuture<bool> RootController::beginAuthenticatedImport()
{
    const bool fromWelcome = m_isShowingWelcomeScreen;
    // Already open: the panel's own authorization refreshes the list when the import starts.
    if (m_isSessionUnlocked) {
        m_viewModel.setFocusedThreadIDs(std::nullopt);
        openImportFlow(MessagesImportMode::all, fromWelcome);
        return readyFuture(true);
    }
    auto promise = startedPromise<bool>();
    QPointer<RootController> guard(this);
    continueOnMainThread(unlockMorrowlarkSession(importReason),
                         [guard, fromWelcome, promise](FutureOutcome<bool> unlocked) {
                             const bool open = guard && unlocked.value.value_or(false) && guard->m_isSessionUnlocked;
                             if (open) {
                                 guard->m_viewModel.setFocusedThreadIDs(std::nullopt);
                                 guard->openImportFlow(MessagesImportMode::all, fromWelcome);
                             }
                             finishWith(promise, open);
                         });
    return promise->future();
}

void RootController::beginEmptyLibraryImport()
{
    m_viewModel.setFocusedThreadIDs(std::nullopt);
    setColumnVisibility(RootColumnVisibility::all);
    openImportFlow(MessagesImportMode::all, false);
}

void RootController::openImportFlow(MessagesImportMode mode, bool returnToWelcomeAfterDismiss)
{
    setImportSheetMode(mode);
    m_shouldReturnToWelcomeOnImportDismiss = returnToWelcomeAfterDismiss;
    setPrivacyTransition(false, std::nullopt);
    setImportFlowActive(true);
    m_viewModel.setShowingImportSheet(true);
    setShowingWelcomeScreen(returnToWelcomeAfterDismiss);
}

QFuture<bool> RootController::authorizeImport()
{
    return unlockMorrowlarkSession(importReason);
}

void RootController::handleCompletedImport(MessagesImportMode mode, const QList<QString>& importedThreadIDs)
{
    // An import that finished behind a lock must not open the library or its cover.
    if (!m_isSessionUnlocked || importedThreadIDs.isEmpty())
        return;
    m_shouldReturnToWelcomeOnImportDismiss = false;
    setShowingWelcomeScreen(false);
    const bool focus = mode == MessagesImportMode::single || importedThreadIDs.size() == 1;
    if (focus)
        m_viewModel.setFocusedThreadIDs(QSet<QString>(importedThreadIDs.cbegin(), importedThreadIDs.cend()));
    else
        m_viewModel.setFocusedThreadIDs(std::nullopt);
    if (focus && importedThreadIDs.size() == 1) {
        setColumnVisibility(RootColumnVisibility::detailOnly);
        setPrivacyTransition(true, importedThreadIDs.first());
    } else {
        setColumnVisibility(RootColumnVisibility::all);
        setPrivacyTransition(false, std::nullopt);
    }
    m_viewModel.setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_viewModel.setSelectedThreadID(importedThreadIDs.first());
    m_viewModel.revealImportedLibrary(importedThreadIDs, focus);
}

void RootController::closeImportFlow()
{
    m_viewModel.setShowingImportSheet(false);
    setImportFlowActive(false);
    if (m_shouldReturnToWelcomeOnImportDismiss)
        setShowingWelcomeScreen(true);
    m_shouldReturnToWelcomeOnImportDismiss = false;
    waitForPrivacyTransitionIfNeeded();
}

void RootController::completePrivacyTransitionIfReady(const std::optional<QString>& loadedThreadID)
{
    if (!m_isShowingPrivacyTransition || !m_pendingSingleConversationThreadID || !loadedThreadID ||
        *loadedThreadID != *m_pendingSingleConversationThreadID)
        return;
    setPrivacyTransition(false, std::nullopt);
}

QFuture<void> RootController::waitForPrivacyTransitionIfNeeded()
{
    if (!m_isShowingPrivacyTransition || !m_pendingSingleConversationThreadID)
        return QtFuture::makeReadyFuture();
    auto promise = startedPromise<void>();
    runPrivacyPollPass(1, m_coverGeneration, promise);
    return promise->future();
}

void RootController::runPrivacyPollPass(int pass, quint64 coverGeneration,
                                        const std::shared_ptr<QPromise<void>>& promise)
{
    // Another cover, or none, since the wait began: this wait has nothing left to end.
    if (coverGeneration != m_coverGeneration || !m_isShowingPrivacyTransition)
        return promise->finish();
    const std::optional<QString> loaded = loadedThreadID(m_viewModel);
    if (loaded && loaded == m_pendingSingleConversationThreadID) {
        completePrivacyTransitionIfReady(loaded);
        return promise->finish();
    }
    if (pass > privacyPollPasses) {
        setPrivacyTransition(false, std::nullopt);
        return promise->finish();
    }
    QPointer<RootController> guard(this);
    auto handle = std::make_shared<DelayScheduler::Handle>(0);
    *handle = m_scheduler.start(privacyPollInterval, [guard, pass, coverGeneration, promise, handle] {
        if (!guard)
            return promise->finish();
        guard->m_pendingWaits.removeOne(*handle);
        guard->runPrivacyPollPass(pass + 1, coverGeneration, promise);
    });
    m_pendingWaits.append(*handle);
}

void RootController::followLoadedThread()
{
    const std::optional<QString> loaded = loadedThreadID(m_viewModel);
    if (loaded == m_lastLoadedThreadID)
        return;
    m_lastLoadedThreadID = loaded;
    completePrivacyTransitionIfReady(loaded);
}

// MARK: attached to every screen

QFuture<void> RootController::confirmThreadDeletion()
{
    setConfirmingThreadDeletion(false);
    return m_viewModel.deleteSelectedThread();
}

void RootController::dismissActivityStatusBanner()
{
    m_viewModel.showActivityStatus(std::nullopt, false, std::nullopt);
}

void RootController::dismissAlert()
{
    m_viewModel.setAlertInfo(std::nullopt);
}

// MARK: notification handlers

void RootController::handleImportRequest()
{
    if (isPresentingSheet())
        return;
    beginAuthenticatedImport();
}

void RootController::handleContactSupportRequest()
{
    if (isPresentingSheet())
        return;
    setShowingContactSupport(true);
}

void RootController::handleWiFiSyncRequest()
{
    if (!m_isSessionUnlocked || isPresentingSheet())
        return;
    emit wifiSyncOfEntireLibraryRequested();
}

void RootController::handleApplicationWillTerminate()
{
    lockMorrowlarkSession();
}
