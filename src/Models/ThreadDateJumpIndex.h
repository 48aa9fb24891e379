#pragma once

#include "Models/StoredRecords.h"
#include "Models/ValueHash.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class Calendar;

// One day or one month of a conversation that holds messages.
struct ThreadDateJumpBucket {
    QString id; // "yyyy-MM-dd" for a day, "yyyy-MM" for a month
    QString label;
    QDateTime startDate;
    QString firstMessageID;
    QDateTime firstMessageDate;
    qint64 messageCount = 0;

    friend bool operator==(const ThreadDateJumpBucket&, const ThreadDateJumpBucket&) = default;
};

// Where a date jump lands.
struct ThreadDateJumpTarget {
    QString messageID;
    QDateTime messageDate;
    QDateTime messageDay;
    QDateTime requestedDate;

    friend bool operator==(const ThreadDateJumpTarget&, const ThreadDateJumpTarget&) = default;
};

// The day and month buckets of one conversation for jumping to a date or a month.
struct ThreadDateJumpIndex {
    QList<ThreadDateJumpBucket> dayBuckets;
    QList<ThreadDateJumpBucket> monthBuckets;
    std::optional<QString> lastMessageID;
    std::optional<QDateTime> lastMessageDate;

    ThreadDateJumpIndex() = default;
    // Messages may come in any order; labels use the calendar's locale and time zone.
    ThreadDateJumpIndex(const QList<MessageRecord>& messages, const Calendar& calendar);

    // The first message of the first day at or after the instant's day, else the last message.
    std::optional<ThreadDateJumpTarget> target(const QDateTime& onOrAfter, const Calendar& calendar) const;
    // The first message of the month with that key ("yyyy-MM"); absent for a month without messages.
    std::optional<ThreadDateJumpTarget> target(const QString& forMonthID, const Calendar& calendar) const;

    friend bool operator==(const ThreadDateJumpIndex&, const ThreadDateJumpIndex&) = default;
};

inline size_t qHash(const ThreadDateJumpBucket& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.label, value.startDate, value.firstMessageID, value.firstMessageDate,
                      value.messageCount);
}

inline size_t qHash(const ThreadDateJumpTarget& value, size_t seed = 0)
{
    return qHashMulti(seed, value.messageID, value.messageDate, value.messageDay, value.requestedDate);
}

inline size_t qHash(const ThreadDateJumpIndex& value, size_t seed = 0)
{
    return qHashMulti(seed, value.dayBuckets, value.monthBuckets, value.lastMessageID, value.lastMessageDate);
}
