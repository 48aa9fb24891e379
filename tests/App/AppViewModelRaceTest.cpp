/*
 * Drives AppViewModel with a ControlledArchiveStore, whose calls stay pending until the test
 * finishes, fails or cancels them by call index, and a ManualDelayScheduler for time. This lets
 * the test choose the order in which asynchronous answers arrive. The tests check that answers
 * belonging to a session ended by resetSessionForPrivacy, or to a refresh, load or search
 * overtaken by a newer one, publish nothing and raise no alert, while their futures still finish.
 * Other tests cover busy-token counting, banner timer replacement, scroll request identity, and
 * handing an old detail to the global thread pool to be freed. AppTestSupport::settle is called
 * after answers so that the work they trigger has run before the checks.
 */
#include "App/AppViewModel.h"
#include "AppTestSupport.h"
#include "ControlledArchiveStore.h"
#include "ManualDelayScheduler.h"

#include <QMetaProperty>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

using namespace std::chrono_literals;

namespace {

// The participant address is built from the id, so rows with different ids never share a
// participant set. A merge happens only when a test gives two rows the same names.
ThreadSummary row(const QString& id)
{
    ThreadSummary summary;
    summary.id = id;
    summary.title = id;
    summary.participantNames = {id + QStringLiteral("@example.org"), QStringLiteral("You")};
    summary.importedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    return summary;
}

// Holds one message with id "<id>-m" and body "pizza", so in-conversation searches for "pizza" can
// land on it.
ThreadDetail detail(const QString& id)
{
    ThreadDetail result;
    result.id = id;
    result.title = id;
    MessageRecord message;
    message.id = id + QStringLiteral("-m");
    message.bodyText = QStringLiteral("pizza");
    message.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    result.messages = {message};
    return result;
}

// A hit pointing at messageID, with fixed values in the other fields.
ThreadSearchResult threadHit(const QString& messageID)
{
    return {QStringLiteral("fts-") + messageID, messageID, QStringLiteral("Ann"), QDateTime(), QStringLiteral("pizza")};
}

class ViewModelRaceTest : public ::testing::Test {
protected:
    // Settings are reset and contact names switched off before the model is built, so titles come
    // only from the rows.
    void SetUp() override
    {
        AppTestSupport::resetSettingsAndContacts();
        m_settings = std::make_shared<AppSettings>();
        m_settings->setUseContactsNames(false);
        m_model = std::make_unique<AppViewModel>(m_store, m_clock, m_settings);
    }
    void TearDown() override
    {
        // The model is destroyed first, and any queued work is then run before the next test.
        m_model.reset();
        AppTestSupport::settle();
    }

    // Finishes the pending list and options reads of the oldest unfinished refresh.
    void finishRefresh(const QList<ThreadSummary>& rows)
    {
        m_store->finish(m_store->pending(QStringLiteral("loadThreadSummaries")), rows);
        m_store->finish(m_store->pending(QStringLiteral("loadParticipantOptions")), QList<ParticipantRecord>());
        AppTestSupport::settle();
    }
    // Answers every pending detail load (the refresh's own and the selection's) with that entry.
    void finishLoads(const QString& id)
    {
        // pending returns -1 when no call of that name is left, which ends the loop.
        for (qsizetype load = m_store->pending(QStringLiteral("loadThreadDetail")); load >= 0;
             load = m_store->pending(QStringLiteral("loadThreadDetail")))
            m_store->finish(load, std::optional<ThreadDetail>(detail(id)));
        AppTestSupport::settle();
    }
    // Lists the rows and opens one of them as the user does.
    void open(const QString& id)
    {
        // Auto-selection is on here, so the refresh's own detail load is answered by finishLoads
        // elsewhere. The explicit selection below then gets its own load.
        m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
        QFuture<void> refreshed = m_model->refreshLibrary(false);
        finishRefresh({row(QStringLiteral("a")), row(QStringLiteral("b"))});
        ASSERT_TRUE(refreshed.isFinished());
        m_model->setSelectedThreadID(id);
        AppTestSupport::settle();
        // Answers the load started by the selection, so selectedThread holds the entry when open
        // returns.
        m_store->finish(m_store->pending(QStringLiteral("loadThreadDetail")), std::optional<ThreadDetail>(detail(id)));
        AppTestSupport::settle();
        ASSERT_TRUE(m_model->selectedThread());
    }

