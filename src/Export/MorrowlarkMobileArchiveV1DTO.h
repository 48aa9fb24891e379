#pragma once

#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The document of one mobile archive file, format version 1, as the phone app reads it: the conversation's
// participants and messages, without attachments, service, replies, reactions or metadata.
struct MorrowlarkMobileArchiveV1DTO {
    struct Source {
        QString kind;
        std::optional<QString> appVersion;
    };
    struct Manifest {
        int schemaVersion = 1;
        QString archiveID;
        QString archiveTitle;
        QString exportedAt;
        Source source;
    };
    struct Participant {
        QString participantID;
        QString displayName;
    };
    struct Thread {
        QString threadID;
        QString threadTitle;
        QList<Participant> participants;
    };
    struct Message {
        QString messageID;
        QString senderID;
        QString senderDisplayName;
        bool isOutgoing = false;
        QString bodyText;
        QString timestamp;
    };

    Manifest manifest;
    Thread thread;
    QList<Message> messages;

    MorrowlarkMobileArchiveV1DTO(const ImportedConversationArchive& archive, const QDateTime& exportedAt,
                                 const std::optional<QString>& appVersion);

    // UTF-8 JSON, pretty-printed, keys sorted at every level; "attachments" is always an empty array.
    QByteArray encoded() const;

    // The build's short version, absent when the build has none.
    static std::optional<QString> currentAppVersion();
};
