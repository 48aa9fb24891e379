/*
 * Runs the two searches of the view model, one across the whole library and one inside the
 * selected conversation, and moves the transcript focus to their hits or to a date. Each search
 * waits out a delay through the scheduler and then asks the store. A generation counter, bumped on
 * every schedule, refresh and clear, is captured with the session epoch and the raw query when a
 * refresh starts, so a late reply is dropped and only the newest request publishes. A merged entry
 * is searched in its loaded messages instead of the store, and a pending focus brings a library
 * hit back after its conversation loads.
 */
#include "App/AppViewModel.h"

#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"

#include <algorithm>

// MARK: library search

void AppViewModel::scheduleLibrarySearch(std::chrono::milliseconds delay)
{
    // Cancelling the earlier task first makes the calls a debounce: only the last query typed
    // within the delay is searched.
    m_scheduler->cancel(m_librarySearchTask);
    m_librarySearchTask = 0;
    // An empty or all-space query clears the hits at once; bumping the generation makes any search
    // still in flight drop its reply.
    if (m_librarySearchQuery.trimmed().isEmpty()) {
        ++m_librarySearchGeneration;
        setLibrarySearchHits({}, 0);
        return;
    }
    // If the view model is destroyed before the delay ends, the guard turns null and the callback
    // does nothing.
    QPointer<AppViewModel> guard(this);
    m_librarySearchTask = m_scheduler->start(delay, [guard] {
        if (!guard)
            return;
        // Zeroed before the refresh, so the handle no longer names a task that has already run.
        guard->m_librarySearchTask = 0;
        guard->refreshLibrarySearch();
    });
}

QFuture<void> AppViewModel::refreshLibrarySearch()
{
    // The generation, epoch and untrimmed query are captured here so the reply can check that it
    // still answers the latest request.
    const quint64 generation = ++m_librarySearchGeneration;
    const quint64 epoch = m_sessionEpoch;
    const QString raw = m_librarySearchQuery;
    const QString query = raw.trimmed();
    if (query.isEmpty()) {
        setLibrarySearchHits({}, 0);
        return QtFuture::makeReadyFuture();
    }
    auto promise = startedPromise();
    onStoreResult(m_store->searchLibrary(query),
                  [this, generation, epoch, raw, promise](StoreOutcome<QList<LibrarySearchResult>> outcome) {
                      // A search the store superseded ends silently; its successor publishes.
                      if (epoch != m_sessionEpoch || outcome.canceled)
                          return promise->finish();
                      // A failure is reported even if the reply is stale, because this check comes
                      // before the generation check.
                      if (outcome.error) {
                          showAlert(QStringLiteral("Search Failed"), *outcome.error);
                          return promise->finish();
                      }
                      // A newer refresh or an edited query makes this reply stale; comparing the
                      // raw text also catches edits that only add or remove spaces.
                      if (generation != m_librarySearchGeneration || m_librarySearchQuery != raw)
                          return promise->finish();
                      QList<LibrarySearchResult> hits = std::move(*outcome.value);
                      QSet<QString> conversations;
                      for (LibrarySearchResult& hit : hits) {
                          // Store ids are mapped to the ids the library list shows, and titles are
                          // taken from that list. An id with no mapping keeps its stored id and
                          // title.
                          hit.threadID = m_visibleIDByRawID.value(hit.threadID, hit.threadID);
                          hit.threadTitle = m_visibleTitleByID.value(hit.threadID, hit.threadTitle);
                          conversations.insert(hit.threadID);
                      }
                      // The count is of distinct visible conversations, not of hits. Three hits in
                      // two raw conversations that map to one visible entry give 1.
                      setLibrarySearchHits(hits, static_cast<int>(conversations.size()));
                      promise->finish();
                  });
    return promise->future();
}

