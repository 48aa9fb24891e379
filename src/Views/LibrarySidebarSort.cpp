#include "Views/LibrarySidebarSort.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/StringHelpers.h"

#include <algorithm>
#include <numeric>

LibrarySidebarSort::LibrarySidebarSort(const QLocale& locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

QString LibrarySidebarSort::displayTitle(ContactDisplayResolver& resolver, const QString& rawTitle,
                                         const QList<QString>& participantNames)
{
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
    return resolver.primaryHandle(summary.title, handles.isEmpty() ? summary.participantNames : handles);
}

LibrarySidebarSort::Keys LibrarySidebarSort::makeKeys(const ThreadSummary& summary, QString title,
                                                      QString handleKey) const
{
    QCollatorSortKey titleKey = m_collator.sortKey(title);
    QCollatorSortKey handleCollationKey = m_collator.sortKey(handleKey);
    return Keys{summary.id,
                std::move(title),
                std::move(handleKey),
                summary.sortEndDate().toMSecsSinceEpoch(),
                summary.messageCount,
                std::move(titleKey),
                std::move(handleCollationKey)};
}

LibrarySidebarSort::Keys LibrarySidebarSort::keys(ContactDisplayResolver& resolver, const ThreadSummary& summary,
                                                  LibraryThreadSortOption option) const
{
    QString handle;
    if (option == LibraryThreadSortOption::numberHandle)
        handle = handleSortKey(resolver, summary);
    return makeKeys(summary, displayTitle(resolver, summary.title, summary.participantNames), std::move(handle));
}

bool LibrarySidebarSort::compare(const Keys& a, const Keys& b, LibraryThreadSortOption option)
{
    const auto byTitle = [&]() { return a.titleKey.compare(b.titleKey); };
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
        order = byTitle();
        break;
    case LibraryThreadSortOption::nameZA:
        order = -byTitle();
        break;
    case LibraryThreadSortOption::numberHandle:
        order = a.handleSortKey.compare(b.handleSortKey);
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
    return compareCodePoints(a.id, b.id) < 0;
}

LibrarySidebarSort::Result LibrarySidebarSort::sort(const QList<ThreadSummary>& threads, LibraryThreadSortOption option,
                                                    ContactDisplayResolver& resolver) const
{
    std::vector<Keys> keyed;
    keyed.reserve(static_cast<size_t>(threads.size()));
    Result result;
    result.titles.reserve(threads.size());
    for (const ThreadSummary& summary : threads) {
        keyed.push_back(keys(resolver, summary, option));
        result.titles.append(keyed.back().title);
    }
    std::vector<qsizetype> order(keyed.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return compare(keyed[static_cast<size_t>(a)], keyed[static_cast<size_t>(b)], option);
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
    return {};
}
