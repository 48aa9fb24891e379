#pragma once

#include "Models/Enumerations.h"
#include "Models/MessageMetadataJSON.h"
#include "Models/ValueHash.h"
#include "Utilities/StringHelpers.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct ParticipantRecord {
    QString id;
    QString displayName;

    friend bool operator==(const ParticipantRecord&, const ParticipantRecord&) = default;
};

struct AttachmentRecord {
    QString id;
    AttachmentKind type = AttachmentKind::unknown;
    QString filename;
    std::optional<QString> localPath;
    std::optional<QString> mimeType;
    std::optional<QString> thumbnail;
    std::optional<QString> url;

    friend bool operator==(const AttachmentRecord&, const AttachmentRecord&) = default;
};

struct MessageReactionRecord {
    std::optional<QString> senderID;
    std::optional<QString> senderDisplayName;
    QString emoji;
    std::optional<QString> type;

    friend bool operator==(const MessageReactionRecord&, const MessageReactionRecord&) = default;
};

struct MessageRecord {
    QString id;
    QString threadID;
    QString senderID;
    QString senderDisplayName;
    bool isOutgoing = false;
    QString bodyText;
    QDateTime timestamp;
    ServiceKind service = ServiceKind::unknown;
    QList<AttachmentRecord> attachments;
    std::optional<QString> replyToMessageID;
    QList<MessageReactionRecord> reactions;
    MessageMetadataJSON metadataJSON;

    friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};

inline size_t qHash(const ParticipantRecord& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.displayName);
}

inline size_t qHash(const AttachmentRecord& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.type, value.filename, value.localPath, value.mimeType, value.thumbnail,
                      value.url);
}

inline size_t qHash(const MessageReactionRecord& value, size_t seed = 0)
{
    return qHashMulti(seed, value.senderID, value.senderDisplayName, value.emoji, value.type);
}

inline size_t qHash(const MessageRecord& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.threadID, value.senderID, value.senderDisplayName, value.isOutgoing,
                      value.bodyText, value.timestamp, value.service, value.attachments, value.replyToMessageID,
                      value.reactions, value.metadataJSON);
}

// Messages are ordered by timestamp, then by id in text order (code points of the composed form).
inline bool messageOrderLess(const MessageRecord& a, const MessageRecord& b)
{
    if (a.timestamp != b.timestamp)
        return a.timestamp < b.timestamp;
    return textLess(a.id, b.id);
}
