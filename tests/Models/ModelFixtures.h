#pragma once

#include "Models/StoredRecords.h"

#include "support/TestSupport.h"

// Small builders for the records the model tests need.
inline MessageRecord message(const char* id, const char* isoTime, const char* body = "", bool outgoing = false,
                             QList<AttachmentRecord> attachments = {})
{
    MessageRecord record;
    record.id = QString::fromUtf8(id);
    record.threadID = QStringLiteral("thread");
    record.senderID = outgoing ? QStringLiteral("you") : QStringLiteral("+15551234567");
    record.senderDisplayName = outgoing ? QStringLiteral("You") : QStringLiteral("Alex");
    record.isOutgoing = outgoing;
    record.bodyText = QString::fromUtf8(body);
    record.timestamp = TestSupport::instant(QString::fromUtf8(isoTime));
    record.service = ServiceKind::iMessage;
    record.attachments = std::move(attachments);
    return record;
}

inline AttachmentRecord attachment(const char* id, const char* filename)
{
    return AttachmentRecord{QString::fromUtf8(id), AttachmentKind::image,        QString::fromUtf8(filename),
                            std::nullopt,          QStringLiteral("image/jpeg"), std::nullopt,
                            std::nullopt};
}

inline QStringList idsOf(const QList<MessageRecord>& messages)
{
    QStringList ids;
    for (const MessageRecord& record : messages)
        ids.append(record.id);
    return ids;
}