    // Shared with the model. Tests read its call log by index and answer calls in any order.
    std::shared_ptr<ControlledArchiveStore> m_store = std::make_shared<ControlledArchiveStore>();
    std::shared_ptr<ManualDelayScheduler> m_clock = std::make_shared<ManualDelayScheduler>();
    std::shared_ptr<AppSettings> m_settings;
    std::unique_ptr<AppViewModel> m_model;
};

} // namespace

TEST_F(ViewModelRaceTest, ResetAnnouncesEveryFieldWithoutAStoreCall)
{
    const QMetaObject* meta = m_model->metaObject();
    QList<std::pair<QString, std::shared_ptr<QSignalSpy>>> spies;
    // Starting at propertyOffset skips the properties QObject declares, so only the view model's
    // own properties are spied on.
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        spies.append({QString::fromLatin1(property.name()),
                      std::make_shared<QSignalSpy>(m_model.get(), property.notifySignal())});
    }
    // Each property's notify signal must fire exactly once, except for the three left untouched,
    // and the store must not be called at all.
    m_model->resetSessionForPrivacy();
    AppTestSupport::settle();
    const QStringList untouched = {QStringLiteral("hasStoredConversations"), QStringLiteral("isBusy"),
                                   QStringLiteral("initialAppFlow")};
    for (const auto& [name, spy] : spies)
        EXPECT_EQ(spy->count(), untouched.contains(name) ? 0 : 1) << name.toStdString();
    EXPECT_EQ(m_store->callCount(), 0);
}

TEST_F(ViewModelRaceTest, ResetWithASelectionEndsEmptyWithoutAStoreCall)
{
    open(QStringLiteral("a"));
    const qsizetype calls = m_store->callCount();
    m_model->resetSessionForPrivacy();
    AppTestSupport::settle();
    EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
    EXPECT_FALSE(m_model->selectedThread());
    EXPECT_TRUE(m_model->threads().isEmpty());
    EXPECT_EQ(m_store->callCount(), calls);
    // One reset moves the session epoch to 1.
    EXPECT_EQ(m_model->sessionEpoch(), 1u);
}

TEST_F(ViewModelRaceTest, RefreshOfAnEarlierSessionPublishesNothingButEnds)
{
    // The reset comes before either read is answered, so the rows belong to an ended session and
    // are not published. The future still finishes.
    QFuture<void> refreshed = m_model->refreshLibrary(true);
    m_model->resetSessionForPrivacy();
    finishRefresh({row(QStringLiteral("a"))});
    EXPECT_TRUE(refreshed.isFinished());
    EXPECT_TRUE(m_model->threads().isEmpty());
    EXPECT_FALSE(m_model->hasStoredConversations());

    QFuture<void> failing = m_model->refreshLibrary(true);
    m_model->resetSessionForPrivacy();
    // The failure also belongs to the ended session, so no alert is raised.
    m_store->fail(m_store->pending(QStringLiteral("loadThreadSummaries")), QStringLiteral("locked"));
    m_store->finish(m_store->pending(QStringLiteral("loadParticipantOptions")), QList<ParticipantRecord>());
    AppTestSupport::settle();
    EXPECT_TRUE(failing.isFinished());
    EXPECT_FALSE(m_model->alertInfo());
}

TEST_F(ViewModelRaceTest, TwoRefreshesFinishingInReverseOrderKeepTheNewest)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    QFuture<void> first = m_model->refreshLibrary(true);
    QFuture<void> second = m_model->refreshLibrary(true);
    // the second one's reads were queued after the first one's
    m_store->finish(3, QList<ParticipantRecord>());
    m_store->finish(2, QList<ThreadSummary>{row(QStringLiteral("new"))});
    AppTestSupport::settle();
    EXPECT_EQ(m_model->threads().size(), 1);
    EXPECT_EQ(m_model->selectedThreadID(), u"new");
    finishLoads(QStringLiteral("new"));
    EXPECT_TRUE(second.isFinished());
    // The first refresh is still waiting for its own two reads.
    EXPECT_FALSE(first.isFinished());

    // the older one, listing a conversation deleted since, publishes nothing and ends with the newest
    m_store->finish(0, QList<ThreadSummary>{row(QStringLiteral("deleted")), row(QStringLiteral("new"))});
    m_store->finish(1, QList<ParticipantRecord>());
    AppTestSupport::settle();
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(m_model->threads().size(), 1);
    EXPECT_EQ(m_model->threads().first().id, u"new");

    // an overtaken refresh that fails raises no alert and waits for the newest to end
    const qsizetype base = m_store->callCount();
    QFuture<void> failing = m_model->refreshLibrary(true);
    QFuture<void> newest = m_model->refreshLibrary(true);
    // The failing refresh is older than `newest`. Its future stays open until the newest refresh
    // and its loads have finished.
    m_store->fail(base, QStringLiteral("busy"));
    m_store->finish(base + 1, QList<ParticipantRecord>());
    AppTestSupport::settle();
    EXPECT_FALSE(m_model->alertInfo());
    EXPECT_FALSE(failing.isFinished());
    m_store->finish(base + 2, QList<ThreadSummary>{row(QStringLiteral("new"))});
    m_store->finish(base + 3, QList<ParticipantRecord>());
    AppTestSupport::settle();
    finishLoads(QStringLiteral("new"));
    EXPECT_TRUE(newest.isFinished());
    EXPECT_TRUE(failing.isFinished());
}

