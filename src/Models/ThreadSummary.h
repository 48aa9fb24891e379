#pragma once

#include "Models/Enumerations.h"
#include "Models/ValueHash.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct ThreadSummary {
    QString id;
    QString title;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    QList<QString> participantNames;
    qint64 participantCount = 0;
    qint64 messageCount = 0;
    qint64 attachmentCount = 0;
    bool hasAttachments = false;
    QDateTime importedAt;
    std::optional<QString> rawArchivePath;
    ImportSourceKind importSourceKind = ImportSourceKind::jsonArchive;
    std::optional<qint64> matchCount;
    std::optional<QString> latestMessageText;
    std::optional<QDateTime> latestMessageTimestamp;
    std::optional<QString> latestSenderDisplayName;
    bool latestMessageIsOutgoing = false;

    // The sidebar's activity date: the end, else the start, else the import time. Unlike the merge's
    // activity date it ignores the latest message, so the two orders stay apart.
    QDateTime sortEndDate() const { return endDate.value_or(startDate.value_or(importedAt)); }

    friend bool operator==(const ThreadSummary&, const ThreadSummary&) = default;
};

inline size_t qHash(const ThreadSummary& value, size_t seed = 0)
{
    seed = qHashMulti(seed, value.id, value.title, value.startDate, value.endDate, value.participantNames,
                      value.participantCount, value.messageCount, value.attachmentCount);
    return qHashMulti(seed, value.hasAttachments, value.importedAt, value.rawArchivePath, value.importSourceKind,
                      optionalHash(value.matchCount), value.latestMessageText, value.latestMessageTimestamp,
                      value.latestSenderDisplayName, value.latestMessageIsOutgoing);
}
