#include "Database/ArchiveImportWriter.h"

#include "Database/ArchiveImportError.h"
#include "Database/ArchiveStoreHelpers.h"
#include "Database/LibraryFileError.h"
#include "Database/LibrarySchema.h"
#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotFileName.h"
#include "Database/StoredConversationReader.h"
#include "Database/ThreadDeletion.h"
#include "Models/MessageIDCollisions.h"
#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StableHash.h"
#include "Utilities/StringHelpers.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>
#include <numeric>

using ArchiveStoreHelpers::createOwnerOnlyFolderIfMissing;

namespace {

constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

ArchiveImportWriter::ArchiveImportWriter(ArchiveStoreCore& store) : m_store(store), m_database(store.database()) {}

// MARK: Source identities

QSet<QString> ArchiveImportWriter::loadSourceMessageIDs(const std::optional<QString>& threadID)
{
    const QString where = QStringLiteral("metadata_json IS NOT NULL AND (metadata_json LIKE '%messages_guid%' OR "
                                         "metadata_json LIKE '%messages_rowid%')");
    SQLiteStatement statement(
        m_database, threadID ? QStringLiteral("SELECT metadata_json FROM messages WHERE thread_id = ?1 AND ") + where
                             : QStringLiteral("SELECT metadata_json FROM messages WHERE ") + where);
    if (threadID)
        statement.bindText(1, *threadID);
    QSet<QString> identities;
    while (statement.step()) {
        for (const QString& identity : MessageDuplicateKeyHelpers::sourceMessageIDs(statement.optionalText(0)))
            identities.insert(identity);
    }
    return identities;
}

QSet<QString> ArchiveImportWriter::sourceMessageIDs(const QList<QString>& threadIDs)
{
    QSet<QString> identities;
    for (const QString& threadID : threadIDs)
        identities.unite(loadSourceMessageIDs(threadID));
    return identities;
}

// MARK: Import

QList<QString> ArchiveImportWriter::storedThreadIDsSharingSourcePrefix(const QString& archiveID)
{
    const std::optional<QString> prefix = messagesMacThreadIDSourcePrefix(archiveID);
    // A key range rather than LIKE, which the primary key cannot serve; unlike LIKE it is case-sensitive. The
    // prefix ends in "-", so every id that starts with it (the archive id too) lies below the same text ending in ".".
    SQLiteStatement statement(m_database, prefix ? QStringLiteral("SELECT id FROM threads WHERE id >= ?1 AND id < ?2;")
                                                 : QStringLiteral("SELECT id FROM threads WHERE id = ?1;"));
    statement.bindText(1, prefix ? *prefix : archiveID);
    if (prefix)
        statement.bindText(2, prefix->chopped(1) + u'.');
    QList<QString> ids;
    while (statement.step()) {
        if (statement.isNull(0))
            continue;
        const QString id = statement.text(0);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

std::optional<QString> ArchiveImportWriter::recordedChatGUID(const QString& threadID)
{
    SQLiteStatement statement(m_database,
                              QStringLiteral("SELECT chat_guid FROM morrowlark_thread_sources WHERE thread_id = ?1;"));
    statement.bindText(1, threadID);
    return statement.step() ? statement.optionalText(0) : std::nullopt;
}

void ArchiveImportWriter::recordThreadSource(const QString& threadID, const QString& chatGUID)
{
    SQLiteStatement statement(
        m_database,
        QStringLiteral("INSERT OR REPLACE INTO morrowlark_thread_sources (thread_id, chat_guid) VALUES (?1, ?2);"));
    statement.bindText(1, threadID);
    statement.bindText(2, chatGUID);
    statement.stepDone();
}

bool ArchiveImportWriter::isSameChat(const QString& threadID, const std::optional<QString>& chatGUID,
                                     const QSet<QString>& storedIdentities, const QSet<QString>& payloadIdentities)
{
    if (chatGUID) {
        if (const std::optional<QString> recorded = recordedChatGUID(threadID))
            return *recorded == *chatGUID;
    }
    // Without a recorded chat only message GUIDs can tell: row ids restart in every Messages database.
    for (const QString& identity : storedIdentities) {
        if (identity.startsWith(MessageDuplicateKeyHelpers::guidPrefix) && payloadIdentities.contains(identity))
            return true;
    }
    return false;
}

ArchiveImportWriter::ImportTarget ArchiveImportWriter::importTarget(const ParsedArchivePayload& payload,
                                                                    const QSet<QString>& payloadIdentities)
{
    const QString& archiveID = payload.archive.id;
    ImportTarget target;
    target.threadID = archiveID;
    if (payload.sourceKind != ImportSourceKind::messagesMacBeta) {
        target.replacedThreadIDs = {archiveID};
        target.replacedIdentities = loadSourceMessageIDs(archiveID);
        return target;
    }
    if (payload.sourceChatGUID)
        target.chatGUID = nilIfBlank(*payload.sourceChatGUID);
    bool archiveIDHeldByOtherChat = false;
    for (const QString& threadID : storedThreadIDsSharingSourcePrefix(archiveID)) {
        const QSet<QString> identities = loadSourceMessageIDs(threadID);
        // A payload that does not name its chat cannot tell another chat's conversation of its own id apart.
        const bool sameChat = (threadID == archiveID && !target.chatGUID) ||
                              isSameChat(threadID, target.chatGUID, identities, payloadIdentities);
        if (sameChat) {
            target.replacedThreadIDs.append(threadID);
            target.replacedIdentities.unite(identities);
        } else if (threadID == archiveID) {
            archiveIDHeldByOtherChat = true;
        }
    }
    if (archiveIDHeldByOtherChat)
        target.threadID = archiveID + u'-' + StableHash::fnv1a64Hex(*target.chatGUID).left(8);
    if (!target.replacedThreadIDs.contains(target.threadID)) {
        target.replacedThreadIDs.append(target.threadID);
        target.replacedIdentities.unite(loadSourceMessageIDs(target.threadID));
    }
    return target;
}

namespace {

// The payload's entry wins over a stored one of the same id.
template <typename Entry> void appendEntriesWithNewIDs(QList<Entry>& entries, const QList<Entry>& more)
{
    QSet<QString> ids;
    for (const Entry& entry : entries)
        ids.insert(entry.id);
    for (const Entry& entry : more) {
        if (!ids.contains(entry.id))
            entries.append(entry);
    }
}

} // namespace

std::optional<QByteArray> ArchiveImportWriter::mergeWithStoredConversation(
    ImportedConversationArchive& archive, const QList<ImportedMessage>& payloadMessages,
    const QList<bool>& payloadMessageStored, const QSet<QString>& payloadIdentities, const ImportTarget& target,
    QSet<QString>& insertedIdentities)
{
    // A stored message the payload still carries gives way to the payload's copy; one without identity goes by id.
    QSet<QString> payloadIDs;
    for (const ImportedMessage& message : payloadMessages)
        payloadIDs.insert(message.id);
    StoredConversationReader reader(m_database);
    QList<StoredMessageIdentityCandidate> lacking;
    QList<MessageSourceInfo> lackingInfos;
    for (StoredMessageIdentityCandidate& head : reader.messageHeads(target.replacedThreadIDs)) {
        MessageSourceInfo info = MessageDuplicateKeyHelpers::sourceInfo(head.metadataJSON);
        const QList<QString> matching = info.matchingSourceMessageIDs();
        const bool carried =
            matching.isEmpty()
                ? payloadIDs.contains(
                      StoredConversationReader::unscoped(head.threadID, QStringLiteral("message"), head.id))
                : std::any_of(matching.cbegin(), matching.cend(), [&payloadIdentities](const QString& identity) {
                      return payloadIdentities.contains(identity);
                  });
        if (!carried) {
            lacking.append(std::move(head));
            lackingInfos.append(std::move(info));
        }
    }
    QList<StoredMessageIdentityCandidate> keptHeads;
    for (const qsizetype position : MessageDuplicateKeyHelpers::positionsSkippingExistingSourceDuplicates(
             lackingInfos, *m_store.m_existingSourceMessageIDCache, target.replacedIdentities)) {
        keptHeads.append(lacking.at(position));
        for (const QString& identity : lackingInfos.at(position).sourceMessageIDs)
            insertedIdentities.insert(identity);
    }
    if (keptHeads.isEmpty())
        return std::nullopt;
    const ImportedConversationArchive stored = reader.read(keptHeads);

    QList<ImportedMessage> messages = payloadMessages + stored.messages;
    QList<bool> inLibrary = payloadMessageStored + QList<bool>(stored.messages.size(), true);
    suffixCollidingMessageIDs(messages, [](const ImportedMessage& message) {
        return MessageDuplicateKeyHelpers::duplicateKeyInfo(message.metadataJSON).rowID;
    });
    // The snapshot must read back, and a reply naming no message of the conversation is refused there.
    QSet<QString> messageIDs;
    for (const ImportedMessage& message : messages)
        messageIDs.insert(message.id);
    for (ImportedMessage& message : messages) {
        if (message.replyToMessageID && !messageIDs.contains(*message.replyToMessageID))
            message.replyToMessageID.reset();
    }
    QList<qsizetype> order(messages.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&messages](qsizetype a, qsizetype b) {
        const ImportedMessage& first = messages.at(a);
        const ImportedMessage& second = messages.at(b);
        if (first.timestamp != second.timestamp)
            return first.timestamp < second.timestamp;
        return codePointLess(first.id, second.id);
    });

    appendEntriesWithNewIDs(archive.participants, stored.participants);
    appendEntriesWithNewIDs(archive.attachments, stored.attachments);
    ImportedConversationArchive snapshot = archive;
    snapshot.messages.clear();
    archive.messages.clear();
    for (const qsizetype position : order) {
        snapshot.messages.append(messages.at(position));
        if (inLibrary.at(position))
            archive.messages.append(messages.at(position));
    }
    return ParsedArchivePayload::snapshot(snapshot, ImportSourceKind::messagesMacBeta).rawData;
}

QString ArchiveImportWriter::importArchive(const ParsedArchivePayload& payload)
{
    StagedArchiveImport staged;
    LibrarySchema::inImmediateTransaction(m_database, [&] { staged = stageImport(payload); });
    if (staged.snapshot && !staged.snapshot->commit()) {
        qCWarning(MorrowlarkLog::store, "The conversation was stored but its snapshot could not be saved: %s",
                  qUtf8Printable(staged.snapshot->errorString()));
    }
    applySourceIdentityChange(staged, nullptr);
    staged.timer->mark(QStringLiteral("database insertion + metadata updates"), staged.storedMessageCount);
    return staged.threadID;
}

void ArchiveImportWriter::applySourceIdentityChange(const StagedArchiveImport& staged,
                                                    QList<SourceIdentityEdit>* journal)
{
    if (!m_store.m_existingSourceMessageIDCache)
        return;
    QSet<QString>& cache = *m_store.m_existingSourceMessageIDCache;
    for (const QString& identity : staged.removedIdentities) {
        if (cache.remove(identity) && journal)
            journal->append({false, identity});
    }
    for (const QString& identity : staged.insertedIdentities) {
        const qsizetype before = cache.size();
        cache.insert(identity);
        if (cache.size() != before && journal)
            journal->append({true, identity});
    }
}

void ArchiveImportWriter::undoSourceIdentityChanges(const QList<SourceIdentityEdit>& journal)
{
    if (!m_store.m_existingSourceMessageIDCache)
        return;
    for (auto edit = journal.crbegin(); edit != journal.crend(); ++edit) {
        if (edit->inserted)
            m_store.m_existingSourceMessageIDCache->remove(edit->identity);
        else
            m_store.m_existingSourceMessageIDCache->insert(edit->identity);
    }
}

StagedArchiveImport ArchiveImportWriter::stageImport(const ParsedArchivePayload& payload)
{
    const ImportedConversationArchive& incoming = payload.archive;
    StagedArchiveImport staged;
    // Titles are often contact names, which stay out of the log.
    staged.timer.emplace(incoming.id, MorrowlarkLog::store());
    ImportPerformanceTimer& timer = *staged.timer;

    QList<QString> messageIDs;
    QList<MessageSourceInfo> infos;
    messageIDs.reserve(incoming.messages.size());
    infos.reserve(incoming.messages.size());
    for (const ImportedMessage& message : incoming.messages) {
        messageIDs.append(message.id);
        infos.append(MessageDuplicateKeyHelpers::sourceInfo(message.metadataJSON));
    }
    const QList<qsizetype> keptPositions = MessageDuplicateKeyHelpers::deduplicatedPositions(messageIDs, infos);
    timer.mark(QStringLiteral("dedupe key generation"), keptPositions.size());

    QSet<QString> payloadIdentities;
    for (const qsizetype position : keptPositions) {
        for (const QString& identity : infos.at(position).sourceMessageIDs)
            payloadIdentities.insert(identity);
    }
    const ImportTarget target = importTarget(payload, payloadIdentities);
    const QList<QString>& replacedThreadIDs = target.replacedThreadIDs;
    const QSet<QString>& replacedIdentities = target.replacedIdentities;
    if (!m_store.m_existingSourceMessageIDCache)
        m_store.m_existingSourceMessageIDCache = loadSourceMessageIDs(std::nullopt);

    QList<MessageSourceInfo> keptInfos;
    keptInfos.reserve(keptPositions.size());
    for (const qsizetype position : keptPositions)
        keptInfos.append(infos.at(position));
    QList<qsizetype> filteredPositions;
    for (const qsizetype index : MessageDuplicateKeyHelpers::positionsSkippingExistingSourceDuplicates(
             keptInfos, *m_store.m_existingSourceMessageIDCache, replacedIdentities))
        filteredPositions.append(keptPositions.at(index));
    QSet<QString> insertedIdentities;
    for (const qsizetype position : filteredPositions) {
        for (const QString& identity : infos.at(position).sourceMessageIDs)
            insertedIdentities.insert(identity);
    }
    timer.mark(QStringLiteral("existing source lookup + duplicate filtering"), filteredPositions.size());

    // Nothing new to keep: the stored copy (and its snapshot) must survive a re-import of a chat emptied at the source.
    staged.threadID = target.threadID;
    if (filteredPositions.isEmpty())
        return staged;

    ImportedConversationArchive archive{target.threadID,      incoming.title,    incoming.participants,  {},
                                        incoming.attachments, incoming.warnings, incoming.sourceFilename};
    QSet<QString> storedMessageIDs;
    for (const qsizetype position : filteredPositions) {
        const ImportedMessage& message = incoming.messages.at(position);
        if (storedMessageIDs.contains(message.id))
            throw ArchiveImportError::repeatedMessageID(message.id);
        storedMessageIDs.insert(message.id);
        archive.messages.append(message);
    }
    QByteArray snapshotData = payload.rawData;
    if (payload.sourceKind == ImportSourceKind::messagesMacBeta) {
        QList<ImportedMessage> payloadMessages;
        QList<bool> payloadMessageStored;
        qsizetype nextFiltered = 0;
        for (const qsizetype position : keptPositions) {
            payloadMessages.append(incoming.messages.at(position));
            const bool stored =
                nextFiltered < filteredPositions.size() && filteredPositions.at(nextFiltered) == position;
            payloadMessageStored.append(stored);
            nextFiltered += stored ? 1 : 0;
        }
        if (std::optional<QByteArray> merged = mergeWithStoredConversation(
                archive, payloadMessages, payloadMessageStored, payloadIdentities, target, insertedIdentities))
            snapshotData = std::move(*merged);
    }

    const QString scopePrefix = archive.id + QStringLiteral("::");
    const auto scoped = [&scopePrefix](const QString& word, const QString& id) {
        return scopePrefix + word + QStringLiteral("::") + id;
    };
    QHash<QString, QString> participantMap;
    for (const ImportedParticipant& participant : archive.participants)
        participantMap.insert(participant.id, scoped(QStringLiteral("participant"), participant.id));
    QHash<QString, QString> attachmentMap;
    for (const ImportedAttachment& attachment : archive.attachments)
        attachmentMap.insert(attachment.id, scoped(QStringLiteral("attachment"), attachment.id));
    QHash<QString, QString> messageMap;
    for (const ImportedMessage& message : archive.messages)
        messageMap.insert(message.id, scoped(QStringLiteral("message"), message.id));
    timer.mark(QStringLiteral("scoped id preparation"));

    // The snapshot is written aside now and only put in place once the rows are committed.
    createOwnerOnlyFolderIfMissing(m_store.importsDirectoryPath());
    const QString snapshotPath =
        QDir(m_store.importsDirectoryPath()).filePath(SnapshotFileName::fileName(archive.id, payload.sourceKind));
    staged.snapshot = std::make_unique<QSaveFile>(snapshotPath);
    QSaveFile& snapshot = *staged.snapshot;
    if (!snapshot.open(QIODevice::WriteOnly) || !snapshot.setPermissions(ownerReadWrite) ||
        snapshot.write(snapshotData) != snapshotData.size())
        throw LibraryFileError::couldNotWriteFile(snapshotPath, snapshot.errorString());
    timer.mark(QStringLiteral("raw archive snapshot"));

    double startDate = 0;
    double endDate = 0;
    for (qsizetype index = 0; index < archive.messages.size(); ++index) {
        const double time = secondsSince1970(archive.messages.at(index).timestamp);
        startDate = index == 0 ? time : std::min(startDate, time);
        endDate = index == 0 ? time : std::max(endDate, time);
    }

    SQLiteDatabase& database = m_database;
    ThreadDeletion deletion(m_store);
    const auto writeRows = [&] {
        const QList<QString> formerParticipantIDs = deletion.participantIDsOf(replacedThreadIDs);
        for (const QString& threadID : replacedThreadIDs)
            deletion.deleteThreadRecords(threadID);

        SQLiteStatement insertThread(
            database,
            QStringLiteral("INSERT INTO threads (id, title, start_date, end_date, participant_count, message_count, "
                           "attachment_count, has_attachments, imported_at, raw_archive_path, import_source_kind) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11);"));
        insertThread.bindText(1, archive.id);
        insertThread.bindText(2, archive.title);
        insertThread.bindDouble(3, startDate);
        insertThread.bindDouble(4, endDate);
        insertThread.bindInt64(5, archive.participants.size());
        insertThread.bindInt64(6, archive.messages.size());
        insertThread.bindInt64(7, archive.attachments.size());
        insertThread.bindFlag(8, !archive.attachments.isEmpty());
        insertThread.bindDouble(9, secondsSince1970(QDateTime::currentDateTimeUtc()));
        insertThread.bindText(10, snapshotPath);
        insertThread.bindText(11, rawValue(payload.sourceKind));
        insertThread.stepDone();
        if (target.chatGUID)
            recordThreadSource(archive.id, *target.chatGUID);

        // An upsert rather than a replace: a replace would delete the row and cascade through its links.
        SQLiteStatement upsertParticipant(
            database, QStringLiteral("INSERT INTO participants (id, display_name) VALUES (?1, ?2) "
                                     "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name;"));
        SQLiteStatement linkParticipant(
            database, QStringLiteral("INSERT INTO thread_participants (thread_id, participant_id) VALUES (?1, ?2);"));
        for (const ImportedParticipant& participant : archive.participants) {
            const QString& scopedID = participantMap.value(participant.id);
            upsertParticipant.reset();
            upsertParticipant.bindText(1, scopedID);
            upsertParticipant.bindText(2, participant.displayName);
            upsertParticipant.stepDone();
            linkParticipant.reset();
            linkParticipant.bindText(1, archive.id);
            linkParticipant.bindText(2, scopedID);
            linkParticipant.stepDone();
        }

        SQLiteStatement insertAttachment(
            database,
            QStringLiteral(
                "INSERT INTO attachments (id, thread_id, type, filename, local_path, mime_type, thumbnail, url) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);"));
        for (const ImportedAttachment& attachment : archive.attachments) {
            insertAttachment.reset();
            insertAttachment.bindText(1, attachmentMap.value(attachment.id));
            insertAttachment.bindText(2, archive.id);
            insertAttachment.bindText(3, rawValue(attachment.type));
            insertAttachment.bindText(4, attachment.filename);
            insertAttachment.bindText(5, attachment.localPath);
            insertAttachment.bindText(6, attachment.mimeType);
            insertAttachment.bindText(7, attachment.thumbnail);
            insertAttachment.bindText(8, attachment.url);
            insertAttachment.stepDone();
        }

        SQLiteStatement insertMessage(
            database,
            QStringLiteral(
                "INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, "
                "timestamp, service, reply_to_message_id, metadata_json) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);"));
        SQLiteStatement insertFTS(
            database,
            QStringLiteral("INSERT INTO message_fts (rowid, body_text, sender_display_name, message_id, thread_id, "
                           "message_timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
        SQLiteStatement linkAttachment(
            database,
            QStringLiteral(
                "INSERT INTO message_attachments (message_id, attachment_id, position) VALUES (?1, ?2, ?3);"));
        SQLiteStatement insertReaction(
            database,
            QStringLiteral(
                "INSERT INTO message_reactions (thread_id, message_id, sender_id, sender_display_name, emoji, type) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
        for (const ImportedMessage& message : archive.messages) {
            const QString scopedID = messageMap.value(message.id);
            const double time = secondsSince1970(message.timestamp);
            const QString sender = participantMap.value(message.senderID, message.senderID);
            std::optional<QString> replyTo;
            if (message.replyToMessageID) {
                const auto found = messageMap.constFind(*message.replyToMessageID);
                if (found != messageMap.constEnd())
                    replyTo = *found;
            }
            insertMessage.reset();
            insertMessage.bindText(1, scopedID);
            insertMessage.bindText(2, archive.id);
            insertMessage.bindText(3, sender);
            insertMessage.bindText(4, message.senderDisplayName);
            insertMessage.bindFlag(5, message.isOutgoing);
            insertMessage.bindText(6, message.bodyText);
            insertMessage.bindDouble(7, time);
            insertMessage.bindText(8, rawValue(message.service));
            insertMessage.bindText(9, replyTo);
            insertMessage.bindText(10, message.metadataJSON);
            insertMessage.stepDone();

            insertFTS.reset();
            insertFTS.bindInt64(1, sqlite3_last_insert_rowid(database.handle()));
            insertFTS.bindText(2, message.bodyText);
            insertFTS.bindText(3, message.senderDisplayName);
            insertFTS.bindText(4, scopedID);
            insertFTS.bindText(5, archive.id);
            insertFTS.bindDouble(6, time);
            insertFTS.stepDone();

            for (qsizetype index = 0; index < message.attachmentIDs.size(); ++index) {
                const QString& attachmentID = message.attachmentIDs.at(index);
                linkAttachment.reset();
                linkAttachment.bindText(1, scopedID);
                linkAttachment.bindText(2, attachmentMap.value(attachmentID, attachmentID));
                linkAttachment.bindInt64(3, index);
                linkAttachment.stepDone();
            }
            for (const ImportedReaction& reaction : message.reactions) {
                std::optional<QString> reactionSender;
                if (reaction.senderID) {
                    const auto found = participantMap.constFind(*reaction.senderID);
                    if (found != participantMap.constEnd())
                        reactionSender = *found;
                }
                insertReaction.reset();
                insertReaction.bindText(1, archive.id);
                insertReaction.bindText(2, scopedID);
                insertReaction.bindText(3, reactionSender);
                insertReaction.bindText(4, reaction.senderDisplayName);
                insertReaction.bindText(5, reaction.emoji);
                insertReaction.bindText(6, reaction.type);
                insertReaction.stepDone();
            }
        }
        deletion.deleteOrphanParticipants(formerParticipantIDs);
    };
    writeRows();

    staged.removedIdentities = replacedIdentities;
    staged.insertedIdentities = insertedIdentities;
    staged.storedMessageCount = archive.messages.size();
    return staged;
}
