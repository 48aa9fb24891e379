#include "App/AppViewModel.h"

#include "App/ThreadExports.h"
#include "App/WiFiSend.h"
#include "Utilities/BackgroundRelease.h"
#include "Utilities/MorrowlarkError.h"

#include <QCoreApplication>
#include <QMetaObject>

const QString AppViewModel::defaultStatusMessage = QStringLiteral("All your conversations in one place.");

AppViewModel::AppViewModel(std::shared_ptr<ArchiveStoreInterface> store, std::shared_ptr<DelayScheduler> scheduler,
                           std::shared_ptr<AppSettings> settings, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_scheduler(std::move(scheduler)), m_settings(std::move(settings)),
      m_pdfContactsResolver(new ContactDisplayResolver(this)),
      m_libraryContactsResolver(new ContactDisplayResolver(this)), m_latestRefresh(QtFuture::makeReadyFuture()),
      m_exports(new ThreadExports(*this, this)), m_wifiSend(new WiFiSend(*this, this))
{
    connect(m_exports, &ThreadExports::progressChanged, this, &AppViewModel::exportProgressChanged);
    connect(m_wifiSend, &WiFiSend::serverChanged, this, &AppViewModel::wifiSyncServerChanged);
}

AppViewModel::~AppViewModel()
{
    m_scheduler->cancel(m_librarySearchTask);
    m_scheduler->cancel(m_threadSearchTask);
    m_scheduler->cancel(m_activityStatusDismissTask);
}

// MARK: published state

void AppViewModel::setLibraryFilters(const LibraryFilters& filters)
{
    assign(m_libraryFilters, filters, &AppViewModel::libraryFiltersChanged);
}

void AppViewModel::setHasStoredConversations(bool value)
{
    assign(m_hasStoredConversations, value, &AppViewModel::hasStoredConversationsChanged);
}

void AppViewModel::setThreads(const QList<ThreadSummary>& threads)
{
    assign(m_threads, threads, &AppViewModel::threadsChanged);
    if (!m_threads.isEmpty())
        setHasStoredConversations(true);
}

void AppViewModel::setParticipantOptions(const QList<ParticipantRecord>& options)
{
    assign(m_participantOptions, options, &AppViewModel::participantOptionsChanged);
}

void AppViewModel::setFocusedThreadIDs(const OptionalThreadIDSet& ids)
{
    assign(m_focusedThreadIDs, ids, &AppViewModel::focusedThreadIDsChanged);
}

void AppViewModel::setSelectedThreadID(const OptionalString& id)
{
    const OptionalString previous = m_selectedThreadID;
    assign(m_selectedThreadID, id, &AppViewModel::selectedThreadIDChanged);
    if (previous == id)
        return;
    if (m_pendingFocus && m_pendingFocus->threadID != id)
        m_pendingFocus.reset();
    // Queued, never inside the setter: writers finish their own assignments before the load reads them.
    QMetaObject::invokeMethod(
        this, [this] { loadSelectedThread(); }, Qt::QueuedConnection);
}

void AppViewModel::setSelectedThread(const OptionalThreadDetail& detail)
{
    m_inMemorySearch.reset();
    m_jumpIndex.reset();
    OptionalThreadDetail previous = std::exchange(m_selectedThread, detail);
    emit selectedThreadChanged();
    // Views have let go of their copies in the signal, so the previous messages are mostly freed off this thread.
    if (previous)
        releaseInBackground(std::move(previous));
}

void AppViewModel::setLibrarySearchQuery(const QString& query)
{
    assign(m_librarySearchQuery, query, &AppViewModel::librarySearchQueryChanged);
}

void AppViewModel::setLibrarySearchHits(const QList<LibrarySearchResult>& hits, int conversationCount)
{
    assign(m_librarySearchResults, hits, &AppViewModel::librarySearchResultsChanged);
    assign(m_librarySearchConversationCount, conversationCount, &AppViewModel::librarySearchConversationCountChanged);
}

void AppViewModel::setThreadSearchQuery(const QString& query)
{
    assign(m_threadSearchQuery, query, &AppViewModel::threadSearchQueryChanged);
}

void AppViewModel::setThreadSearchHits(const QList<ThreadSearchResult>& hits)
{
    assign(m_threadSearchResults, hits, &AppViewModel::threadSearchResultsChanged);
    assign(m_currentSearchResultIndex, 0, &AppViewModel::currentSearchResultIndexChanged);
    if (hits.isEmpty())
        setFocus(std::nullopt, std::nullopt);
    else
        setFocus(hits.first().messageID, MessageScrollRequest::toMessage(hits.first().messageID, false));
}

void AppViewModel::setFocus(const OptionalString& messageID, const OptionalScrollRequest& request)
{
    assign(m_focusedMessageID, messageID, &AppViewModel::focusedMessageIDChanged);
    assign(m_scrollRequest, request, &AppViewModel::scrollRequestChanged);
}

void AppViewModel::setShowingImportSheet(bool showing)
{
    assign(m_isShowingImportSheet, showing, &AppViewModel::isShowingImportSheetChanged);
}

void AppViewModel::setInitialAppFlow(InitialAppFlow flow)
{
    assign(m_initialAppFlow, flow, &AppViewModel::initialAppFlowChanged);
}

void AppViewModel::setStatusMessage(const QString& message)
{
    assign(m_statusMessage, message, &AppViewModel::statusMessageChanged);
}

void AppViewModel::setAlertInfo(const OptionalAlertInfo& alert)
{
    assign(m_alertInfo, alert, &AppViewModel::alertInfoChanged);
}

void AppViewModel::setActivityStatusBanner(const OptionalBanner& banner)
{
    assign(m_activityStatusBanner, banner, &AppViewModel::activityStatusBannerChanged);
}

void AppViewModel::showAlert(const QString& title, const QString& message)
{
    setAlertInfo(AppAlertInfo{QUuid::createUuid(), title, message});
}

void AppViewModel::announce(const QString& text, std::chrono::milliseconds duration)
{
    setStatusMessage(text);
    showActivityStatus(text, false, duration);
}

void AppViewModel::setRequiresExplicitThreadSelectionAfterLaunch(bool required)
{
    m_requiresExplicitThreadSelection = required;
}

// MARK: session

void AppViewModel::setSessionUnlocked(bool unlocked)
{
    m_isSessionUnlocked = unlocked;
}

struct AppViewModel::BusyToken::Hold {
    QPointer<AppViewModel> owner;
    bool ended = false;

    explicit Hold(AppViewModel* model) : owner(model) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { end(); }

    void end()
    {
        if (ended)
            return;
        ended = true;
        if (owner)
            owner->endBusy();
    }
};

void AppViewModel::BusyToken::release()
{
    if (m_hold)
        m_hold->end();
    m_hold.reset();
}

bool AppViewModel::BusyToken::isActive() const
{
    return m_hold && !m_hold->ended;
}

AppViewModel::BusyToken AppViewModel::beginBusy()
{
    ++m_busyCount;
    emit isBusyChanged();
    BusyToken token;
    token.m_hold = std::make_shared<BusyToken::Hold>(this);
    return token;
}

void AppViewModel::endBusy()
{
    --m_busyCount;
    emit isBusyChanged();
}

QFuture<void> AppViewModel::bootstrap()
{
    if (m_hasBootstrapped)
        return QtFuture::makeReadyFuture();
    m_hasBootstrapped = true;
    m_requiresExplicitThreadSelection = true;
    setSelectedThreadID(std::nullopt);
    resetSessionForPrivacy();
    startContactsAuthorizationMonitoring();
    if (m_initialAppFlow == InitialAppFlow::determining)
        setInitialAppFlow(InitialAppFlow::welcome);

    auto promise = startedPromise();
    onStoreResult(m_store->loadThreadSummaries(LibraryFilters()),
                  [this, promise](const StoreOutcome<QList<ThreadSummary>>& outcome) {
                      if (!outcome.canceled)
                          setHasStoredConversations(outcome.value && !outcome.value->isEmpty());
                      promise->finish();
                  });
    return promise->future();
}

void AppViewModel::resetSessionForPrivacy()
{
    // Work already under way goes on, but whatever it finds belongs to the old session and is dropped.
    ++m_sessionEpoch;
    ++m_librarySearchGeneration;
    ++m_threadSearchGeneration;
    m_pendingFocus.reset();
    m_scheduler->cancel(m_librarySearchTask);
    m_scheduler->cancel(m_threadSearchTask);
    m_scheduler->cancel(m_activityStatusDismissTask);
    m_librarySearchTask = m_threadSearchTask = m_activityStatusDismissTask = 0;

    m_requiresExplicitThreadSelection = true;
    setFocusedThreadIDs(std::nullopt);
    setLibraryFilters(LibraryFilters());
    setLibrarySearchQuery(QString());
    setLibrarySearchHits({}, 0);
    setSelectedThreadID(std::nullopt);
    setSelectedThread(std::nullopt);
    setThreadSearchQuery(QString());
    assign(m_threadSearchResults, QList<ThreadSearchResult>(), &AppViewModel::threadSearchResultsChanged);
    assign(m_currentSearchResultIndex, 0, &AppViewModel::currentSearchResultIndexChanged);
    setFocus(std::nullopt, std::nullopt);
    setThreads({});
    setParticipantOptions({});
    m_mergedComponents.clear();
    m_visibleIDByRawID.clear();
    m_visibleTitleByID.clear();
    setShowingImportSheet(false);
    setActivityStatusBanner(std::nullopt);
    setAlertInfo(std::nullopt);
    setStatusMessage(defaultStatusMessage);
}

void AppViewModel::showActivityStatus(const OptionalString& message, bool showsProgress,
                                      std::optional<std::chrono::milliseconds> autoDismissAfter)
{
    m_scheduler->cancel(m_activityStatusDismissTask);
    m_activityStatusDismissTask = 0;
    if (!message) {
        setActivityStatusBanner(std::nullopt);
        return;
    }
    const ActivityStatusBanner banner{*message, showsProgress};
    setActivityStatusBanner(banner);
    if (!autoDismissAfter)
        return;
    QPointer<AppViewModel> guard(this);
    m_activityStatusDismissTask = m_scheduler->start(*autoDismissAfter, [guard, banner] {
        if (!guard)
            return;
        guard->m_activityStatusDismissTask = 0;
        if (guard->m_activityStatusBanner == banner)
            guard->setActivityStatusBanner(std::nullopt);
    });
}
