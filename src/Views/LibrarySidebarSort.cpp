/*
 * Orders thread summaries for the sidebar by comparing cached per-thread keys, instead of
 * resolving names during the sort. sort first makes sure each summary has a Keys entry, ranks the
 * kept titles when a name order needs it, then builds small entries pointing into the cache and
 * stable-sorts their positions. Keys are stored by thread id and rebuilt when the raw title or
 * participant names change. A generation counter, bumped on every rebuild or clear, tells whether
 * the title ranks are stale.
 */
#include "Views/LibrarySidebarSort.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/StringHelpers.h"

#include <algorithm>
#include <numeric>
#include <vector>

LibrarySidebarSort::LibrarySidebarSort(const QLocale& locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With numeric mode off, digits compare as characters, so "Chat 10" sorts before "Chat 2".
    m_collator.setNumericMode(false);
}

QString LibrarySidebarSort::displayTitle(ContactDisplayResolver& resolver, const QString& rawTitle,
                                         const QList<QString>& participantNames)
{
    // The unique participants' names, joined with commas, are used when that join is not blank;
    // otherwise the resolver's title for the raw title is used.
    const auto people = resolver.uniqueParticipants(participantNames, true);
    QStringList names;
    names.reserve(people.size());
    for (const auto& person : people)
        names.append(person.displayName);
    if (const auto joined = nilIfBlank(names.join(QStringLiteral(", "))))
        return *joined;
    return resolver.title(rawTitle, participantNames);
}

QString LibrarySidebarSort::handleSortKey(ContactDisplayResolver& resolver, const ThreadSummary& summary)
{
    const auto people = resolver.uniqueParticipants(summary.participantNames, true);
    QList<QString> handles;
    handles.reserve(people.size());
    for (const auto& person : people)
        handles.append(person.handle);
    // Falls back to the raw participant names when the resolver yields no unique people.
    return resolver.primaryHandle(summary.title, handles.isEmpty() ? summary.participantNames : handles);
}

void LibrarySidebarSort::clearKeys()
{
    m_keys.clear();
    // The generation bump marks the ranks stale, so the next name sort ranks again.
    ++m_keysGeneration;
}

void LibrarySidebarSort::rankTitles()
{
    // Sorts pointers instead of copies, then gives dense ranks in one pass: keys A, A, B get 0, 0,
    // 1, so equal titles tie and fall through to the id.
    std::vector<Keys*> ordered;
    ordered.reserve(static_cast<size_t>(m_keys.size()));
    for (Keys& keys : m_keys)
        ordered.push_back(&keys);
    std::sort(ordered.begin(), ordered.end(),
              [](const Keys* a, const Keys* b) { return a->titleKey.compare(b->titleKey) < 0; });
    int rank = 0;
    for (size_t index = 0; index < ordered.size(); ++index) {
        if (index > 0 && ordered[index - 1]->titleKey.compare(ordered[index]->titleKey) != 0)
            ++rank;
        ordered[index]->titleRank = rank;
    }
    // Records which key set these ranks belong to; any later insertion or clear makes sort rank
    // again.
    m_rankedGeneration = m_keysGeneration;
}

const LibrarySidebarSort::Keys& LibrarySidebarSort::keysFor(const ThreadSummary& summary, bool withHandle,
                                                            ContactDisplayResolver& resolver)
{
    auto found = m_keys.find(summary.id);
    // A cached entry is reused only while its raw title and participants match; otherwise it is
    // replaced, with no handle key and rank 0 until the next ranking.
    if (found == m_keys.end() || found->rawTitle != summary.title ||
        found->participantNames != summary.participantNames) {
        QString title = displayTitle(resolver, summary.title, summary.participantNames);
        QCollatorSortKey titleKey = m_collator.sortKey(title);
        found = m_keys.insert(summary.id, Keys{summary.title, summary.participantNames, std::move(title),
                                               std::move(titleKey), std::nullopt, 0});
        // A new or changed title makes the ranks stale.
        ++m_keysGeneration;
    }
    // Only the numberHandle order reads the handle key, so it is made on first need and then kept.
    if (withHandle && !found->handleKey)
        found->handleKey = m_collator.sortKey(handleSortKey(resolver, summary));
    return *found;
}

