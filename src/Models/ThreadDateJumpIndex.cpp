#include "Models/ThreadDateJumpIndex.h"

#include "Utilities/Calendar.h"
#include "Utilities/CalendarDayCache.h"
#include "Utilities/IcuDateFormatter.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace {

struct BucketAccumulator {
    QDateTime startDate;
    QString firstMessageID;
    QDateTime firstMessageDate;
    qint64 messageCount = 0;
};

// A component that the calendar does not give is written as 0.
QString dayID(QDate day)
{
    if (!day.isValid())
        return QStringLiteral("0000-00-00");
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString monthID(QDate day)
{
    if (!day.isValid())
        return QStringLiteral("0000-00");
    return QString::asprintf("%04d-%02d", day.year(), day.month());
}

void accumulate(QHash<QString, BucketAccumulator>& map, const QString& key, const QDateTime& start,
                const MessageRecord& message)
{
    auto it = map.find(key);
    if (it != map.end())
        it->messageCount += 1;
    else
        map.insert(key, BucketAccumulator{start, message.id, message.timestamp, 1});
}

QList<ThreadDateJumpBucket> makeBuckets(const QHash<QString, BucketAccumulator>& map, const IcuDateFormatter& formatter,
                                        const Calendar& calendar)
{
    QList<ThreadDateJumpBucket> buckets;
    buckets.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const BucketAccumulator& accumulator = it.value();
        buckets.append(ThreadDateJumpBucket{
            it.key(), formatter.format(accumulator.startDate, calendar.timeZone(), calendar.locale()),
            accumulator.startDate, accumulator.firstMessageID, accumulator.firstMessageDate, accumulator.messageCount});
    }
    std::stable_sort(buckets.begin(), buckets.end(), [](const ThreadDateJumpBucket& a, const ThreadDateJumpBucket& b) {
        return a.startDate < b.startDate;
    });
    return buckets;
}

} // namespace

ThreadDateJumpIndex::ThreadDateJumpIndex(const QList<MessageRecord>& messages, const Calendar& calendar)
{
    // Sorting pointers leaves the records uncopied, which matters for long conversations.
    std::vector<const MessageRecord*> sorted;
    sorted.reserve(static_cast<std::size_t>(messages.size()));
    for (const MessageRecord& message : messages)
        sorted.push_back(&message);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MessageRecord* a, const MessageRecord* b) { return messageOrderLess(*a, *b); });
    if (!sorted.empty()) {
        lastMessageID = sorted.back()->id;
        lastMessageDate = sorted.back()->timestamp;
    }

    QHash<QString, BucketAccumulator> days;
    QHash<QString, BucketAccumulator> months;
    CalendarDayCache dayCache(calendar);
    QDate previousDate;
    QString dayKey;
    QString monthKey;
    QDateTime monthStart;
    for (const MessageRecord* message : sorted) {
        const CalendarDayCache::Day& day = dayCache.dayOf(message->timestamp);
        if (!day.date.isValid() || day.date != previousDate) {
            const bool sameMonth = previousDate.isValid() && day.date.isValid() &&
                                   previousDate.year() == day.date.year() && previousDate.month() == day.date.month();
            if (!sameMonth) {
                monthStart = calendar.startOfMonth(message->timestamp).value_or(day.start);
                monthKey = monthID(calendar.date(monthStart));
            }
            dayKey = dayID(calendar.date(day.start));
            previousDate = day.date;
        }
        accumulate(days, dayKey, day.start, *message);
        accumulate(months, monthKey, monthStart, *message);
    }

    static const IcuDateFormatter dayLabel = IcuDateFormatter::skeleton(QStringLiteral("yMMMd"));
    static const IcuDateFormatter monthLabel = IcuDateFormatter::skeleton(QStringLiteral("yMMM"));
    dayBuckets = makeBuckets(days, dayLabel, calendar);
    monthBuckets = makeBuckets(months, monthLabel, calendar);
}

std::optional<ThreadDateJumpTarget> ThreadDateJumpIndex::target(const QDateTime& onOrAfter,
                                                                const Calendar& calendar) const
{
    const QDateTime requestedDay = calendar.startOfDay(onOrAfter);
    const auto bucket = std::find_if(dayBuckets.cbegin(), dayBuckets.cend(),
                                     [&](const ThreadDateJumpBucket& day) { return day.startDate >= requestedDay; });
    if (bucket != dayBuckets.cend())
        return ThreadDateJumpTarget{bucket->firstMessageID, bucket->firstMessageDate,
                                    calendar.startOfDay(bucket->firstMessageDate), onOrAfter};
    if (lastMessageID && lastMessageDate)
        return ThreadDateJumpTarget{*lastMessageID, *lastMessageDate, calendar.startOfDay(*lastMessageDate), onOrAfter};
    return std::nullopt;
}

std::optional<ThreadDateJumpTarget> ThreadDateJumpIndex::target(const QString& forMonthID,
                                                                const Calendar& calendar) const
{
    const auto bucket = std::find_if(monthBuckets.cbegin(), monthBuckets.cend(),
                                     [&](const ThreadDateJumpBucket& month) { return month.id == forMonthID; });
    if (bucket == monthBuckets.cend())
        return std::nullopt;
    return ThreadDateJumpTarget{bucket->firstMessageID, bucket->firstMessageDate,
                                calendar.startOfDay(bucket->firstMessageDate), bucket->startDate};
}
