#include "Models/ConversationStatistics.h"

#include "Utilities/Calendar.h"
#include "Utilities/CalendarDayCache.h"
#include "Utilities/IcuDateFormatter.h"

#include <QMap>
#include <QStringList>

namespace {

// A component that the calendar does not give counts as 0.
QString monthKey(int year, int month)
{
    return QString::asprintf("%04d-%02d", year, month);
}

// The messages of one month key: only their number and the first one's instant are needed.
struct MonthGroup {
    qint64 count = 0;
    QDateTime firstTimestamp;
};

TimelineBucket makeBucket(const QString& key, const MonthGroup& group, const QList<MessageRecord>& all,
                          const Calendar& calendar)
{
    QList<int> numbers;
    for (const QString& piece : key.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = piece.toInt(&ok);
        if (ok)
            numbers.append(number);
    }

    TimelineBucket bucket;
    bucket.id = key;
    bucket.count = group.count;

    std::optional<QDateTime> start;
    if (numbers.size() == 2)
        start = calendar.dateFromComponents(numbers[0], numbers[1], 1);
    if (start) {
        // One formatter for every bucket: making an ICU formatter costs more than formatting with it.
        static const IcuDateFormatter label = IcuDateFormatter::pattern(QStringLiteral("LLL yyyy"));
        bucket.startDate = *start;
        bucket.label = label.format(*start, calendar.timeZone(), calendar.locale());
    } else {
        bucket.label = key;
        if (group.count > 0)
            bucket.startDate = group.firstTimestamp;
        else if (!all.isEmpty())
            bucket.startDate = all.first().timestamp;
        else
            bucket.startDate = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); // the platform's distant past
    }
    return bucket;
}

} // namespace

ConversationStatistics ConversationStatistics::make(const QList<MessageRecord>& messages)
{
    return make(messages, Calendar::current());
}

ConversationStatistics ConversationStatistics::make(const QList<MessageRecord>& messages, const Calendar& calendar)
{
    // QMap orders the keys as texts, which is chronological for four-digit years.
    QMap<QString, MonthGroup> groups;
    ConversationStatistics statistics;
    CalendarDayCache dayCache(calendar);
    // Consecutive messages mostly share a day, and days a month: the month's group is looked up again only when
    // the month changes.
    QDate lastDay;
    int lastYear = 0;
    int lastMonth = 0;
    MonthGroup* group = nullptr;
    for (const MessageRecord& message : messages) {
        const QDate day = dayCache.dayOf(message.timestamp).date;
        if (!group || day != lastDay) {
            int year = 0;
            int month = 0;
            if (day.isValid())
                day.getDate(&year, &month, nullptr);
            if (!group || year != lastYear || month != lastMonth)
                group = &groups[monthKey(year, month)];
            lastDay = day;
            lastYear = year;
            lastMonth = month;
        }
        if (group->count == 0)
            group->firstTimestamp = message.timestamp;
        group->count += 1;
        statistics.totalMessages += 1;
        if (message.isOutgoing)
            statistics.outgoingMessages += 1;
        else
            statistics.incomingMessages += 1;
        if (!message.attachments.isEmpty())
            statistics.attachmentMessages += 1;
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        statistics.monthlyBuckets.append(makeBucket(it.key(), it.value(), messages, calendar));
    return statistics;
}