void AppViewModel::clearLibrarySearch()
{
    // The pending task is cancelled and the generation bumped before the query is emptied, so
    // neither a scheduled task nor a reply in flight can bring hits back.
    m_scheduler->cancel(m_librarySearchTask);
    m_librarySearchTask = 0;
    ++m_librarySearchGeneration;
    setLibrarySearchQuery(QString());
    setLibrarySearchHits({}, 0);
}

// MARK: conversation search

void AppViewModel::scheduleThreadSearch(std::chrono::milliseconds delay)
{
    m_scheduler->cancel(m_threadSearchTask);
    m_threadSearchTask = 0;
    // A query with fewer than two characters after trimming clears the hits, as an empty library
    // query does.
    if (!InMemoryThreadSearch::hasAtLeastCharacters(m_threadSearchQuery.trimmed(), 2)) {
        ++m_threadSearchGeneration;
        setThreadSearchHits({});
        return;
    }
    QPointer<AppViewModel> guard(this);
    m_threadSearchTask = m_scheduler->start(delay, [guard] {
        if (!guard)
            return;
        guard->m_threadSearchTask = 0;
        guard->refreshThreadSearch();
    });
}

const InMemoryThreadSearch& AppViewModel::inMemorySearch()
{
    // Built on first use from the selected detail's messages, or from an empty list when nothing
    // is selected, and reused while it holds a value.
    if (!m_inMemorySearch)
        m_inMemorySearch.emplace(m_selectedThread ? m_selectedThread->messages : QList<MessageRecord>());
    return *m_inMemorySearch;
}

QFuture<void> AppViewModel::refreshThreadSearch()
{
    const quint64 generation = ++m_threadSearchGeneration;
    const quint64 epoch = m_sessionEpoch;
    const QString raw = m_threadSearchQuery;
    const QString query = raw.trimmed();
    // The selection is captured as well, so a reply for a conversation the user has since left is
    // dropped.
    const OptionalString selection = m_selectedThreadID;
    if (!selection || !InMemoryThreadSearch::hasAtLeastCharacters(query, 2)) {
        setThreadSearchHits({});
        return QtFuture::makeReadyFuture();
    }
    // A merged entry spans several stored conversations, so only its loaded messages can be searched; a detail
    // left from the previous selection is not it.
    if (m_mergedComponents.contains(*selection) && m_selectedThread && m_selectedThread->id == *selection) {
        // Answered at once from the loaded messages, so the returned future is already finished.
        setThreadSearchHits(inMemorySearch().search(query));
        return QtFuture::makeReadyFuture();
    }
    auto promise = startedPromise();
    onStoreResult(m_store->searchInThread(*selection, query), [this, generation, epoch, raw, selection, promise](
                                                                  StoreOutcome<QList<ThreadSearchResult>> outcome) {
        if (epoch != m_sessionEpoch || outcome.canceled)
            return promise->finish();
        if (outcome.error) {
            showAlert(QStringLiteral("Search Failed"), *outcome.error);
            return promise->finish();
        }
        // A newer refresh, another selection or an edited query each make this reply stale.
        if (generation != m_threadSearchGeneration || m_selectedThreadID != selection || m_threadSearchQuery != raw)
            return promise->finish();
        setThreadSearchHits(*outcome.value);
        promise->finish();
    });
    return promise->future();
}

// MARK: navigation

void AppViewModel::focusMessage(const QString& messageID, bool animated)
{
    setFocus(messageID, MessageScrollRequest::toMessage(messageID, animated));
}

void AppViewModel::focusSearchResult(int index)
{
    // Out-of-range indexes are ignored. Otherwise the index and its signal are updated before the
    // transcript scrolls to the hit.
    if (index < 0 || index >= m_threadSearchResults.size())
        return;
    assign(m_currentSearchResultIndex, index, &AppViewModel::currentSearchResultIndexChanged);
    focusMessage(m_threadSearchResults[index].messageID, true);
}

