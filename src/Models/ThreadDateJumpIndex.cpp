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

// A component that the calendar does not give is written as 0. A conversation has thousands of days, so the
// common four-digit year is written without printf.
QString dayID(QDate day)
{
    if (!day.isValid())
        return QStringLiteral("0000-00-00");
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    if (year < 0 || year > 9999)
        return QString::asprintf("%04d-%02d-%02d", year, month, dayOfMonth);
    const auto digit = [](int value) { return QChar(u'0' + value % 10); };
    const QChar text[] = {digit(year / 1000),
                          digit(year / 100),
                          digit(year / 10),
                          digit(year),
                          u'-',
                          digit(month / 10),
                          digit(month),
                          u'-',
                          digit(dayOfMonth / 10),
                          digit(dayOfMonth)};
    return QString(text, 10);
}

QString monthID(QDate day)
{
    if (!day.isValid())
        return QStringLiteral("0000-00");
    return QString::asprintf("%04d-%02d", day.year(), day.month());
}

// Messages of one period that follow one another: the period's first message and how many there are.
struct Run {
    QString key;
    QDateTime start;
    const MessageRecord* first = nullptr;
    qint64 count = 0;
};

void accumulate(QHash<QString, BucketAccumulator>& map, const Run& run)
{
    if (!run.first)
        return;
    auto it = map.find(run.key);
    if (it != map.end())
        it->messageCount += run.count;
    else
        map.insert(run.key, BucketAccumulator{run.start, run.first->id, run.first->timestamp, run.count});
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
    // Sorting pointers leaves the records uncopied, which matters for long conversations; a detail's messages
    // are in this order already.
    std::vector<const MessageRecord*> sorted;
    sorted.reserve(static_cast<std::size_t>(messages.size()));
    for (const MessageRecord& message : messages)
        sorted.push_back(&message);
    const auto less = [](const MessageRecord* a, const MessageRecord* b) { return messageOrderLess(*a, *b); };
    if (!std::is_sorted(sorted.begin(), sorted.end(), less))
        std::stable_sort(sorted.begin(), sorted.end(), less);
    if (!sorted.empty()) {
        lastMessageID = sorted.back()->id;
        lastMessageDate = sorted.back()->timestamp;
    }

    // In time order the messages of a day, and of a month, follow one another: the maps are touched once a run.
    QHash<QString, BucketAccumulator> days;
    QHash<QString, BucketAccumulator> months;
    CalendarDayCache dayCache(calendar);
    QDate previousDate;
    int previousYear = 0;
    int previousMonth = 0;
    Run day;
    Run month;
    for (const MessageRecord* message : sorted) {
        const CalendarDayCache::Day& current = dayCache.dayOf(message->timestamp);
        if (day.first && current.date.isValid() && current.date == previousDate) {
            ++day.count;
            ++month.count;
            continue;
        }
        int year = 0;
        int monthOfYear = 0;
        current.date.getDate(&year, &monthOfYear, nullptr);
        const bool sameMonth = day.first && previousDate.isValid() && current.date.isValid() && previousYear == year &&
                               previousMonth == monthOfYear;
        accumulate(days, day);
        // The start of a day lies on that day, so its date is the one the cache found.
        day = Run{dayID(current.date), current.start, message, 1};
        if (sameMonth) {
            ++month.count;
        } else {
            accumulate(months, month);
            const QDateTime monthStart = calendar.startOfMonth(message->timestamp).value_or(current.start);
            month = Run{monthID(calendar.date(monthStart)), monthStart, message, 1};
        }
        previousDate = current.date;
        previousYear = year;
        previousMonth = monthOfYear;
    }
    accumulate(days, day);
    accumulate(months, month);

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
