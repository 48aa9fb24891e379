#include "Database/ArchiveImportWriter.h"

#include "Database/ArchiveImportError.h"
#include "Database/ArchiveStoreHelpers.h"
#include "Database/LibraryFileError.h"
#include "Database/LibrarySchema.h"
#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/PreparedArchiveImport.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotFileName.h"
#include "Database/SnapshotWriter.h"
#include "Database/StoredConversationReader.h"
#include "Database/ThreadDeletion.h"
#include "Models/MessageIDCollisions.h"
#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StableHash.h"
#include "Utilities/StringHelpers.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <numeric>

using ArchiveStoreHelpers::createOwnerOnlyFolderIfMissing;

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
    ImportedConversationArchive& archive, QList<StoredMessageIdentityCandidate> heads,
    const QList<ImportedMessage>& payloadMessages, const QList<bool>& payloadMessageStored,
    const QSet<QString>& payloadIdentities, const ImportTarget& target, QList<QString>& insertedIdentities)
{
    // A stored message the payload still carries gives way to the payload's copy; one without identity goes by id.
    QSet<QString> payloadIDs;
    for (const ImportedMessage& message : payloadMessages)
        payloadIDs.insert(message.id);
    StoredConversationReader reader(m_database);
    QList<StoredMessageIdentityCandidate> lacking;
    QList<MessageSourceInfo> lackingInfos;
    for (StoredMessageIdentityCandidate& head : heads) {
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
            insertedIdentities.append(identity);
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
    // Earlier batches' snapshots go in first, so none of them lands over this one.
    m_store.settleSnapshots();
    StagedArchiveImport staged;
    QString aside;
    try {
        LibrarySchema::inImmediateTransaction(m_database, [&] {
            staged = stageImport(payload, PreparedArchiveImport::of(payload));
            writeFullTextRows({&staged});
            if (staged.snapshotData)
                aside = SnapshotWriter::writeAside(staged.snapshotPath, *staged.snapshotData);
        });
    } catch (...) {
        if (!aside.isEmpty())
            QFile::remove(aside);
        std::rethrow_exception(m_store.withLibraryText(std::current_exception()));
    }
    if (!aside.isEmpty()) {
        if (SnapshotWriter::putInPlace(aside, staged.snapshotPath)) {
            SQLiteStatement record(m_database, QStringLiteral("UPDATE threads SET snapshot_imported_at = ?2 "
                                                              "WHERE id = ?1 AND imported_at = ?2;"));
            record.bindText(1, staged.threadID);
            record.bindDouble(2, staged.importedAt);
            record.stepDone();
        } else {
            qCWarning(MorrowlarkLog::store, "The conversation was stored but its snapshot could not be saved.");
        }
    }
    for (const QString& path : std::as_const(staged.replacedSnapshotPaths))
        SnapshotWriter::remove(m_store.importsDirectoryPath(), path);
    applySourceIdentityChange(staged);
    staged.timer->mark(QStringLiteral("database insertion + metadata updates"), staged.storedMessageCount);
    return staged.threadID;
}

void ArchiveImportWriter::applySourceIdentityChange(const StagedArchiveImport& staged)
{
    if (!m_store.m_existingSourceMessageIDCache)
        return;
    QSet<QString>& cache = *m_store.m_existingSourceMessageIDCache;
    cache.subtract(staged.removedIdentities);
    for (const QString& identity : staged.insertedIdentities)
        cache.insert(identity);
}

void ArchiveImportWriter::writeFullTextRows(const QList<const StagedArchiveImport*>& imports)
{
    // A conversation staged twice keeps only the rows of its last staging, which deleted the earlier ones.
    QHash<QString, const StagedArchiveImport*> latest;
    for (const StagedArchiveImport* staged : imports) {
        if (!staged->fullTextRows.empty())
            latest.insert(staged->threadID, staged);
    }
    QList<const StagedArchiveImport*> ordered = latest.values();
    std::sort(ordered.begin(), ordered.end(), [](const StagedArchiveImport* a, const StagedArchiveImport* b) {
        return a->fullTextRows.front().rowID < b->fullTextRows.front().rowID;
    });
    // Single-row statements in rowid order: the index then takes them in as one run. A statement that wrote many rows
    // would begin with a savepoint, at which FTS5 writes out everything it holds in memory.
    SQLiteStatement insert(m_database,
                           QStringLiteral("INSERT INTO message_fts (rowid, body_text, sender_display_name, message_id, "
                                          "thread_id, message_timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
    for (const StagedArchiveImport* staged : std::as_const(ordered)) {
        for (const StagedArchiveImport::FullTextRow& row : staged->fullTextRows) {
            insert.reset();
            insert.bindInt64(1, row.rowID);
            insert.bindUtf8(2, row.message->bodyText);
            insert.bindUtf8(3, row.message->senderDisplayName);
            insert.bindUtf8(4, row.message->id);
            insert.bindUtf8(5, staged->threadIDUtf8);
            insert.bindDouble(6, row.message->timestamp);
            insert.stepDone();
        }
    }
}

QList<QString> ArchiveImportWriter::snapshotPathsOf(const QList<QString>& threadIDs)
{
    SQLiteStatement statement(m_database, QStringLiteral("SELECT raw_archive_path FROM threads WHERE id = ?1;"));
    QList<QString> paths;
    for (const QString& threadID : threadIDs) {
        statement.reset();
        statement.bindText(1, threadID);
        if (statement.step()) {
            if (const std::optional<QString> path = m_store.resolvedArchivePath(statement.optionalText(0)))
                paths.append(*path);
        }
    }
    return paths;
}

StagedArchiveImport ArchiveImportWriter::stageImport(const ParsedArchivePayload& payload,
                                                     const PreparedArchiveImport& prepared)
{
    const ImportedConversationArchive& incoming = payload.archive;
    StagedArchiveImport staged;
    // Titles are often contact names, which stay out of the log.
    staged.timer.emplace(incoming.id, MorrowlarkLog::store());
    ImportPerformanceTimer& timer = *staged.timer;

    const QList<MessageSourceInfo>& infos = prepared.infos;
    const QList<qsizetype>& keptPositions = prepared.keptPositions;
    const QSet<QString>& payloadIdentities = prepared.payloadIdentities;
    timer.mark(QStringLiteral("dedupe key generation"), keptPositions.size());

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
    QList<QString> insertedIdentities;
    for (const qsizetype position : filteredPositions)
        insertedIdentities.append(infos.at(position).sourceMessageIDs);
    timer.mark(QStringLiteral("existing source lookup + duplicate filtering"), filteredPositions.size());

    // Nothing new to keep: the stored copy (and its snapshot) must survive a re-import of a chat emptied at the source.
    staged.threadID = target.threadID;
    if (filteredPositions.isEmpty())
        return staged;

    ImportedConversationArchive archive{target.threadID,      incoming.title,    incoming.participants,  {},
                                        incoming.attachments, incoming.warnings, incoming.sourceFilename};
    QSet<QString> storedMessageIDs;
    storedMessageIDs.reserve(filteredPositions.size());
    for (const qsizetype position : filteredPositions) {
        const QString& id = incoming.messages.at(position).id;
        if (storedMessageIDs.contains(id))
            throw ArchiveImportError::repeatedMessageID(id);
        storedMessageIDs.insert(id);
    }
    // The messages as they are stored: the payload's own, unless a merge with the stored conversation made a list.
    QList<ImportedMessage> merged;
    bool isMerged = false;
    QByteArray snapshotData = payload.rawData;
    if (payload.sourceKind == ImportSourceKind::messagesMacBeta) {
        QList<StoredMessageIdentityCandidate> heads =
            StoredConversationReader(m_database).messageHeads(replacedThreadIDs);
        if (!heads.isEmpty()) {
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
            if (std::optional<QByteArray> snapshot =
                    mergeWithStoredConversation(archive, std::move(heads), payloadMessages, payloadMessageStored,
                                                payloadIdentities, target, insertedIdentities)) {
                snapshotData = std::move(*snapshot);
                merged = archive.messages;
                isMerged = true;
            }
        }
    }

    const QString scopePrefix = archive.id + QStringLiteral("::");
    const QHash<QString, QString> participantMap = PreparedArchiveImport::participantIDs(archive, scopePrefix);
    QHash<QString, QString> attachmentMap;
    for (const ImportedAttachment& attachment : archive.attachments)
        attachmentMap.insert(attachment.id, PreparedArchiveImport::scopedID(scopePrefix, u"attachment", attachment.id));

    // The rows prepared beforehand serve when the conversation keeps its archive id and nothing was merged.
    struct StoredMessage {
        const ImportedMessage* message;
        const EncodedMessageRow* row;
    };
    std::vector<StoredMessage> messages;
    if (!isMerged && archive.id == incoming.id) {
        staged.preparedRows = prepared.rows;
        messages.reserve(static_cast<size_t>(filteredPositions.size()));
        for (const qsizetype position : filteredPositions)
            messages.push_back({&incoming.messages.at(position), &staged.preparedRows.at(position)});
    } else {
        const QList<ImportedMessage>& source = isMerged ? merged : archive.messages;
        if (!isMerged) {
            for (const qsizetype position : filteredPositions)
                archive.messages.append(incoming.messages.at(position));
        }
        staged.preparedRows.reserve(source.size());
        for (const ImportedMessage& message : source)
            staged.preparedRows.append(EncodedMessageRow::of(message, scopePrefix, participantMap));
        messages.reserve(static_cast<size_t>(source.size()));
        for (qsizetype index = 0; index < source.size(); ++index)
            messages.push_back({&source.at(index), &staged.preparedRows.at(index)});
        storedMessageIDs.clear();
        for (const ImportedMessage& message : source)
            storedMessageIDs.insert(message.id);
    }
    timer.mark(QStringLiteral("scoped id preparation"));

    // The snapshot is put in place only once the rows are committed.
    createOwnerOnlyFolderIfMissing(m_store.importsDirectoryPath());
    const QString snapshotPath =
        QDir(m_store.importsDirectoryPath()).filePath(SnapshotFileName::fileName(archive.id, payload.sourceKind));
    const double importedAt = m_store.nextImportTime();
    timer.mark(QStringLiteral("raw archive snapshot"));

    double startDate = 0;
    double endDate = 0;
    for (size_t index = 0; index < messages.size(); ++index) {
        const double time = messages[index].row->timestamp;
        startDate = index == 0 ? time : std::min(startDate, time);
        endDate = index == 0 ? time : std::max(endDate, time);
    }

    SQLiteDatabase& database = m_database;
    ThreadDeletion deletion(m_store);
    const QList<QString> formerParticipantIDs = deletion.participantIDsOf(replacedThreadIDs);
    for (const QString& path : snapshotPathsOf(replacedThreadIDs)) {
        if (path != snapshotPath && !staged.replacedSnapshotPaths.contains(path))
            staged.replacedSnapshotPaths.append(path);
    }
    for (const QString& threadID : replacedThreadIDs)
        deletion.deleteThreadRecords(threadID);

    SQLiteStatement insertThread(
        database,
        QStringLiteral("INSERT INTO threads (id, title, start_date, end_date, participant_count, message_count, "
                       "attachment_count, has_attachments, imported_at, raw_archive_path, import_source_kind, "
                       "snapshot_imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0);"));
    insertThread.bindText(1, archive.id);
    insertThread.bindText(2, archive.title);
    insertThread.bindDouble(3, startDate);
    insertThread.bindDouble(4, endDate);
    insertThread.bindInt64(5, archive.participants.size());
    insertThread.bindInt64(6, static_cast<qint64>(messages.size()));
    insertThread.bindInt64(7, archive.attachments.size());
    insertThread.bindFlag(8, !archive.attachments.isEmpty());
    insertThread.bindDouble(9, importedAt);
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
        QStringLiteral("INSERT INTO attachments (id, thread_id, type, filename, local_path, mime_type, thumbnail, url) "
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
        database, QStringLiteral("INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, "
                                 "body_text, timestamp, service, reply_to_message_id, metadata_json) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);"));
    SQLiteStatement linkAttachment(
        database,
        QStringLiteral("INSERT INTO message_attachments (message_id, attachment_id, position) VALUES (?1, ?2, ?3);"));
    SQLiteStatement insertReaction(
        database, QStringLiteral("INSERT INTO message_reactions (thread_id, message_id, sender_id, "
                                 "sender_display_name, emoji, type) VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
    staged.threadIDUtf8 = archive.id.toUtf8();
    staged.fullTextRows.reserve(messages.size());
    for (const StoredMessage& stored : messages) {
        const ImportedMessage& message = *stored.message;
        const EncodedMessageRow& row = *stored.row;
        insertMessage.reset();
        insertMessage.bindUtf8(1, row.id);
        insertMessage.bindUtf8(2, staged.threadIDUtf8);
        insertMessage.bindUtf8(3, row.senderID);
        insertMessage.bindUtf8(4, row.senderDisplayName);
        insertMessage.bindFlag(5, message.isOutgoing);
        insertMessage.bindUtf8(6, row.bodyText);
        insertMessage.bindDouble(7, row.timestamp);
        insertMessage.bindUtf8(8, row.service);
        // A reply keeps its target only when the target is stored with it.
        if (message.replyToMessageID && storedMessageIDs.contains(*message.replyToMessageID))
            insertMessage.bindText(9,
                                   PreparedArchiveImport::scopedID(scopePrefix, u"message", *message.replyToMessageID));
        if (row.metadataJSON)
            insertMessage.bindUtf8(10, *row.metadataJSON);
        insertMessage.stepDone();
        const qint64 rowID = sqlite3_last_insert_rowid(database.handle());
        staged.fullTextRows.push_back({rowID, &row});

        if (!message.attachmentIDs.isEmpty() || !message.reactions.isEmpty()) {
            const QString scopedID = QString::fromUtf8(row.id);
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
    }
    deletion.deleteOrphanParticipants(formerParticipantIDs);

    staged.snapshotData = std::move(snapshotData);
    staged.snapshotPath = snapshotPath;
    staged.importedAt = importedAt;
    staged.removedIdentities = replacedIdentities;
    staged.insertedIdentities = std::move(insertedIdentities);
    staged.storedMessageCount = static_cast<qint64>(messages.size());
    return staged;
}
