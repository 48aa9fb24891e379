#pragma once

#include "Models/ImportedConversationArchive.h"
#include "Models/JSONValue.h"
#include "Models/ValueHash.h"

#include <QList>
#include <QString>
#include <optional>

// The conversation-archive JSON document, field by field. Texts are kept exactly as found; the
// validator trims, checks and converts them.

struct ArchiveParticipantDTO {
    QString id;
    QString displayName;
};

struct ArchiveReactionDTO {
    std::optional<QString> senderID;
    std::optional<QString> senderDisplayName;
    QString emoji;
    std::optional<QString> type;

    friend bool operator==(const ArchiveReactionDTO&, const ArchiveReactionDTO&) = default;
};

inline size_t qHash(const ArchiveReactionDTO& value, size_t seed = 0)
{
    return qHashMulti(seed, value.senderID, value.senderDisplayName, value.emoji, value.type);
}

struct ArchiveAttachmentDTO {
    QString id;
    QString type;
    QString filename;
    std::optional<QString> localPath;
    std::optional<QString> mimeType;
    std::optional<QString> thumbnail;
    std::optional<QString> url;
};

struct ArchiveMessageDTO {
    QString id;
    QString senderID;
    std::optional<QString> senderDisplayName;
    bool isOutgoing = false;
    QString bodyText;
    QString timestamp;
    QString service;
    QList<QString> attachmentIDs;
    std::optional<QString> replyToMessageID;
    std::optional<QList<ArchiveReactionDTO>> reactions;
    std::optional<JSONValue::Object> metadata;
    // The reader's shortcut: the metadata as the compact text that writing it gives, when the document
    // already held it in that form; `metadata` then stays empty.
    std::optional<QString> metadataCompactText;

    ArchiveMessageDTO() = default;
    explicit ArchiveMessageDTO(const ImportedMessage& message);

    // The instant as the document writes it, ISO 8601 in UTC with milliseconds ("2024-03-05T14:07:09.123Z"), the
    // text of QDateTime::toString(Qt::ISODateWithMs) of its UTC form, without its cost for every message.
    static QString isoMilliseconds(const QDateTime& instant);
};

// Their members are Qt's implicitly shared types and optionals of them, which stay valid when moved in memory;
// saying so lets a long list of them grow without moving each element.
Q_DECLARE_TYPEINFO(ArchiveParticipantDTO, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ArchiveReactionDTO, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ArchiveAttachmentDTO, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ArchiveMessageDTO, Q_RELOCATABLE_TYPE);

struct ConversationArchiveDTO {
    QString threadID;
    QString threadTitle;
    QList<ArchiveParticipantDTO> participants;
    QList<ArchiveMessageDTO> messages;
    QList<ArchiveAttachmentDTO> attachments;

    ConversationArchiveDTO() = default;
    // Warnings and the source file name are not part of the document.
    explicit ConversationArchiveDTO(const ImportedConversationArchive& archive);
};
