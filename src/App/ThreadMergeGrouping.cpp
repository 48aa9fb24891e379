#include "App/ThreadMergeGrouping.h"

#include "Contacts/ContactText.h"
#include "Utilities/StableHash.h"

#include <QCollator>
#include <QSet>
#include <algorithm>

namespace {

const QString contactPrefix = QStringLiteral("contact:");
const QString handlePrefix = QStringLiteral("handle:");

} // namespace

std::optional<QString> ThreadMergeGrouping::mergeKey(const QString& canonicalKey)
{
    if (canonicalKey.startsWith(contactPrefix))
        return canonicalKey;
    if (!canonicalKey.startsWith(handlePrefix))
        return std::nullopt;
    const QString handle = canonicalKey.mid(handlePrefix.size());
    if (handle.contains(QLatin1Char('@')))
        return canonicalKey;
    // Six digits or fewer are short codes, which different senders share.
    if (ContactText::numberCharacters(handle).size() > 6)
        return canonicalKey;
    return std::nullopt;
}

std::optional<QString>
ThreadMergeGrouping::mergeKey(const QList<ContactDisplayResolver::ResolvedParticipant>& participants)
{
    if (participants.size() != 1)
        return std::nullopt;
    return mergeKey(participants.first().canonicalKey);
}

QString ThreadMergeGrouping::mergedID(const QString& mergeKey)
{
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
    for (const QString& label : summary.participantNames) {
        const QString key = resolver.canonicalContactKey(label.trimmed()).trimmed();
        // Only a label whose handle is the user's own can be the user, so the costlier test runs only then.
        if (key.isEmpty() || key == onlyKey || (key == u"you" && ContactText::isYou(label)))
            continue;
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
    merged.title = people.isEmpty() ? components.first().title : people.first().displayName;
    merged.participantCount = people.isEmpty() ? 2 : people.size() + 1;

    qint64 matches = 0;
    const ThreadSummary* latest = &components.first();
    merged.importedAt = components.first().importedAt;
    for (const ThreadSummary& component : components) {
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
        if (latestActivityDate(component) > latestActivityDate(*latest))
            latest = &component;
    }
    if (matches > 0)
        merged.matchCount = matches;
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

    result.rows.reserve(unmerged.size() + groupKeys.size());
    const auto keepUnmerged = [&result](const ThreadSummary& summary) {
        result.visibleIDByRawID.insert(summary.id, summary.id);
        result.titleByVisibleID.insert(summary.id, summary.title);
        result.rows.append(summary);
    };
    for (qsizetype index : unmerged)
        keepUnmerged(summaries[index]);
    for (const QString& key : groupKeys) {
        const QList<qsizetype>& members = groups[key];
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
        ThreadSummary entry = mergedSummary(id, components, resolver);
        result.componentsByVisibleID.insert(id, componentIDs);
        result.titleByVisibleID.insert(id, entry.title);
        for (const QString& componentID : componentIDs)
            result.visibleIDByRawID.insert(componentID, id);
        result.rows.append(std::move(entry));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<QDateTime> activity;
    activity.reserve(result.rows.size());
    QList<qsizetype> order;
    order.reserve(result.rows.size());
    for (qsizetype index = 0; index < result.rows.size(); ++index) {
        activity.append(latestActivityDate(result.rows[index]));
        order.append(index);
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (activity[a] != activity[b])
            return activity[a] > activity[b];
        return collator.compare(result.rows[a].title, result.rows[b].title) < 0;
    });
    QList<ThreadSummary> sorted;
    sorted.reserve(order.size());
    for (qsizetype index : order)
        sorted.append(std::move(result.rows[index]));
    result.rows = std::move(sorted);
    return result;
}