TEST_F(ViewModelRaceTest, ResetDuringALoadDropsItsDetailAndItsFailure)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_model->setSelectedThreadID(QStringLiteral("a"));
    AppTestSupport::settle();
    // The load index is captured before the reset, so it can be failed after the same entry has
    // been chosen again.
    const qsizetype load = m_store->pending(QStringLiteral("loadThreadDetail"));
    m_model->resetSessionForPrivacy();
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_model->setSelectedThreadID(QStringLiteral("a")); // the same entry chosen again after the unlock
    AppTestSupport::settle();
    m_store->fail(load, QStringLiteral("gone"));
    AppTestSupport::settle();
    EXPECT_FALSE(m_model->alertInfo());
    EXPECT_FALSE(m_model->selectedThread());
}

// The store answers in order, but an answer ready before it is waited for is handed over at once, so an earlier
// load of the entry can still arrive after a later one.
TEST_F(ViewModelRaceTest, AnEarlierLoadOfTheEntryEndingLastChangesNothing)
{
    // An earlier load can end in two ways: with no detail, or with a failure. Each must be ignored
    // once a later load has answered.
    const std::function<void(qsizetype)> earlierEndings[] = {
        [this](qsizetype load) { m_store->finish(load, std::optional<ThreadDetail>()); },
        [this](qsizetype load) { m_store->fail(load, QStringLiteral("busy")); },
    };
    for (const auto& endEarlier : earlierEndings) {
        // Each pass starts from a fresh session.
        m_model->resetSessionForPrivacy();
        open(QStringLiteral("a"));
        m_model->setSelectedThreadID(QStringLiteral("b"));
        AppTestSupport::settle();
        const qsizetype earlier = m_store->pending(QStringLiteral("loadThreadDetail"));
        QFuture<void> refreshed = m_model->refreshLibrary(false);
        finishRefresh({row(QStringLiteral("a")), row(QStringLiteral("b"))});
        // The refresh's own detail load is the last call made, so its index is callCount - 1.
        const qsizetype later = m_store->callCount() - 1;
        ASSERT_EQ(m_store->call(later).name, u"loadThreadDetail");
        m_store->finish(later, std::optional<ThreadDetail>(detail(QStringLiteral("b"))));
        AppTestSupport::settle();
        EXPECT_TRUE(refreshed.isFinished());
        endEarlier(earlier);
        AppTestSupport::settle();
        ASSERT_TRUE(m_model->selectedThread());
        EXPECT_EQ(m_model->selectedThread()->id, u"b");
        EXPECT_FALSE(m_model->alertInfo());
    }
}

TEST_F(ViewModelRaceTest, ResetDuringSearchesDropsTheirHitsAndFailures)
{
    open(QStringLiteral("a"));
    m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
    QFuture<void> library = m_model->refreshLibrarySearch();
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    QFuture<void> conversation = m_model->refreshThreadSearch();
    m_model->resetSessionForPrivacy();
    // The same text is set again after the reset, yet the stale hits are still dropped. Matching
    // query text alone therefore does not let old results through.
    m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
    m_store->finish(m_store->pending(QStringLiteral("searchLibrary")),
                    QList<LibrarySearchResult>{
                        LibrarySearchResult{QStringLiteral("h"), QStringLiteral("a"), {}, {}, {}, {}, {}, {}}});
    m_store->fail(m_store->pending(QStringLiteral("searchInThread")), QStringLiteral("boom"));
    AppTestSupport::settle();
    EXPECT_TRUE(library.isFinished());
    EXPECT_TRUE(conversation.isFinished());
    EXPECT_TRUE(m_model->librarySearchResults().isEmpty());
    EXPECT_FALSE(m_model->alertInfo());
}

