#pragma once

#include "Models/ConversationStatistics.h"
#include "Models/Enumerations.h"
#include "Models/StoredRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class Calendar;

// The messages of one calendar day, identified by the day's start.
struct ConversationDayGroup {
    QDateTime date;
    QList<MessageRecord> messages;
};

// One opened conversation; messages are kept in ascending (timestamp, id) order.
struct ThreadDetail {
    QString id;
    QString title;
    QList<ParticipantRecord> participants;
    QList<MessageRecord> messages;
    ConversationStatistics statistics;
    std::optional<QString> rawArchivePath;
    QDateTime importedAt;
    ImportSourceKind importSourceKind = ImportSourceKind::jsonArchive;
    bool isMergedThread = false;

    QList<AttachmentRecord> allAttachments() const;
    std::optional<QDateTime> endDate() const;
    QList<ConversationDayGroup> groupedMessages() const;
    QList<ConversationDayGroup> groupedMessages(const Calendar& calendar) const;
    QList<QUrl> uniqueLinkURLs() const;
    std::optional<QDateTime> day(const QString& containingMessageID, const Calendar& calendar) const;
};
