#pragma once

#include "Models/Enumerations.h"
#include "Models/ValueHash.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct ImportedParticipant {
    QString id;
    QString displayName;

    friend bool operator==(const ImportedParticipant&, const ImportedParticipant&) = default;
};

struct ImportedAttachment {
    QString id;
    AttachmentKind type = AttachmentKind::unknown;
    QString filename;
    std::optional<QString> localPath;
    std::optional<QString> mimeType;
    std::optional<QString> thumbnail;
    std::optional<QString> url;

    friend bool operator==(const ImportedAttachment&, const ImportedAttachment&) = default;
};

struct ImportedReaction {
    std::optional<QString> senderID;
    std::optional<QString> senderDisplayName;
    QString emoji;
    std::optional<QString> type;

    friend bool operator==(const ImportedReaction&, const ImportedReaction&) = default;
};

struct ImportedMessage {
    QString id;
    QString senderID;
    QString senderDisplayName;
    bool isOutgoing = false;
    QString bodyText;
    QDateTime timestamp;
    ServiceKind service = ServiceKind::unknown;
    QList<QString> attachmentIDs;
    std::optional<QString> replyToMessageID;
    QList<ImportedReaction> reactions;
    std::optional<QString> metadataJSON;

    friend bool operator==(const ImportedMessage&, const ImportedMessage&) = default;
};

// The importer-neutral conversation; it has identity but deliberately no equality.
struct ImportedConversationArchive {
    QString id;
    QString title;
    QList<ImportedParticipant> participants;
    QList<ImportedMessage> messages;
    QList<ImportedAttachment> attachments;
    QList<QString> warnings;
    std::optional<QString> sourceFilename;
};

// What an importer hands to the store: the archive and the exact bytes kept as its snapshot.
struct ParsedArchivePayload {
    ImportedConversationArchive archive;
    QByteArray rawData;
    ImportSourceKind sourceKind = ImportSourceKind::jsonArchive;
    // The Messages chat this payload came from (its `chat.guid`, else its `chat_identifier`); empty for
    // other sources.
    std::optional<QString> sourceChatGUID;

    // The payload of an archive built in memory: the archive unchanged and its conversation-archive
    // document as the snapshot bytes; defined beside the document writer. Throws only JSONEncodingError.
    static ParsedArchivePayload snapshot(const ImportedConversationArchive& archive, ImportSourceKind sourceKind);
};

inline size_t qHash(const ImportedParticipant& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.displayName);
}

inline size_t qHash(const ImportedAttachment& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.type, value.filename, value.localPath, value.mimeType, value.thumbnail,
                      value.url);
}

inline size_t qHash(const ImportedReaction& value, size_t seed = 0)
{
    return qHashMulti(seed, value.senderID, value.senderDisplayName, value.emoji, value.type);
}

inline size_t qHash(const ImportedMessage& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.senderID, value.senderDisplayName, value.isOutgoing, value.bodyText,
                      value.timestamp, value.service, value.attachmentIDs, value.replyToMessageID, value.reactions,
                      value.metadataJSON);
}