bool LibrarySidebarSort::compare(const Entry& a, const Entry& b, LibraryThreadSortOption option)
{
    const auto byTitle = [&]() { return a.keys->titleKey.compare(b.keys->titleKey); };
    const auto byRank = [&]() { return a.titleRank < b.titleRank ? -1 : a.titleRank > b.titleRank ? 1 : 0; };
    // Each step decides only when its values differ; the id, ascending under every option, ends every chain.
    int order = 0;
    switch (option) {
    case LibraryThreadSortOption::mostRecent:
        if (a.activityMSecs != b.activityMSecs)
            return a.activityMSecs > b.activityMSecs;
        order = byTitle();
        break;
    case LibraryThreadSortOption::oldestFirst:
        if (a.activityMSecs != b.activityMSecs)
            return a.activityMSecs < b.activityMSecs;
        order = byTitle();
        break;
    case LibraryThreadSortOption::nameAZ:
        // Name orders compare the precomputed ranks; Z-A negates them, but the id tiebreak stays
        // ascending.
        order = byRank();
        break;
    case LibraryThreadSortOption::nameZA:
        order = -byRank();
        break;
    case LibraryThreadSortOption::numberHandle:
        // Read without a check, because sort asks keysFor for a handle key whenever this option is
        // chosen.
        order = a.keys->handleKey->compare(*b.keys->handleKey);
        break;
    case LibraryThreadSortOption::mostMessages:
        if (a.messageCount != b.messageCount)
            return a.messageCount > b.messageCount;
        if (a.activityMSecs != b.activityMSecs)
            return a.activityMSecs > b.activityMSecs;
        order = byTitle();
        break;
    }
    if (order != 0)
        return order < 0;
    // The ids make the order total, so rows that compare equal otherwise keep one fixed order from
    // sort to sort.
    return compareCodePoints(*a.id, *b.id) < 0;
}

LibrarySidebarSort::Result LibrarySidebarSort::sort(const QList<ThreadSummary>& threads, LibraryThreadSortOption option,
                                                    ContactDisplayResolver& resolver)
{
    // Handle keys are built only for the handle order. In the trim below, 500 listed threads clear
    // the cache once it holds more than 2 × 500 + 1024 = 2024 entries.
    const bool withHandle = option == LibraryThreadSortOption::numberHandle;
    // Keys of conversations that left the list go once they would outnumber the listed ones; an empty list
    // (a locked session) keeps them for the unlock.
    if (!threads.isEmpty() && m_keys.size() > 2 * threads.size() + 1024)
        clearKeys();
    // Keys first, then pointers to them: an insertion may move the table's values.
    for (const ThreadSummary& summary : threads)
        keysFor(summary, withHandle, resolver);
    const bool byName = option == LibraryThreadSortOption::nameAZ || option == LibraryThreadSortOption::nameZA;
    // Ranking runs only when the keys changed since the last ranking, so repeated name sorts of an
    // unchanged list skip it.
    if (byName && m_rankedGeneration != m_keysGeneration)
        rankTitles();
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(threads.size()));
    Result result;
    result.titles.reserve(threads.size());
    for (const ThreadSummary& summary : threads) {
        // The entry is found, since the loop above made one for every id.
        const Keys& keys = *m_keys.constFind(summary.id);
        // The activity date of sortEndDate(), read in place: copying ten thousand dates shows in the sort's time.
        const qint64 activity = summary.endDate     ? summary.endDate->toMSecsSinceEpoch()
                                : summary.startDate ? summary.startDate->toMSecsSinceEpoch()
                                                    : summary.importedAt.toMSecsSinceEpoch();
        // Entry points at the summary's id and the cached keys, so the input list and the table
        // must stay unchanged until sorting ends.
        entries.push_back(Entry{&summary.id, &keys, activity, summary.messageCount, keys.titleRank});
        result.titles.append(keys.title);
    }
    std::vector<qsizetype> order(entries.size());
    // Positions 0..n-1 are sorted instead of the entries, so the result maps each output row to an
    // input position.
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return compare(entries[static_cast<size_t>(a)], entries[static_cast<size_t>(b)], option);
    });
    result.order = QList<qsizetype>(order.begin(), order.end());
    return result;
}

QString LibrarySidebarSort::menuLabel(LibraryThreadSortOption option)
{
    switch (option) {
    case LibraryThreadSortOption::mostRecent:
        return QStringLiteral("Most Recent");
    case LibraryThreadSortOption::oldestFirst:
        return QStringLiteral("Oldest");
    case LibraryThreadSortOption::nameAZ:
        return QStringLiteral("Name A-Z");
    case LibraryThreadSortOption::nameZA:
        return QStringLiteral("Name Z-A");
    case LibraryThreadSortOption::numberHandle:
        return QStringLiteral("Number / Handle");
    case LibraryThreadSortOption::mostMessages:
        return QStringLiteral("Most Messages");
    }
    // Returned only for a value outside the enum.
    return {};
}
