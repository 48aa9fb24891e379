/*
 * Tests library-wide and in-conversation search on AppViewModel, stepping debounce delays with the
 * fixture's controllable clock m_clock. Rescheduling a library search restarts its delay, and
 * blank queries clear the results at once without scheduling anything. Library hits are reported
 * under the visible entry that shows them and counted per conversation. Conversation search
 * focuses and scrolls to the first hit, searches a merged entry across its parts, and drops an
 * earlier query's results when a later one is started.
 */
#include "ViewModelFixture.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// Collects the message ids of the hits in result order, so whole result lists can be compared.
QList<QString> messageIDs(const QList<ThreadSearchResult>& hits)
{
    QList<QString> ids;
    for (const ThreadSearchResult& hit : hits)
        ids.append(hit.messageID);
    return ids;
}

} // namespace

TEST_F(ViewModelFixture, LibrarySearchIsDebouncedAndMapsHitsToVisibleEntries)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    QSignalSpy published(m_model.get(), &AppViewModel::librarySearchResultsChanged);
    // Schedules happen at t=0, 100 and 200 ms, and each replaces the one before. The last one is
    // due at 200+250 = 450 ms, the loop leaves the clock at 300 ms, and 300+149 = 449 is still 1
    // ms short, so only the next advance fires it.
    for (const QString& typed : {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf")}) {
        m_model->setLibrarySearchQuery(typed);
        m_model->scheduleLibrarySearch(250ms);
        m_clock->advance(100ms);
    }
    EXPECT_EQ(published.count(), 0);
    m_clock->advance(149ms);
    AppTestSupport::settle();
    EXPECT_EQ(published.count(), 0);
    m_clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&published] { return published.count() > 0; }));
    EXPECT_EQ(published.count(), 1);

    // "Café" in a1 and "cafe" in a2: both carry the merged entry's id and title, one conversation.
    const QList<LibrarySearchResult>& hits = m_model->librarySearchResults();
    // The two hits come from different stored conversations, but both are reported under the
    // merged entry, so the conversation count is 1.
    ASSERT_EQ(hits.size(), 2);
    for (const LibrarySearchResult& hit : hits) {
        EXPECT_EQ(hit.threadID, mergedID());
        EXPECT_EQ(hit.threadTitle, m_model->visibleThreadTitleByID().value(mergedID()));
    }
    EXPECT_EQ(m_model->librarySearchConversationCount(), 1);
}

// group lies outside the focused list, so no visible entry shows it; its hit keeps the stored id
// and the stored title "Group".
TEST_F(ViewModelFixture, LibraryHitsOutsideTheFocusKeepStoredIDAndTitle)
{
    m_model->setFocusedThreadIDs(QSet<QString>{QStringLiteral("solo")});
    refresh(false);
    m_model->setLibrarySearchQuery(QStringLiteral("group"));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->refreshLibrarySearch()));
    ASSERT_EQ(m_model->librarySearchResults().size(), 1);
    EXPECT_EQ(m_model->librarySearchResults().first().threadID, u"group");
    EXPECT_EQ(m_model->librarySearchResults().first().threadTitle, u"Group");
}

TEST_F(ViewModelFixture, BlankQueriesClearWithoutSearchingAndKeepTheText)
{
    m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->refreshLibrarySearch()));
    ASSERT_FALSE(m_model->librarySearchResults().isEmpty());
    // A whitespace-only query empties the results and the count at once, keeps the typed text as
    // it is, and schedules nothing on the clock.
    m_model->setLibrarySearchQuery(QStringLiteral("   "));
    m_model->scheduleLibrarySearch(250ms);
    EXPECT_TRUE(m_model->librarySearchResults().isEmpty());
    EXPECT_EQ(m_model->librarySearchConversationCount(), 0);
    EXPECT_EQ(m_model->librarySearchQuery(), u"   ");
    EXPECT_EQ(m_clock->pendingCount(), 0);

    // A one-character library query is still searched, unlike conversation search below.
    // clearLibrarySearch cancels the pending run and empties the query.
    m_model->setLibrarySearchQuery(QStringLiteral("p"));
    m_model->scheduleLibrarySearch(0ms);
    EXPECT_EQ(m_clock->pendingCount(), 1); // one character is searched in the library
    m_model->clearLibrarySearch();
    EXPECT_EQ(m_clock->pendingCount(), 0);
    EXPECT_TRUE(m_model->librarySearchQuery().isEmpty());
}