void AppViewModel::navigateSearchResult(int delta)
{
    const int count = static_cast<int>(m_threadSearchResults.size());
    if (count == 0)
        return;
    int index = m_currentSearchResultIndex;
    for (int step = 0; step < count; ++step) {
        // Steps by delta with wraparound. With 5 hits, index 4 and delta 1 give ((5%5)+5)%5 = 0;
        // index 0 and delta -1 give (-1+5)%5 = 4.
        index = ((index + delta) % count + count) % count;
        // Hits on the message already focused are skipped, so several hits in one message don't
        // stall a step. If every hit is on that message, the loop runs count steps and ends back
        // on the starting index.
        if (!m_focusedMessageID || m_threadSearchResults[index].messageID != *m_focusedMessageID)
            break;
    }
    focusSearchResult(index);
}

void AppViewModel::openLibrarySearchResult(const LibrarySearchResult& hit)
{
    m_requiresExplicitThreadSelection = false;
    setSelectedThreadID(hit.threadID);
    focusMessage(hit.messageID, true);
    // The load of another entry ends by re-running the conversation search, which moves the focus to its
    // own first hit; the library hit is focused again after that.
    if (!m_selectedThread || m_selectedThread->id != hit.threadID)
        m_pendingFocus = PendingFocus{hit.threadID, hit.messageID};
}

const ThreadDateJumpIndex& AppViewModel::jumpIndex(const Calendar& calendar)
{
    // The detail brings its index; one built for another calendar is kept for the loaded detail and that calendar.
    const QString key = QString::fromUtf8(calendar.timeZone().id()) + QLatin1Char('|') + calendar.locale().name();
    if (!m_jumpIndex || m_jumpIndexCalendarKey != key) {
        // Rebuilt from the selected detail whenever the time zone id or the locale name changes.
        // The key joins them as "zone|locale", for example a zone id with "en_US" gives "<zone
        // id>|en_US". A detail must be selected; jumpToMonth checks this first.
        m_jumpIndex = m_selectedThread->dateJumpIndex(calendar);
        m_jumpIndexCalendarKey = key;
    }
    return *m_jumpIndex;
}

void AppViewModel::jumpToDate(const QDateTime& date)
{
    // The empty check also keeps std::prev below valid.
    if (!m_selectedThread || m_selectedThread->messages.isEmpty())
        return;
    const Calendar calendar = Calendar::current();
    // The detail's messages are in time order, so the first one at or after the day's start opens the first day
    // with messages on or after it; a search finds it without building the day index.
    const QList<MessageRecord>& messages = m_selectedThread->messages;
    const QDateTime dayStart = calendar.startOfDay(date);
    auto found = std::lower_bound(
        messages.cbegin(), messages.cend(), dayStart,
        [](const MessageRecord& message, const QDateTime& start) { return message.timestamp < start; });
    // A date after the last message falls back to the last message.
    if (found == messages.cend())
        found = std::prev(messages.cend());
    const std::optional<ThreadDateJumpTarget> target =
        ThreadDateJumpTarget{found->id, found->timestamp, calendar.startOfDay(found->timestamp), date};
    focusMessage(target->messageID, true);
    // The banner shows only when the message found lies on a different day from the one asked for.
    // Asking for a day with no messages that lands on the next day's first message announces both
    // dates.
    if (calendar.isSameDay(target->messageDay, target->requestedDate))
        return;
    const AppDateFormatter& format = AppFormatters::libraryRangeStart();
    announce(QStringLiteral("No messages on ") + format.string(date, calendar) + QStringLiteral(". Jumped to ") +
                 format.string(target->messageDate, calendar) + QStringLiteral("."),
             jumpBannerDuration);
}

void AppViewModel::jumpToMonth(const QString& monthID)
{
    if (!m_selectedThread)
        return;
    const Calendar calendar = Calendar::current();
    // The month index is built or reused through jumpIndex. A month with no target leaves the
    // focus where it is.
    const std::optional<ThreadDateJumpTarget> target = jumpIndex(calendar).target(monthID, calendar);
    if (target)
        focusMessage(target->messageID, true);
}