TEST_F(ViewModelRaceTest, SupersededSearchEndsSilentlyAndFailureAlerts)
{
    open(QStringLiteral("a"));
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    QFuture<void> superseded = m_model->refreshThreadSearch();
    // A cancelled search counts as superseded: its future finishes and no alert is raised.
    m_store->cancel(m_store->pending(QStringLiteral("searchInThread")));
    AppTestSupport::settle();
    EXPECT_TRUE(superseded.isFinished());
    EXPECT_FALSE(m_model->alertInfo());

    QFuture<void> published = m_model->refreshThreadSearch();
    m_store->finish(m_store->pending(QStringLiteral("searchInThread")),
                    QList<ThreadSearchResult>{threadHit(QStringLiteral("a-m"))});
    AppTestSupport::settle();
    ASSERT_EQ(m_model->threadSearchResults().size(), 1);

    QFuture<void> failing = m_model->refreshThreadSearch();
    // A real failure shows "Search Failed" with the store's message. It keeps the hits and focus
    // from the previous search.
    m_store->fail(m_store->pending(QStringLiteral("searchInThread")), QStringLiteral("disk I/O error"));
    AppTestSupport::settle();
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Search Failed");
    EXPECT_EQ(m_model->alertInfo()->message, u"disk I/O error");
    EXPECT_EQ(m_model->threadSearchResults().size(), 1);
    EXPECT_EQ(m_model->focusedMessageID(), u"a-m");
}

TEST_F(ViewModelRaceTest, TypingWithinTheDelayStartsOneLibrarySearch)
{
    // The searches are scheduled at 0, 50 and 100 ms, each replacing the last, and the loop ends
    // at 150 ms. Advancing 250 ms reaches 400 ms, past the last deadline at 350 ms. The result is
    // one search, for "piz".
    for (const QString& typed : {QStringLiteral("p"), QStringLiteral("pi"), QStringLiteral("piz")}) {
        m_model->setLibrarySearchQuery(typed);
        m_model->scheduleLibrarySearch(250ms);
        m_clock->advance(50ms);
    }
    m_clock->advance(250ms);
    EXPECT_EQ(m_store->callNames(), QStringList{QStringLiteral("searchLibrary")});
    EXPECT_EQ(m_store->call(0).arguments, QStringList{QStringLiteral("piz")});

    // a late result for an older text is dropped; the newer search publishes
    m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
    m_model->scheduleLibrarySearch(0ms);
    m_clock->advance(0ms);
    // The newer search is call 1 and is answered before the older call 0. The older answer arrives
    // last and is dropped.
    m_store->finish(1, QList<LibrarySearchResult>{
                           LibrarySearchResult{QStringLiteral("new"), QStringLiteral("b"), {}, {}, {}, {}, {}, {}}});
    m_store->finish(0, QList<LibrarySearchResult>{
                           LibrarySearchResult{QStringLiteral("old"), QStringLiteral("a"), {}, {}, {}, {}, {}, {}}});
    AppTestSupport::settle();
    ASSERT_EQ(m_model->librarySearchResults().size(), 1);
    EXPECT_EQ(m_model->librarySearchResults().first().id, u"new");
}

TEST_F(ViewModelRaceTest, ImportFinishingAfterAResetGivesTheStoredIDWithoutShowingAnything)
{
    QFuture<std::optional<QString>> imported =
        m_model->importParsedArchive(AppTestSupport::conversation(QStringLiteral("n"), QStringLiteral("N"), {}, {}));
    m_model->resetSessionForPrivacy();
    // The future still returns the stored id. Nothing is selected, no banner is shown, and no
    // refresh starts, as no list read is pending.
    m_store->finish(m_store->pending(QStringLiteral("importArchive")), QStringLiteral("n"));
    AppTestSupport::settle();
    ASSERT_TRUE(imported.isFinished());
    EXPECT_EQ(imported.result(), QStringLiteral("n"));
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
    EXPECT_FALSE(m_model->activityStatusBanner());
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
    EXPECT_EQ(m_store->pending(QStringLiteral("loadThreadSummaries")), -1);

    QFuture<std::optional<QString>> failing =
        m_model->importParsedArchive(AppTestSupport::conversation(QStringLiteral("n"), QStringLiteral("N"), {}, {}));
    m_model->resetSessionForPrivacy();
    // An import failure is alerted even when the session ended before it failed.
    m_store->fail(m_store->pending(QStringLiteral("importArchive")), QStringLiteral("disk full"));
    AppTestSupport::settle();
    EXPECT_EQ(failing.result(), std::nullopt);
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Import Failed");
}