TEST_F(ViewModelFixture, ConversationSearchFocusesFirstHitWithoutAnimation)
{
    selectExplicitly(QStringLiteral("solo"));
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    m_model->scheduleThreadSearch(280ms);
    // The model passes the delay to the clock unchanged.
    EXPECT_EQ(m_clock->requestedDelays().last(), 280ms);
    m_clock->advance(280ms);
    ASSERT_TRUE(waitUntil([this] { return !m_model->threadSearchResults().isEmpty(); }));
    EXPECT_EQ(messageIDs(m_model->threadSearchResults()),
              (QList<QString>{messageID(QStringLiteral("solo"), QStringLiteral("s1")),
                              messageID(QStringLiteral("solo"), QStringLiteral("s2")),
                              messageID(QStringLiteral("solo"), QStringLiteral("s3"))}));
    // The first hit in result order, s1, receives the focus, and the scroll jumps to it without
    // animation.
    EXPECT_EQ(m_model->focusedMessageID(), messageID(QStringLiteral("solo"), QStringLiteral("s1")));
    ASSERT_TRUE(m_model->scrollRequest());
    EXPECT_FALSE(m_model->scrollRequest()->animated);
    EXPECT_EQ(m_model->scrollRequest()->target,
              TranscriptScrollTarget::forMessage(messageID(QStringLiteral("solo"), QStringLiteral("s1"))));

    // one user-perceived character clears hits, focus and scroll at once
    m_model->setThreadSearchQuery(QStringLiteral(" e\u0301 "));
    m_model->scheduleThreadSearch(280ms);
    EXPECT_TRUE(m_model->threadSearchResults().isEmpty());
    EXPECT_FALSE(m_model->focusedMessageID());
    EXPECT_FALSE(m_model->scrollRequest());
    EXPECT_EQ(m_clock->pendingCount(), 0);
}

TEST_F(ViewModelFixture, MergedEntryIsSearchedInMemoryAcrossItsParts)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    // The query is set before the selection, so the hits checked below come only from the search
    // that the detail load ran again.
    m_model->setThreadSearchQuery(QStringLiteral("CAFE"));
    selectExplicitly(mergedID());
    // the load re-ran the search on the new detail
    const QList<ThreadSearchResult>& hits = m_model->threadSearchResults();
    ASSERT_EQ(hits.size(), 2);
    // A hit from a part of the merged entry has an id with a "merged-" prefix, while messageID
    // keeps the stored message id. The snippet keeps the original "Café", although the query was
    // "CAFE".
    EXPECT_EQ(hits[0].id, QStringLiteral("merged-") + messageID(QStringLiteral("a1"), QStringLiteral("m2")));
    EXPECT_EQ(hits[0].snippet, u"Caf\u00E9 downtown");
    EXPECT_EQ(hits[1].messageID, messageID(QStringLiteral("a2"), QStringLiteral("m1")));
}

// Both searches are allowed to finish. Only the later query's hit (s4) may remain, and the dropped
// earlier search must not raise an alert.
TEST_F(ViewModelFixture, ChangingTheFieldDropsTheSlowerEarlierSearch)
{
    selectExplicitly(QStringLiteral("solo"));
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    QFuture<void> early = m_model->refreshThreadSearch();
    m_model->setThreadSearchQuery(QStringLiteral("bye"));
    QFuture<void> late = m_model->refreshThreadSearch();
    ASSERT_TRUE(AppTestSupport::waitFor(early));
    ASSERT_TRUE(AppTestSupport::waitFor(late));
    EXPECT_EQ(messageIDs(m_model->threadSearchResults()),
              QList<QString>{messageID(QStringLiteral("solo"), QStringLiteral("s4"))});
    EXPECT_FALSE(m_model->alertInfo());
}
