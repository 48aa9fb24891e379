#include "Models/ThreadDetail.h"

#include "Utilities/Calendar.h"
#include "Utilities/CalendarDayCache.h"
#include "Utilities/LinkDetector.h"

#include <QCollator>
#include <QMap>
#include <QSet>
#include <algorithm>

QList<AttachmentRecord> ThreadDetail::allAttachments() const
{
    QList<AttachmentRecord> unique;
    QSet<AttachmentRecord> seen;
    for (const MessageRecord& message : messages) {
        for (const AttachmentRecord& attachment : message.attachments) {
            if (!seen.contains(attachment)) {
                seen.insert(attachment);
                unique.append(attachment);
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(unique.begin(), unique.end(), [&collator](const AttachmentRecord& a, const AttachmentRecord& b) {
        return collator.compare(a.filename, b.filename) < 0;
    });
    return unique;
}

std::optional<QDateTime> ThreadDetail::endDate() const
{
    if (messages.isEmpty())
        return std::nullopt;
    return messages.last().timestamp;
}

QList<ConversationDayGroup> ThreadDetail::groupedMessages() const
{
    return groupedMessages(Calendar::current());
}

QList<ConversationDayGroup> ThreadDetail::groupedMessages(const Calendar& calendar) const
{
    QMap<QDateTime, QList<MessageRecord>> groups;
    CalendarDayCache dayCache(calendar);
    for (const MessageRecord& message : messages)
        groups[dayCache.dayOf(message.timestamp).start].append(message);

    QList<ConversationDayGroup> result;
    result.reserve(groups.size());
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        std::stable_sort(it.value().begin(), it.value().end(), messageOrderLess);
        result.append(ConversationDayGroup{it.key(), it.value()});
    }
    return result;
}

QList<QUrl> ThreadDetail::uniqueLinkURLs() const
{
    QMap<QString, QUrl> byText;
    for (const MessageRecord& message : messages) {
        for (const QUrl& url : LinkDetector::urls(message.bodyText)) {
            const QString text = url.toString(QUrl::FullyEncoded);
            if (!byText.contains(text))
                byText.insert(text, url);
        }
    }
    return byText.values();
}

std::optional<QDateTime> ThreadDetail::day(const QString& containingMessageID, const Calendar& calendar) const
{
    for (const MessageRecord& message : messages) {
        if (message.id == containingMessageID)
            return calendar.startOfDay(message.timestamp);
    }
    return std::nullopt;
}

void ThreadDetail::prepareDateJumpIndex(const Calendar& calendar)
{
    m_preparedDateJumpIndex = std::make_shared<const PreparedDateJumpIndex>(PreparedDateJumpIndex{
        calendar, messages.constData(), messages.size(), ThreadDateJumpIndex(messages, calendar)});
}

bool ThreadDetail::hasDateJumpIndex(const Calendar& calendar) const
{
    const PreparedDateJumpIndex* prepared = m_preparedDateJumpIndex.get();
    return prepared && prepared->calendar == calendar && prepared->messagesData == messages.constData() &&
           prepared->messageCount == messages.size();
}

ThreadDateJumpIndex ThreadDetail::dateJumpIndex(const Calendar& calendar) const
{
    if (hasDateJumpIndex(calendar))
        return m_preparedDateJumpIndex->index;
    return ThreadDateJumpIndex(messages, calendar);
}
