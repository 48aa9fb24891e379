#include "Database/StoredConversationReader.h"

#include "Database/SQLiteStatement.h"

#include <QSet>

QList<StoredMessageIdentityCandidate> StoredConversationReader::messageHeads(const QList<QString>& threadIDs)
{
    SQLiteStatement statement(
        m_database,
        QStringLiteral("SELECT id, metadata_json FROM messages WHERE thread_id = ?1 ORDER BY timestamp ASC, id ASC;"));
    QList<StoredMessageIdentityCandidate> heads;
    for (const QString& threadID : threadIDs) {
        statement.reset();
        statement.bindText(1, threadID);
        while (statement.step())
            heads.append({statement.text(0), threadID, statement.optionalText(1)});
    }
    return heads;
}

QString StoredConversationReader::unscoped(const QString& threadID, const QString& word, const QString& scopedID)
{
    const QString prefix = threadID + QStringLiteral("::") + word + QStringLiteral("::");
    return scopedID.startsWith(prefix) ? scopedID.mid(prefix.size()) : scopedID;
}

ImportedConversationArchive StoredConversationReader::read(const QList<StoredMessageIdentityCandidate>& messages)
{
    SQLiteStatement messageRow(
        m_database, QStringLiteral("SELECT sender_id, sender_display_name, is_outgoing, body_text, timestamp, service, "
                                   "reply_to_message_id FROM messages WHERE id = ?1;"));
    SQLiteStatement attachmentRows(
        m_database, QStringLiteral("SELECT a.id, a.type, a.filename, a.local_path, a.mime_type, a.thumbnail, a.url "
                                   "FROM message_attachments ma JOIN attachments a ON a.id = ma.attachment_id "
                                   "WHERE ma.message_id = ?1 ORDER BY ma.position ASC;"));
    SQLiteStatement reactionRows(
        m_database, QStringLiteral("SELECT sender_id, sender_display_name, emoji, type FROM message_reactions "
                                   "WHERE message_id = ?1 ORDER BY id ASC;"));
    SQLiteStatement participantRow(m_database, QStringLiteral("SELECT display_name FROM participants WHERE id = ?1;"));

    ImportedConversationArchive archive;
    QSet<QString> participantIDs;
    QSet<QString> attachmentIDs;
    const auto addParticipant = [&](const QString& threadID, const QString& storedID,
                                    const std::optional<QString>& fallbackName) {
        const QString id = unscoped(threadID, QStringLiteral("participant"), storedID);
        if (participantIDs.contains(id))
            return true;
        participantRow.reset();
        participantRow.bindText(1, storedID);
        std::optional<QString> name = participantRow.step() ? participantRow.optionalText(0) : std::nullopt;
        if (!name)
            name = fallbackName;
        if (!name)
            return false;
        participantIDs.insert(id);
        archive.participants.append({id, *name});
        return true;
    };

    for (const StoredMessageIdentityCandidate& head : messages) {
        messageRow.reset();
        messageRow.bindText(1, head.id);
        if (!messageRow.step())
            continue;
        ImportedMessage message;
        message.id = unscoped(head.threadID, QStringLiteral("message"), head.id);
        message.senderDisplayName = messageRow.text(1);
        message.senderID = unscoped(head.threadID, QStringLiteral("participant"), messageRow.text(0));
        addParticipant(head.threadID, messageRow.text(0), message.senderDisplayName);
        message.isOutgoing = messageRow.int64(2) == 1;
        message.bodyText = messageRow.text(3);
        message.timestamp = instantFromSecondsSince1970(messageRow.real(4));
        message.service = serviceKindFromRawArchiveValue(messageRow.text(5));
        if (const std::optional<QString> replyTo = messageRow.optionalText(6))
            message.replyToMessageID = unscoped(head.threadID, QStringLiteral("message"), *replyTo);
        message.metadataJSON = head.metadataJSON;

        attachmentRows.reset();
        attachmentRows.bindText(1, head.id);
        while (attachmentRows.step()) {
            const QString id = unscoped(head.threadID, QStringLiteral("attachment"), attachmentRows.text(0));
            message.attachmentIDs.append(id);
            if (attachmentIDs.contains(id))
                continue;
            attachmentIDs.insert(id);
            const QString type = attachmentRows.text(1).trimmed().toLower();
            archive.attachments.append({id, attachmentKindFromRaw(type).value_or(AttachmentKind::unknown),
                                        attachmentRows.text(2), attachmentRows.optionalText(3),
                                        attachmentRows.optionalText(4), attachmentRows.optionalText(5),
                                        attachmentRows.optionalText(6)});
        }

        reactionRows.reset();
        reactionRows.bindText(1, head.id);
        while (reactionRows.step()) {
            ImportedReaction reaction{reactionRows.optionalText(0), reactionRows.optionalText(1), reactionRows.text(2),
                                      reactionRows.optionalText(3)};
            if (reaction.senderID) {
                const QString storedID = *reaction.senderID;
                reaction.senderID = unscoped(head.threadID, QStringLiteral("participant"), storedID);
                // A reaction sender the conversation never listed stays outside the participants, as it was stored.
                if (storedID != *reaction.senderID)
                    addParticipant(head.threadID, storedID, std::nullopt);
            }
            message.reactions.append(std::move(reaction));
        }
        archive.messages.append(std::move(message));
    }
    return archive;
}
