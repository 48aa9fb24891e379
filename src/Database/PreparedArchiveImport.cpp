#include "Database/PreparedArchiveImport.h"

#include "Database/SQLiteStatement.h"

EncodedMessageRow EncodedMessageRow::of(const ImportedMessage& message, const QString& scopePrefix,
                                        const QHash<QString, QString>& participantIDs)
{
    EncodedMessageRow row;
    row.id = PreparedArchiveImport::scopedID(scopePrefix, u"message", message.id).toUtf8();
    row.senderID = participantIDs.value(message.senderID, message.senderID).toUtf8();
    row.senderDisplayName = message.senderDisplayName.toUtf8();
    row.bodyText = message.bodyText.toUtf8();
    if (message.metadataJSON)
        row.metadataJSON = message.metadataJSON->toUtf8();
    // Three texts shared by every row rather than one copy per message.
    static const QByteArray services[] = {rawValue(ServiceKind::iMessage).toUtf8(), rawValue(ServiceKind::sms).toUtf8(),
                                          rawValue(ServiceKind::unknown).toUtf8()};
    row.service = services[message.service == ServiceKind::iMessage ? 0 : message.service == ServiceKind::sms ? 1 : 2];
    row.timestamp = secondsSince1970(message.timestamp);
    return row;
}

QString PreparedArchiveImport::scopedID(const QString& scopePrefix, QStringView word, const QString& id)
{
    QString scoped;
    scoped.reserve(scopePrefix.size() + word.size() + 2 + id.size());
    scoped.append(scopePrefix).append(word).append(QStringLiteral("::")).append(id);
    return scoped;
}

QHash<QString, QString> PreparedArchiveImport::participantIDs(const ImportedConversationArchive& archive,
                                                              const QString& scopePrefix)
{
    QHash<QString, QString> ids;
    for (const ImportedParticipant& participant : archive.participants)
        ids.insert(participant.id, scopedID(scopePrefix, u"participant", participant.id));
    return ids;
}

PreparedArchiveImport PreparedArchiveImport::of(const ParsedArchivePayload& payload)
{
    const QList<ImportedMessage>& messages = payload.archive.messages;
    PreparedArchiveImport prepared;
    QList<QString> messageIDs;
    messageIDs.reserve(messages.size());
    prepared.infos.reserve(messages.size());
    for (const ImportedMessage& message : messages) {
        messageIDs.append(message.id);
        prepared.infos.append(MessageDuplicateKeyHelpers::sourceInfo(message.metadataJSON));
    }
    prepared.keptPositions = MessageDuplicateKeyHelpers::deduplicatedPositions(messageIDs, prepared.infos);
    for (const qsizetype position : std::as_const(prepared.keptPositions)) {
        for (const QString& identity : prepared.infos.at(position).sourceMessageIDs)
            prepared.payloadIdentities.insert(identity);
    }
    const QString scopePrefix = payload.archive.id + QStringLiteral("::");
    const QHash<QString, QString> participants = participantIDs(payload.archive, scopePrefix);
    prepared.rows.reserve(messages.size());
    for (const ImportedMessage& message : messages)
        prepared.rows.append(EncodedMessageRow::of(message, scopePrefix, participants));
    return prepared;
}