TEST_F(ViewModelRaceTest, DeletionFinishingAfterAResetStillAlertsItsFailure)
{
    open(QStringLiteral("a"));
    QFuture<void> deleting = m_model->deleteSelectedThread();
    m_model->resetSessionForPrivacy();
    // A failed deletion is alerted after a reset and starts no refresh.
    m_store->fail(m_store->pending(QStringLiteral("deleteThread")), QStringLiteral("locked"));
    AppTestSupport::settle();
    EXPECT_TRUE(deleting.isFinished());
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Delete Failed");
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_EQ(m_store->pending(QStringLiteral("loadThreadSummaries")), -1);
}

TEST_F(ViewModelRaceTest, BusyLastsUntilTheLastOperationEnds)
{
    open(QStringLiteral("a"));
    QFuture<void> deleting = m_model->deleteSelectedThread();
    // The token and its copy share one hold. Releasing the copy ends busy and also makes `bulk`
    // inactive.
    AppViewModel::BusyToken bulk = m_model->beginBusy();
    AppViewModel::BusyToken copy = bulk;
    // Answering the deletion starts a refresh and its detail loads, which are answered in turn.
    m_store->finish(m_store->pending(QStringLiteral("deleteThread")));
    finishRefresh({row(QStringLiteral("b"))});
    finishLoads(QStringLiteral("b"));
    EXPECT_TRUE(deleting.isFinished());
    EXPECT_TRUE(m_model->isBusy());
    copy.release();
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_FALSE(bulk.isActive());
}

TEST_F(ViewModelRaceTest, FailedLoadKeepsDetailAndDropsThePendingFocus)
{
    open(QStringLiteral("a"));
    LibrarySearchResult hit;
    hit.threadID = QStringLiteral("b");
    hit.messageID = QStringLiteral("b-m");
    // The hit is in entry "b", so its focus waits for b's load, which then fails.
    m_model->openLibrarySearchResult(hit);
    AppTestSupport::settle();
    m_store->fail(m_store->pending(QStringLiteral("loadThreadDetail")), QStringLiteral("unreadable"));
    AppTestSupport::settle();
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Unable to Load Thread");
    // The failed load leaves the previous detail in place.
    EXPECT_EQ(m_model->selectedThread()->id, u"a");

    // a later successful load of that entry does not bring the dropped focus back
    m_model->setFocusedThreadIDs(std::nullopt);
    // With a query set, the later load also runs an in-conversation search. An empty search result
    // keeps the focus empty.
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    QFuture<void> loaded = m_model->loadSelectedThread();
    m_store->finish(m_store->pending(QStringLiteral("loadThreadDetail")),
                    std::optional<ThreadDetail>(detail(QStringLiteral("b"))));
    m_store->finish(m_store->pending(QStringLiteral("searchInThread")), QList<ThreadSearchResult>{});
    AppTestSupport::settle();
    EXPECT_TRUE(loaded.isFinished());
    EXPECT_FALSE(m_model->focusedMessageID());
}

TEST_F(ViewModelRaceTest, SwitchingConversationsFreesThePreviousDetailOnAPoolThread)
{
    open(QStringLiteral("a"));
    const QList<MessageRecord> previous = m_model->selectedThread()->messages;
    // Every pool thread held, so a hand-over to the pool stays visible until they are let go.
    QThreadPool* pool = QThreadPool::globalInstance();
    // Every pool thread is occupied, so work handed to the pool cannot run until the semaphore
    // releases them.
    const int threads = pool->maxThreadCount();
    QSemaphore running;
    QSemaphore release;
    for (int thread = 0; thread < threads; ++thread) {
        pool->start([&running, &release] {
            running.release();
            release.acquire();
        });
    }
    // Blocks until every pool thread has started and is holding.
    running.acquire(threads);

    m_model->setSelectedThreadID(QStringLiteral("b"));
    AppTestSupport::settle();
    m_store->finish(m_store->pending(QStringLiteral("loadThreadDetail")),
                    std::optional<ThreadDetail>(detail(QStringLiteral("b"))));
    AppTestSupport::settle();
    ASSERT_EQ(m_model->selectedThread()->id, u"b");
    // While the pool is blocked, the model's old detail still shares its message list with
    // `previous`. Once the pool frees it, `previous` is the only owner.
    EXPECT_FALSE(previous.isDetached()) << "the view model's copy waits for a pool thread";
    release.release(threads);
    pool->waitForDone();
    EXPECT_TRUE(previous.isDetached());
}

