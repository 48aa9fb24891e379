/*
 * Folds the library's one-on-one conversations with the same person into single visible rows and
 * sorts every row newest first. merge asks keyOfSummary for a key per summary; keyOfSummary takes
 * the resolver's cached grouping key of each participant label and passes the only key through
 * mergeKey, and a summary without a key stays as it is. Each key shared by two or more summaries
 * becomes one entry from mergedSummary, under an id from mergedID. The result's maps tie each
 * stored id to the row that shows it, and each merged row to its components.
 */
#include "App/ThreadMergeGrouping.h"

#include "Contacts/ContactText.h"
#include "Utilities/StableHash.h"

#include <QCollator>
#include <QSet>
#include <algorithm>
#include <vector>

namespace {

// The two prefixes of the resolver's canonical keys: a key found in the contact identifier index,
// or a normalized raw handle.
const QString contactPrefix = QStringLiteral("contact:");
const QString handlePrefix = QStringLiteral("handle:");

// A row's activity date reduced to what ordering needs: invalid dates sort after every valid one.
struct ActivityKey {
    bool valid = false;
    qint64 msecs = 0;

    explicit ActivityKey(const QDateTime& date) : valid(date.isValid()), msecs(valid ? date.toMSecsSinceEpoch() : 0) {}

    bool operator==(const ActivityKey& other) const { return valid == other.valid && msecs == other.msecs; }
    // A valid date is newer than an invalid one; between two valid dates, the later instant wins.
    bool isNewerThan(const ActivityKey& other) const { return valid != other.valid ? valid : msecs > other.msecs; }
};

} // namespace

// Contact keys always merge, and email handles always merge. Other handles merge only with more
// than six number characters, so "handle:12345" gives none and "handle:5551234567" is kept. Any
// key with neither prefix, such as "you", gives none.
std::optional<QString> ThreadMergeGrouping::mergeKey(const QString& canonicalKey)
{
    if (canonicalKey.startsWith(contactPrefix))
        return canonicalKey;
    if (!canonicalKey.startsWith(handlePrefix))
        return std::nullopt;
    const QStringView handle = QStringView(canonicalKey).sliced(handlePrefix.size());
    if (handle.contains(QLatin1Char('@')))
        return canonicalKey;
    // Six digits or fewer are short codes, which different senders share.
    if (ContactText::numberCharacterCount(handle) > 6)
        return canonicalKey;
    return std::nullopt;
}

std::optional<QString>
ThreadMergeGrouping::mergeKey(const QList<ContactDisplayResolver::ResolvedParticipant>& participants)
{
    // None or several other participants give no key, so groups and empty participant lists are
    // never merged.
    if (participants.size() != 1)
        return std::nullopt;
    return mergeKey(participants.first().canonicalKey);
}

QString ThreadMergeGrouping::mergedID(const QString& mergeKey)
{
    // The id depends only on the key, through a 64-bit FNV-1a hash, so one person's merged entry
    // keeps the same id on every run.
    return QStringLiteral("merged-") + StableHash::fnv1a64Hex(mergeKey);
}

QDateTime ThreadMergeGrouping::latestActivityDate(const ThreadSummary& summary)
{
    if (summary.latestMessageTimestamp)
        return *summary.latestMessageTimestamp;
    if (summary.endDate)
        return *summary.endDate;
    return summary.importedAt;
}

std::optional<QString> ThreadMergeGrouping::keyOfSummary(const ThreadSummary& summary, ContactDisplayResolver& resolver)
{
    // Keys alone decide the grouping; resolving whole participants for every label costs several times more.
    std::optional<QString> onlyKey;
    // Empty keys and repeats of the key already found are skipped, so "Ann" and "Ann (+1 555 123
    // 4567)" can count as one person.
    for (const QString& label : summary.participantNames) {
        const QString key = resolver.groupingKey(label);
        // Only a label whose handle is the user's own can be the user, so the costlier test runs only then.
        if (key.isEmpty() || key == onlyKey || (key == u"you" && ContactText::isYou(label)))
            continue;
        // A second distinct key means more than one other person, so the conversation stays
        // unmerged.
        if (onlyKey)
            return std::nullopt;
        onlyKey = key;
    }
    if (!onlyKey)
        return std::nullopt;
    return mergeKey(*onlyKey);
}

