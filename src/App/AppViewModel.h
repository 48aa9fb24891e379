#pragma once

#include "App/AppSettings.h"
#include "App/AppViewModelTypes.h"
#include "App/DelayScheduler.h"
#include "App/InMemoryThreadSearch.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Database/ArchiveStoreInterface.h"
#include "Models/ThreadDateJumpIndex.h"
#include "Utilities/MainThreadFuture.h"

class DemoLibrarySeedProvider;
class MorrowlarkWiFiSyncServer;
class ThreadExports;
class ThreadJSONExporter;
class WiFiSend;
enum class PDFExportMode;

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

using OptionalThreadIDSet = std::optional<QSet<QString>>;
using OptionalString = std::optional<QString>;
using OptionalThreadDetail = std::optional<ThreadDetail>;
using OptionalScrollRequest = std::optional<MessageScrollRequest>;
using OptionalAlertInfo = std::optional<AppAlertInfo>;
using OptionalBanner = std::optional<ActivityStatusBanner>;

// The one main-thread model behind every window: the library list with one entry per person, the opened
// conversation, both searches, navigation, import and deletion. Every published property announces every
// assignment, equal values included. Asynchronous operations return futures that always finish; results that
// arrive after the session was reset, or after a newer request of their kind, publish nothing.
class AppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LibraryFilters libraryFilters READ libraryFilters WRITE setLibraryFilters NOTIFY libraryFiltersChanged)
    Q_PROPERTY(bool hasStoredConversations READ hasStoredConversations NOTIFY hasStoredConversationsChanged)
    Q_PROPERTY(QList<ThreadSummary> threads READ threads WRITE setThreads NOTIFY threadsChanged)
    Q_PROPERTY(QList<ParticipantRecord> participantOptions READ participantOptions NOTIFY participantOptionsChanged)
    Q_PROPERTY(OptionalThreadIDSet focusedThreadIDs READ focusedThreadIDs WRITE setFocusedThreadIDs NOTIFY
                   focusedThreadIDsChanged)
    Q_PROPERTY(
        OptionalString selectedThreadID READ selectedThreadID WRITE setSelectedThreadID NOTIFY selectedThreadIDChanged)
    Q_PROPERTY(OptionalThreadDetail selectedThread READ selectedThread NOTIFY selectedThreadChanged)
    Q_PROPERTY(
        QString librarySearchQuery READ librarySearchQuery WRITE setLibrarySearchQuery NOTIFY librarySearchQueryChanged)
    Q_PROPERTY(
        QList<LibrarySearchResult> librarySearchResults READ librarySearchResults NOTIFY librarySearchResultsChanged)
    Q_PROPERTY(int librarySearchConversationCount READ librarySearchConversationCount NOTIFY
                   librarySearchConversationCountChanged)
    Q_PROPERTY(
        QString threadSearchQuery READ threadSearchQuery WRITE setThreadSearchQuery NOTIFY threadSearchQueryChanged)
    Q_PROPERTY(QList<ThreadSearchResult> threadSearchResults READ threadSearchResults NOTIFY threadSearchResultsChanged)
    Q_PROPERTY(int currentSearchResultIndex READ currentSearchResultIndex NOTIFY currentSearchResultIndexChanged)
    Q_PROPERTY(OptionalString focusedMessageID READ focusedMessageID NOTIFY focusedMessageIDChanged)
    Q_PROPERTY(OptionalScrollRequest scrollRequest READ scrollRequest NOTIFY scrollRequestChanged)
    Q_PROPERTY(bool isShowingImportSheet READ isShowingImportSheet WRITE setShowingImportSheet NOTIFY
                   isShowingImportSheetChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(InitialAppFlow initialAppFlow READ initialAppFlow NOTIFY initialAppFlowChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(OptionalAlertInfo alertInfo READ alertInfo WRITE setAlertInfo NOTIFY alertInfoChanged)
    Q_PROPERTY(OptionalBanner activityStatusBanner READ activityStatusBanner WRITE setActivityStatusBanner NOTIFY
                   activityStatusBannerChanged)

public:
    static const QString defaultStatusMessage;
    static constexpr std::chrono::milliseconds statusBannerDuration{4000};
    static constexpr std::chrono::milliseconds jumpBannerDuration{3000};

    // Keeps the view model busy while any copy of it is alive; release() through any copy ends it at once.
    class BusyToken {
    public:
        BusyToken() = default;
        void release();
        bool isActive() const;

    private:
        friend class AppViewModel;
        struct Hold;
        std::shared_ptr<Hold> m_hold;
    };

    AppViewModel(std::shared_ptr<ArchiveStoreInterface> store, std::shared_ptr<DelayScheduler> scheduler,
                 std::shared_ptr<AppSettings> settings, QObject* parent = nullptr);
    ~AppViewModel() override;

    // MARK: published state
    const LibraryFilters& libraryFilters() const { return m_libraryFilters; }
    void setLibraryFilters(const LibraryFilters& filters);
    bool hasStoredConversations() const { return m_hasStoredConversations; }
    const QList<ThreadSummary>& threads() const { return m_threads; }
    void setThreads(const QList<ThreadSummary>& threads);
    const QList<ParticipantRecord>& participantOptions() const { return m_participantOptions; }
    const OptionalThreadIDSet& focusedThreadIDs() const { return m_focusedThreadIDs; }
    void setFocusedThreadIDs(const OptionalThreadIDSet& ids);
    const OptionalString& selectedThreadID() const { return m_selectedThreadID; }
    // A change of selection loads the new entry on the next turn of the event loop.
    void setSelectedThreadID(const OptionalString& id);
    const OptionalThreadDetail& selectedThread() const { return m_selectedThread; }
    const QString& librarySearchQuery() const { return m_librarySearchQuery; }
    void setLibrarySearchQuery(const QString& query);
    const QList<LibrarySearchResult>& librarySearchResults() const { return m_librarySearchResults; }
    int librarySearchConversationCount() const { return m_librarySearchConversationCount; }
    const QString& threadSearchQuery() const { return m_threadSearchQuery; }
    void setThreadSearchQuery(const QString& query);
    const QList<ThreadSearchResult>& threadSearchResults() const { return m_threadSearchResults; }
    int currentSearchResultIndex() const { return m_currentSearchResultIndex; }
    const OptionalString& focusedMessageID() const { return m_focusedMessageID; }
    const OptionalScrollRequest& scrollRequest() const { return m_scrollRequest; }
    bool isShowingImportSheet() const { return m_isShowingImportSheet; }
    void setShowingImportSheet(bool showing);
    bool isBusy() const { return m_busyCount > 0; }
    InitialAppFlow initialAppFlow() const { return m_initialAppFlow; }
    const QString& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString& message);
    const OptionalAlertInfo& alertInfo() const { return m_alertInfo; }
    void setAlertInfo(const OptionalAlertInfo& alert);
    const OptionalBanner& activityStatusBanner() const { return m_activityStatusBanner; }
    void setActivityStatusBanner(const OptionalBanner& banner);

    // MARK: collaborators and session
    // Copies outlive panels that keep working after they close (the import sheet's run, the Wi-Fi provider).
    std::shared_ptr<ArchiveStoreInterface> store() const { return m_store; }
    AppSettings& settings() const { return *m_settings; }
    // The names switches (welcome card, settings, import sheet): writes the setting, and turning names on after a
    // refusal asks for Contacts access again.
    void applyContactsNamesSwitch(bool enabled);
    ContactDisplayResolver& libraryContactsResolver() const { return *m_libraryContactsResolver; }
    ContactDisplayResolver& pdfContactsResolver() const { return *m_pdfContactsResolver; }

    bool requiresExplicitThreadSelectionAfterLaunch() const { return m_requiresExplicitThreadSelection; }
    void setRequiresExplicitThreadSelectionAfterLaunch(bool required);
    const QHash<QString, QList<QString>>& mergedThreadComponentsByVisibleID() const { return m_mergedComponents; }
    const QHash<QString, QString>& visibleThreadIDByRawThreadID() const { return m_visibleIDByRawID; }
    const QHash<QString, QString>& visibleThreadTitleByID() const { return m_visibleTitleByID; }

    // Bumped by every privacy reset; work started in an earlier epoch publishes nothing.
    quint64 sessionEpoch() const { return m_sessionEpoch; }
    // Set only by the root controller when it locks and unlocks; false until the first unlock.
    void setSessionUnlocked(bool unlocked);
    bool isSessionUnlocked() const { return m_isSessionUnlocked; }

    BusyToken beginBusy();

    // MARK: session
    QFuture<void> bootstrap();
    void resetSessionForPrivacy();
    void startContactsAuthorizationMonitoring();
    // No message clears the banner; no delay keeps it until it is replaced or cleared.
    void showActivityStatus(const OptionalString& message, bool showsProgress,
                            std::optional<std::chrono::milliseconds> autoDismissAfter);

    // MARK: refresh and selection
    QFuture<void> refreshLibrary(bool autoSelect);
    QFuture<void> loadSelectedThread();
    void clearSelectedThreadState();
    QFuture<void> revealImportedLibrary(const QList<QString>& selecting, bool focusedOnly);

    // MARK: searches
    void scheduleLibrarySearch(std::chrono::milliseconds delay);
    QFuture<void> refreshLibrarySearch();
    void clearLibrarySearch();
    void scheduleThreadSearch(std::chrono::milliseconds delay);
    QFuture<void> refreshThreadSearch();

    // MARK: navigation
    void focusSearchResult(int index);
    void navigateSearchResult(int delta);
    void openLibrarySearchResult(const LibrarySearchResult& hit);
    void jumpToDate(const QDateTime& date);
    void jumpToMonth(const QString& monthID);

    // MARK: import and deletion
    // The id the conversation was stored under (a suffixed one when another chat holds the archive id), or nothing
    // when the store failed.
    QFuture<std::optional<QString>> importParsedArchive(const ParsedArchivePayload& payload);
    QFuture<void> deleteSelectedThread();
    QFuture<void> deleteAllArchives();

    // MARK: exports
    // The saved files and the send to the phone are features of their own; these hand over to them.
    ThreadExports& exports() const { return *m_exports; }
    WiFiSend& wifiSend() const { return *m_wifiSend; }
    AppViewModel(std::shared_ptr<ArchiveStoreInterface> store, std::shared_ptr<DelayScheduler> scheduler,
                 std::shared_ptr<AppSettings> settings, ThreadJSONExporter jsonExporter, QObject* parent = nullptr);
    const ThreadJSONExporter& jsonExporter() const;
    // Per mille of the attachment bytes a running JSON export has read; absent while none runs.
    const std::optional<int>& exportProgress() const;
    QFuture<void> exportSelectedThreadPDF(PDFExportMode mode);
    QFuture<void> exportSelectedThreadJSON();
    QFuture<void> exportSelectedThreadCSV();
    QFuture<void> exportSelectedThreadText();
    QFuture<void> exportSelectedThreadHTML();
    QFuture<void> exportVisibleLibraryJSON();
    // Wi-Fi send
    // The server of the send whose window is open; none while no window is.
    MorrowlarkWiFiSyncServer* wifiSyncServer() const;
    void beginWiFiSyncToIPhoneForSelection();
    // Creates the server when none exists (an existing one keeps its scope), then starts it.
    void beginWiFiSyncToIPhone(const WiFiSyncScope& scope);
    // Stops the send and closes its window; the session lock calls it too.
    void endWiFiSyncToIPhone();

    // Support form
    // The scheduler of the view model's own delays, shared with views whose delays follow the same clock.
    const std::shared_ptr<DelayScheduler>& delayScheduler() const { return m_scheduler; }
    // Import sheet
    // Absent in the shipped start-up; a demonstration build sets one before the first import.
    std::shared_ptr<DemoLibrarySeedProvider> demoLibrarySeedProvider() const { return m_demoLibrarySeedProvider; }
    void setDemoLibrarySeedProvider(std::shared_ptr<DemoLibrarySeedProvider> provider);

signals:
    void libraryFiltersChanged();
    void hasStoredConversationsChanged();
    void threadsChanged();
    void participantOptionsChanged();
    void focusedThreadIDsChanged();
    void selectedThreadIDChanged();
    void selectedThreadChanged();
    void librarySearchQueryChanged();
    void librarySearchResultsChanged();
    void librarySearchConversationCountChanged();
    void threadSearchQueryChanged();
    void threadSearchResultsChanged();
    void currentSearchResultIndexChanged();
    void focusedMessageIDChanged();
    void scrollRequestChanged();
    void isShowingImportSheetChanged();
    void isBusyChanged();
    void initialAppFlowChanged();
    void statusMessageChanged();
    void alertInfoChanged();
    void activityStatusBannerChanged();
    // Exports
    void exportProgressChanged();

    // Wi-Fi send
    void wifiSyncServerChanged();

private:
    friend class ThreadExports;

    // What became of one store call: a value, an error's text, or a supersession.
    template <typename T> using StoreOutcome = FutureOutcome<T>;
    using VoidOutcome = FutureOutcome<void>;
    // A library hit to focus again once its conversation's detail and search are published.
    struct PendingFocus {
        QString threadID;
        QString messageID;
    };

    template <typename T, typename Handler> void onStoreResult(QFuture<T> future, Handler handler);
    template <typename Handler> void onStoreFinished(QFuture<void> future, Handler handler);
    template <typename Handler> void afterFinished(QFuture<void> future, Handler handler);

    template <typename T, typename Signal> void assign(T& field, T value, Signal changed)
    {
        field = std::move(value);
        emit(this->*changed)();
    }

    void setHasStoredConversations(bool value);
    void setParticipantOptions(const QList<ParticipantRecord>& options);
    void setSelectedThread(const OptionalThreadDetail& detail);
    void setInitialAppFlow(InitialAppFlow flow);
    void setLibrarySearchHits(const QList<LibrarySearchResult>& hits, int conversationCount);
    void setThreadSearchHits(const QList<ThreadSearchResult>& hits);
    void setFocus(const OptionalString& messageID, const OptionalScrollRequest& request);
    void showAlert(const QString& title, const QString& message);
    void announce(const QString& text, std::chrono::milliseconds duration);
    void endBusy();

    void publishRefresh(const QList<ThreadSummary>& summaries, const QList<ParticipantRecord>& options, bool autoSelect,
                        const std::shared_ptr<QPromise<void>>& promise);
    void finishSupersededRefresh(const std::shared_ptr<QPromise<void>>& promise, quint64 epoch);
    bool isListed(const QString& id) const;
    void applyPendingFocus(const QString& threadID);
    const InMemoryThreadSearch& inMemorySearch();
    const ThreadDateJumpIndex& jumpIndex(const Calendar& calendar);
    void focusMessage(const QString& messageID, bool animated);
    // Deletes the stored conversations one after the other; reports the first failure's text and how many
    // were deleted before it.
    void deleteStoredThreads(const QList<QString>& ids, qsizetype next,
                             const std::function<void(const OptionalString&, qsizetype)>& done);

    std::shared_ptr<ArchiveStoreInterface> m_store;
    std::shared_ptr<DelayScheduler> m_scheduler;
    std::shared_ptr<AppSettings> m_settings;
    ContactDisplayResolver* m_pdfContactsResolver;
    ContactDisplayResolver* m_libraryContactsResolver;

    LibraryFilters m_libraryFilters;
    bool m_hasStoredConversations = false;
    QList<ThreadSummary> m_threads;
    QList<ParticipantRecord> m_participantOptions;
    OptionalThreadIDSet m_focusedThreadIDs;
    OptionalString m_selectedThreadID;
    OptionalThreadDetail m_selectedThread;
    QString m_librarySearchQuery;
    QList<LibrarySearchResult> m_librarySearchResults;
    int m_librarySearchConversationCount = 0;
    QString m_threadSearchQuery;
    QList<ThreadSearchResult> m_threadSearchResults;
    int m_currentSearchResultIndex = 0;
    OptionalString m_focusedMessageID;
    OptionalScrollRequest m_scrollRequest;
    bool m_isShowingImportSheet = false;
    int m_busyCount = 0;
    InitialAppFlow m_initialAppFlow = InitialAppFlow::determining;
    QString m_statusMessage = defaultStatusMessage;
    OptionalAlertInfo m_alertInfo;
    OptionalBanner m_activityStatusBanner;

    bool m_hasBootstrapped = false;
    bool m_requiresExplicitThreadSelection = true;
    bool m_isSessionUnlocked = false;
    quint64 m_sessionEpoch = 0;
    quint64 m_refreshGeneration = 0;
    quint64 m_librarySearchGeneration = 0;
    quint64 m_threadSearchGeneration = 0;
    quint64 m_detailLoadGeneration = 0;
    QFuture<void> m_latestRefresh;
    QFuture<void> m_latestDetailLoad;
    DelayScheduler::Handle m_librarySearchTask = 0;
    DelayScheduler::Handle m_threadSearchTask = 0;
    DelayScheduler::Handle m_activityStatusDismissTask = 0;
    QHash<QString, QList<QString>> m_mergedComponents;
    QHash<QString, QString> m_visibleIDByRawID;
    QHash<QString, QString> m_visibleTitleByID;
    std::optional<PendingFocus> m_pendingFocus;
    std::optional<InMemoryThreadSearch> m_inMemorySearch;
    std::optional<ThreadDateJumpIndex> m_jumpIndex;
    QString m_jumpIndexCalendarKey;

    // The features' own objects, children of this one.
    ThreadExports* m_exports;
    WiFiSend* m_wifiSend;
    // Import sheet
    static bool isContactsReadable();
    void recheckContactsAuthorizationOnActivation();
    std::shared_ptr<DemoLibrarySeedProvider> m_demoLibrarySeedProvider;
    bool m_isWatchingContactsAuthorization = false;
    bool m_lastContactsReadable = false;
};

template <typename T, typename Handler> void AppViewModel::onStoreResult(QFuture<T> future, Handler handler)
{
    continueOnMainThread(std::move(future), this, std::move(handler));
}

template <typename Handler> void AppViewModel::onStoreFinished(QFuture<void> future, Handler handler)
{
    continueOnMainThread(std::move(future), this, std::move(handler));
}

template <typename Handler> void AppViewModel::afterFinished(QFuture<void> future, Handler handler)
{
    onStoreFinished(std::move(future), [handler = std::move(handler)](const VoidOutcome&) mutable { handler(); });
}
