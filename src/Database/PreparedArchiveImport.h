#pragma once

#include "Database/MessageDuplicateKeyHelpers.h"
#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// One message as its rows bind it: the texts in UTF-8, ids scoped by the conversation.
struct EncodedMessageRow {
    QByteArray id;
    QByteArray senderID;
    QByteArray senderDisplayName;
    QByteArray bodyText;
    std::optional<QByteArray> metadataJSON;
    QByteArray service;
    double timestamp = 0;

    // `participantIDs` maps the archive's participant ids to their scoped ids.
    static EncodedMessageRow of(const ImportedMessage& message, const QString& scopePrefix,
                                const QHash<QString, QString>& participantIDs);
};

// What an import can work out from a payload alone, before the store's connection is needed: the messages' source
// identities, which of them a payload keeps, and their rows encoded for the conversation stored under its archive
// id. Being pure, it is worked out on other threads while the store writes.
struct PreparedArchiveImport {
    QList<MessageSourceInfo> infos;
    QList<qsizetype> keptPositions;
    QSet<QString> payloadIdentities;
    QList<EncodedMessageRow> rows;

    static PreparedArchiveImport of(const ParsedArchivePayload& payload);

    // "archive id::word::id", the form of every stored participant, attachment and message id.
    static QString scopedID(const QString& scopePrefix, QStringView word, const QString& id);
    static QHash<QString, QString> participantIDs(const ImportedConversationArchive& archive,
                                                  const QString& scopePrefix);
};
