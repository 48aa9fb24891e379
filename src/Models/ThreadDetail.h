#pragma once

#include "Models/ConversationStatistics.h"
#include "Models/Enumerations.h"
#include "Models/StoredRecords.h"
#include "Models/ThreadDateJumpIndex.h"
#include "Utilities/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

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

    // Builds the date-jump index of `messages` now, where the detail is read, so the main thread finds it made.
    void prepareDateJumpIndex(const Calendar& calendar);
    // The prepared index when it was made for this calendar and these messages, else one built now.
    ThreadDateJumpIndex dateJumpIndex(const Calendar& calendar) const;
    // Whether dateJumpIndex answers without building.
    bool hasDateJumpIndex(const Calendar& calendar) const;

private:
    struct PreparedDateJumpIndex {
        Calendar calendar;
        // The message list it was made from, told apart by its storage, which copies of the detail share.
        const MessageRecord* messagesData = nullptr;
        qsizetype messageCount = 0;
        ThreadDateJumpIndex index;
    };
    std::shared_ptr<const PreparedDateJumpIndex> m_preparedDateJumpIndex;
};