ThreadSummary ThreadMergeGrouping::mergedSummary(const QString& id, const QList<ThreadSummary>& components,
                                                 ContactDisplayResolver& resolver)
{
    ThreadSummary merged;
    merged.id = id;
    // Defaults that keep a summary complete when there are no components; otherwise the loop below
    // replaces the import source kind and import date.
    merged.importSourceKind = ImportSourceKind::messagesMacBeta;
    merged.importedAt = QDateTime::currentDateTimeUtc();
    if (components.isEmpty()) {
        merged.title = QStringLiteral("Merged Conversation");
        merged.participantCount = 2;
        return merged;
    }

    for (const ThreadSummary& component : components)
        merged.participantNames.append(component.participantNames);
    const QList<ContactDisplayResolver::ResolvedParticipant> people =
        resolver.uniqueParticipants(merged.participantNames, true);
    // The title is the display name of the first distinct other person; with nobody resolved, the
    // first component's title is used.
    merged.title = people.isEmpty() ? components.first().title : people.first().displayName;
    // The user is not counted in people, so one is added for them; with nobody resolved the entry
    // counts as two people.
    merged.participantCount = people.isEmpty() ? 2 : people.size() + 1;

    qint64 matches = 0;
    const ThreadSummary* latest = &components.first();
    merged.importedAt = components.first().importedAt;
    for (const ThreadSummary& component : components) {
        // Missing dates never replace present ones. The earliest start and the latest end are
        // kept, and the counts are summed.
        if (component.startDate && (!merged.startDate || *component.startDate < *merged.startDate))
            merged.startDate = component.startDate;
        if (component.endDate && (!merged.endDate || *component.endDate > *merged.endDate))
            merged.endDate = component.endDate;
        merged.messageCount += component.messageCount;
        merged.attachmentCount += component.attachmentCount;
        merged.hasAttachments = merged.hasAttachments || component.hasAttachments;
        if (component.importedAt < merged.importedAt)
            merged.importedAt = component.importedAt;
        matches += component.matchCount.value_or(0);
        // The comparison is strict, so on equal activity dates the earlier component in input
        // order stays the latest.
        if (latestActivityDate(component) > latestActivityDate(*latest))
            latest = &component;
    }
    // matchCount stays absent unless at least one component matched, so a list with no search
    // running shows no counts.
    if (matches > 0)
        merged.matchCount = matches;
    // The latest-message fields and the source kind all come from one component, so the preview
    // shows one message.
    merged.importSourceKind = latest->importSourceKind;
    merged.latestMessageText = latest->latestMessageText;
    merged.latestMessageTimestamp = latest->latestMessageTimestamp;
    merged.latestSenderDisplayName = latest->latestSenderDisplayName;
    merged.latestMessageIsOutgoing = latest->latestMessageIsOutgoing;
    return merged;
}

ThreadMergeGrouping::Result ThreadMergeGrouping::merge(const QList<ThreadSummary>& summaries,
                                                       ContactDisplayResolver& resolver)
{
    Result result;
    // Groups keep the order in which their keys first appear, so equal entries sort the same way every time.
    QList<QString> groupKeys;
    QHash<QString, QList<qsizetype>> groups;
    QList<qsizetype> unmerged;
    unmerged.reserve(summaries.size());
    // First pass: every index either joins its key's group or goes to unmerged, in input order.
    for (qsizetype index = 0; index < summaries.size(); ++index) {
        const std::optional<QString> key = keyOfSummary(summaries[index], resolver);
        if (!key) {
            unmerged.append(index);
            continue;
        }
        auto group = groups.find(*key);
        if (group == groups.end()) {
            groupKeys.append(*key);
            group = groups.insert(*key, {});
        }
        group->append(index);
    }

    // Rows point into the input or at the merged entries, so each row is copied once, in its final place.
    std::vector<ThreadSummary> mergedEntries;
    // Reserved for every group, so the push_back calls below never reallocate and the pointers
    // kept in rows stay valid.
    mergedEntries.reserve(static_cast<std::size_t>(groupKeys.size()));
    std::vector<const ThreadSummary*> rows;
    rows.reserve(static_cast<std::size_t>(unmerged.size() + groupKeys.size()));
    result.visibleIDByRawID.reserve(summaries.size());
    result.titleByVisibleID.reserve(unmerged.size() + groupKeys.size());
    const auto keepUnmerged = [&result, &rows](const ThreadSummary& summary) {
        result.visibleIDByRawID.insert(summary.id, summary.id);
        result.titleByVisibleID.insert(summary.id, summary.title);
        rows.push_back(&summary);
    };
    for (qsizetype index : unmerged)
        keepUnmerged(summaries[index]);
    for (const QString& key : groupKeys) {
        const QList<qsizetype>& members = groups[key];
        // A key used by only one summary keeps that summary under its own id, so its visible id
        // equals its stored id.
        if (members.size() == 1) {
            keepUnmerged(summaries[members.first()]);
            continue;
        }
        QList<ThreadSummary> components;
        QList<QString> componentIDs;
        for (qsizetype index : members) {
            components.append(summaries[index]);
            componentIDs.append(summaries[index].id);
        }
        const QString id = mergedID(key);
        mergedEntries.push_back(mergedSummary(id, components, resolver));
        result.componentsByVisibleID.insert(id, componentIDs);
        result.titleByVisibleID.insert(id, mergedEntries.back().title);
        for (const QString& componentID : componentIDs)
            result.visibleIDByRawID.insert(componentID, id);
        rows.push_back(&mergedEntries.back());
    }

    // Ties on activity are broken by case-insensitive, locale-aware title order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<ActivityKey> activity;
    activity.reserve(rows.size());
    std::vector<std::size_t> order(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        activity.emplace_back(latestActivityDate(*rows[index]));
        order[index] = index;
    }
    // A stable sort, so rows equal in both activity and title keep their pre-sort order: unmerged
    // rows in input order first, then groups in the order their keys first appeared.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (!(activity[a] == activity[b]))
            return activity[a].isNewerThan(activity[b]);
        return collator.compare(rows[a]->title, rows[b]->title) < 0;
    });
    result.rows.reserve(static_cast<qsizetype>(order.size()));
    for (std::size_t index : order)
        result.rows.append(*rows[index]);
    return result;
}
