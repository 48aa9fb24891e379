#pragma once

#include "Models/StoredRecords.h"
#include "Models/ValueHash.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Calendar;

struct TimelineBucket {
    QString id;
    QString label;
    qint64 count = 0;
    QDateTime startDate;

    friend bool operator==(const TimelineBucket&, const TimelineBucket&) = default;
};

struct ConversationStatistics {
    qint64 totalMessages = 0;
    qint64 outgoingMessages = 0;
    qint64 incomingMessages = 0;
    qint64 attachmentMessages = 0;
    QList<TimelineBucket> monthlyBuckets;

    friend bool operator==(const ConversationStatistics&, const ConversationStatistics&) = default;

    // Counts and monthly buckets of the given messages in the user's current calendar and locale.
    static ConversationStatistics make(const QList<MessageRecord>& messages);
    static ConversationStatistics make(const QList<MessageRecord>& messages, const Calendar& calendar);
};

inline size_t qHash(const TimelineBucket& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.label, value.count, value.startDate);
}

inline size_t qHash(const ConversationStatistics& value, size_t seed = 0)
{
    return qHashMulti(seed, value.totalMessages, value.outgoingMessages, value.incomingMessages,
                      value.attachmentMessages, value.monthlyBuckets);
}