TEST_F(ViewModelRaceTest, BannerDismissalFollowsTheLastCall)
{
    const QString text = QStringLiteral("Done");
    m_model->showActivityStatus(text, false, 4000ms);
    m_clock->advance(3000ms);
    m_model->showActivityStatus(text, false, 4000ms);
    // The second call, at 3000 ms, restarts the 4000 ms timer, so the banner lasts until 7000 ms.
    m_clock->advance(3999ms);
    EXPECT_TRUE(m_model->activityStatusBanner());
    m_clock->advance(1ms);
    EXPECT_FALSE(m_model->activityStatusBanner());

    m_model->showActivityStatus(text, false, 4000ms);
    // A nullopt duration cancels the pending dismissal, so the banner stays.
    m_model->showActivityStatus(text, false, std::nullopt);
    m_clock->advance(10'000ms);
    EXPECT_TRUE(m_model->activityStatusBanner());

    // an equal banner assigned directly is cleared; a different one stays
    m_model->showActivityStatus(text, false, 4000ms);
    // The pending dismissal clears a banner that compares equal to the one it was set for, even
    // when that banner was assigned directly. A banner that differs is kept.
    m_model->setActivityStatusBanner(ActivityStatusBanner{text, false});
    m_clock->advance(4000ms);
    EXPECT_FALSE(m_model->activityStatusBanner());
    m_model->showActivityStatus(text, false, 4000ms);
    m_model->setActivityStatusBanner(ActivityStatusBanner{text, true});
    m_clock->advance(4000ms);
    EXPECT_TRUE(m_model->activityStatusBanner());
    EXPECT_EQ(m_store->callCount(), 0);
}

TEST(ScrollRequests, EveryRequestIsNewAndEqualTargetsHashEqually)
{
    const MessageScrollRequest a = MessageScrollRequest::toMessage(QStringLiteral("m"), true);
    const MessageScrollRequest b = MessageScrollRequest::toMessage(QStringLiteral("m"), true);
    // Two requests made with the same arguments still compare unequal. Their targets compare equal
    // and hash the same.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(qHash(a.target), qHash(b.target));
    const QDateTime day = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    EXPECT_EQ(TranscriptScrollTarget::forDay(day), TranscriptScrollTarget::forDay(day));
    EXPECT_NE(TranscriptScrollTarget::forDay(day), TranscriptScrollTarget::forMessage(QString()));
}

TEST_F(ViewModelRaceTest, MergedEntryWithThePreviousDetailStillShownIsSearchedByTheStore)
{
    open(QStringLiteral("a"));
    ThreadSummary first = row(QStringLiteral("m1"));
    ThreadSummary second = row(QStringLiteral("m2"));
    // Giving m1 and m2 the same participants makes the refresh merge them into one visible entry.
    first.participantNames = second.participantNames = {QStringLiteral("same@example.org"), QStringLiteral("You")};
    QFuture<void> refreshed = m_model->refreshLibrary(false);
    finishRefresh({row(QStringLiteral("a")), first, second});
    finishLoads(QStringLiteral("a"));
    ASSERT_TRUE(refreshed.isFinished());
    const QString merged = m_model->visibleThreadIDByRawThreadID().value(QStringLiteral("m1"));
    ASSERT_TRUE(m_model->mergedThreadComponentsByVisibleID().contains(merged));

    m_model->setSelectedThreadID(merged);
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    const qsizetype before = m_store->callCount();
    // The loaded messages still belong to "a", not to the merged entry. The search therefore goes
    // to the store, using the merged visible id as its first argument.
    QFuture<void> searched = m_model->refreshThreadSearch();
    // "a"'s messages are still loaded; they are not the merged entry's, so the store is asked (and finds nothing)
    ASSERT_EQ(m_store->callCount(), before + 1);
    EXPECT_EQ(m_store->call(before).name, u"searchInThread");
    EXPECT_EQ(m_store->call(before).arguments.first(), merged);
    m_store->finish(before, QList<ThreadSearchResult>{});
    AppTestSupport::settle();
    EXPECT_TRUE(searched.isFinished());
    EXPECT_TRUE(m_model->threadSearchResults().isEmpty());
}
