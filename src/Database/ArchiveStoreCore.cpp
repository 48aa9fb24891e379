#include "Database/ArchiveStoreCore.h"

#include "Database/LibraryFileError.h"
#include "Database/LibrarySchema.h"
#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotFileName.h"
#include "Database/StoreImportTimer.h"
#include "Database/StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

void createOwnerOnlyFolderIfMissing(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    if (!QDir().mkpath(path))
        throw LibraryFileError::couldNotCreateFolder(path);
    QFile::setPermissions(path, ownerOnly);
}

[[maybe_unused]] ImportSourceKind importSourceKindFromStored(const std::optional<QString>& text)
{
    return text ? importSourceKindFromRaw(*text).value_or(ImportSourceKind::jsonArchive) : ImportSourceKind::jsonArchive;
}

QString escapedForLike(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return escaped;
}

}  // namespace

std::optional<QString> messagesMacThreadIDSourcePrefix(const QString& archiveID)
{
    const QString head = QStringLiteral("messages-mac-");
    if (!archiveID.startsWith(head))
        return std::nullopt;
    const qsizetype dash = archiveID.indexOf(u'-', head.size());
    if (dash < 0 || dash == head.size())
        return std::nullopt;
    const QString number = archiveID.mid(head.size(), dash - head.size());
    for (const QChar character : number) {
        if (!character.isNumber())
            return std::nullopt;
    }
    return head + number + u'-';
}

ArchiveStoreCore::ArchiveStoreCore(const QString& libraryDirectory)
    : m_libraryDirectory(libraryDirectory.isEmpty() ? defaultLibraryDirectory() : QDir::cleanPath(libraryDirectory))
{
    m_importsDirectory = QDir(m_libraryDirectory).filePath(QStringLiteral("ImportedArchives"));
    m_databasePath = QDir(m_libraryDirectory).filePath(QStringLiteral("morrowlark.sqlite"));
    createOwnerOnlyFolderIfMissing(m_libraryDirectory);
    createOwnerOnlyFolderIfMissing(m_importsDirectory);
    m_database = std::make_unique<SQLiteDatabase>(m_databasePath, SQLiteDatabase::libraryFlags);
    LibrarySchema::initializeSchema(*m_database);
    LibrarySchema::runDuplicateMessageCleanupMigrationIfNeeded(*m_database);
    LibrarySchema::writeLegacyCleanupTombstonesIfMissing(m_libraryDirectory);
}

ArchiveStoreCore::~ArchiveStoreCore() = default;

QString ArchiveStoreCore::defaultLibraryDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw LibraryFileError::couldNotCreateFolder(QStringLiteral("Morrowlark"));
    return QDir(base).filePath(QStringLiteral("Morrowlark"));
}

QString ArchiveStoreCore::legacyLibraryDirectoryPath() const
{
    return QFileInfo(m_libraryDirectory).dir().filePath(QStringLiteral("Morrowlarker"));
}

std::optional<QString> ArchiveStoreCore::resolvedArchivePath(const std::optional<QString>& storedPath) const
{
    if (!storedPath || storedPath->isEmpty())
        return storedPath;
    const QString legacyPrefix = legacyLibraryDirectoryPath() + u'/';
    if (!QDir::cleanPath(*storedPath).startsWith(legacyPrefix) || QFileInfo::exists(*storedPath))
        return storedPath;
    const QString name = QFileInfo(*storedPath).fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        return storedPath;
    const QString current = QDir(m_importsDirectory).filePath(name);
    return QFileInfo::exists(current) ? std::optional<QString>(current) : storedPath;
}

// MARK: Source identities

QSet<QString> ArchiveStoreCore::loadSourceMessageIDs(const std::optional<QString>& threadID)
{
    const QString where = QStringLiteral(
        "metadata_json IS NOT NULL AND (metadata_json LIKE '%messages_guid%' OR metadata_json LIKE '%messages_rowid%')");
    SQLiteStatement statement(*m_database,
                              threadID ? QStringLiteral("SELECT metadata_json FROM messages WHERE thread_id = ?1 AND ") + where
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

QSet<QString> ArchiveStoreCore::sourceMessageIDs(const QList<QString>& threadIDs)
{
    QSet<QString> identities;
    for (const QString& threadID : threadIDs)
        identities.unite(loadSourceMessageIDs(threadID));
    return identities;
}

// MARK: Import

QList<QString> ArchiveStoreCore::replacementThreadIDs(const QString& archiveID, ImportSourceKind sourceKind)
{
    const std::optional<QString> prefix = messagesMacThreadIDSourcePrefix(archiveID);
    if (sourceKind != ImportSourceKind::messagesMacBeta || !prefix)
        return {archiveID};
    SQLiteStatement statement(*m_database, QStringLiteral(
        "SELECT id FROM threads WHERE id = ?1 OR id LIKE ?2 ESCAPE '\\';"));
    statement.bindText(1, archiveID);
    statement.bindText(2, escapedForLike(*prefix) + u'%');
    QList<QString> ids;
    while (statement.step()) {
        if (statement.isNull(0))
            continue;
        const QString id = statement.text(0);
        if (!ids.contains(id))
            ids.append(id);
    }
    if (!ids.contains(archiveID))
        ids.append(archiveID);
    return ids;
}

QList<QString> ArchiveStoreCore::participantIDsOf(const QList<QString>& threadIDs)
{
    SQLiteStatement statement(*m_database, QStringLiteral(
        "SELECT participant_id FROM thread_participants WHERE thread_id = ?1;"));
    QList<QString> ids;
    for (const QString& threadID : threadIDs) {
        statement.reset();
        statement.bindText(1, threadID);
        while (statement.step())
            ids.append(statement.text(0));
    }
    return ids;
}

void ArchiveStoreCore::deleteThreadRecords(const QString& threadID)
{
    // Full-text rows share their message's rowid, so this reaches them through the thread index.
    SQLiteStatement fts(*m_database, QStringLiteral(
        "DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM messages WHERE thread_id = ?1);"));
    fts.bindText(1, threadID);
    fts.stepDone();
    SQLiteStatement thread(*m_database, QStringLiteral("DELETE FROM threads WHERE id = ?1;"));
    thread.bindText(1, threadID);
    thread.stepDone();
}

void ArchiveStoreCore::deleteOrphanParticipants(const QList<QString>& candidateIDs)
{
    SQLiteStatement statement(*m_database, QStringLiteral(
        "DELETE FROM participants WHERE id = ?1 "
        "AND NOT EXISTS (SELECT 1 FROM thread_participants WHERE participant_id = ?1);"));
    for (const QString& id : candidateIDs) {
        statement.reset();
        statement.bindText(1, id);
        statement.stepDone();
    }
}

void ArchiveStoreCore::importArchive(const ParsedArchivePayload& payload)
{
    const ImportedConversationArchive& archive = payload.archive;
    StoreImportTimer timer(archive.title);

    QList<QString> messageIDs;
    QList<MessageSourceInfo> infos;
    messageIDs.reserve(archive.messages.size());
    infos.reserve(archive.messages.size());
    for (const ImportedMessage& message : archive.messages) {
        messageIDs.append(message.id);
        infos.append(MessageDuplicateKeyHelpers::sourceInfo(message.metadataJSON));
    }
    const QList<qsizetype> keptPositions = MessageDuplicateKeyHelpers::deduplicatedPositions(messageIDs, infos);
    timer.mark(QStringLiteral("dedupe key generation"), keptPositions.size());

    const QList<QString> replacedThreadIDs = replacementThreadIDs(archive.id, payload.sourceKind);
    const QSet<QString> replacedIdentities = sourceMessageIDs(replacedThreadIDs);
    if (!m_existingSourceMessageIDCache)
        m_existingSourceMessageIDCache = loadSourceMessageIDs(std::nullopt);

    QList<MessageSourceInfo> keptInfos;
    keptInfos.reserve(keptPositions.size());
    for (const qsizetype position : keptPositions)
        keptInfos.append(infos.at(position));
    QList<qsizetype> filteredPositions;
    for (const qsizetype index :
         MessageDuplicateKeyHelpers::positionsSkippingExistingSourceDuplicates(
             keptInfos, *m_existingSourceMessageIDCache, replacedIdentities))
        filteredPositions.append(keptPositions.at(index));
    QSet<QString> insertedIdentities;
    for (const qsizetype position : filteredPositions) {
        for (const QString& identity : infos.at(position).sourceMessageIDs)
            insertedIdentities.insert(identity);
    }
    timer.mark(QStringLiteral("existing source lookup + duplicate filtering"), filteredPositions.size());

    // Nothing new to keep: the stored copy (and its snapshot) must survive a re-import of a chat emptied at the source.
    if (filteredPositions.isEmpty())
        return;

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
    for (const qsizetype position : filteredPositions) {
        const QString& id = archive.messages.at(position).id;
        messageMap.insert(id, scoped(QStringLiteral("message"), id));
    }
    timer.mark(QStringLiteral("scoped id preparation"));

    // The snapshot is written aside now and only put in place once the rows are committed.
    createOwnerOnlyFolderIfMissing(m_importsDirectory);
    const QString snapshotPath =
        QDir(m_importsDirectory).filePath(SnapshotFileName::fileName(archive.id, payload.sourceKind));
    QSaveFile snapshot(snapshotPath);
    if (!snapshot.open(QIODevice::WriteOnly) || snapshot.write(payload.rawData) != payload.rawData.size())
        throw LibraryFileError::couldNotWriteFile(snapshotPath, snapshot.errorString());
    timer.mark(QStringLiteral("raw archive snapshot"));

    double startDate = 0;
    double endDate = 0;
    for (qsizetype index = 0; index < filteredPositions.size(); ++index) {
        const double time = secondsSince1970(archive.messages.at(filteredPositions.at(index)).timestamp);
        startDate = index == 0 ? time : std::min(startDate, time);
        endDate = index == 0 ? time : std::max(endDate, time);
    }

    SQLiteDatabase& database = *m_database;
    LibrarySchema::inImmediateTransaction(database, [&] {
        const QList<QString> formerParticipantIDs = participantIDsOf(replacedThreadIDs);
        for (const QString& threadID : replacedThreadIDs)
            deleteThreadRecords(threadID);

        SQLiteStatement insertThread(database, QStringLiteral(
            "INSERT INTO threads (id, title, start_date, end_date, participant_count, message_count, "
            "attachment_count, has_attachments, imported_at, raw_archive_path, import_source_kind) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11);"));
        insertThread.bindText(1, archive.id);
        insertThread.bindText(2, archive.title);
        insertThread.bindDouble(3, startDate);
        insertThread.bindDouble(4, endDate);
        insertThread.bindInt64(5, archive.participants.size());
        insertThread.bindInt64(6, filteredPositions.size());
        insertThread.bindInt64(7, archive.attachments.size());
        insertThread.bindFlag(8, !archive.attachments.isEmpty());
        insertThread.bindDouble(9, secondsSince1970(QDateTime::currentDateTimeUtc()));
        insertThread.bindText(10, snapshotPath);
        insertThread.bindText(11, rawValue(payload.sourceKind));
        insertThread.stepDone();

        // An upsert rather than a replace: a replace would delete the row and cascade through its links.
        SQLiteStatement upsertParticipant(database, QStringLiteral(
            "INSERT INTO participants (id, display_name) VALUES (?1, ?2) "
            "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name;"));
        SQLiteStatement linkParticipant(database, QStringLiteral(
            "INSERT INTO thread_participants (thread_id, participant_id) VALUES (?1, ?2);"));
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

        SQLiteStatement insertAttachment(database, QStringLiteral(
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

        SQLiteStatement insertMessage(database, QStringLiteral(
            "INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, "
            "timestamp, service, reply_to_message_id, metadata_json) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);"));
        SQLiteStatement insertFTS(database, QStringLiteral(
            "INSERT INTO message_fts (rowid, body_text, sender_display_name, message_id, thread_id, "
            "message_timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
        SQLiteStatement linkAttachment(database, QStringLiteral(
            "INSERT INTO message_attachments (message_id, attachment_id, position) VALUES (?1, ?2, ?3);"));
        SQLiteStatement insertReaction(database, QStringLiteral(
            "INSERT INTO message_reactions (thread_id, message_id, sender_id, sender_display_name, emoji, type) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
        for (const qsizetype position : filteredPositions) {
            const ImportedMessage& message = archive.messages.at(position);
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
        deleteOrphanParticipants(formerParticipantIDs);
    });

    if (!snapshot.commit()) {
        qCWarning(lcMorrowlarkStore, "The conversation was stored but its snapshot could not be saved: %s",
                  qUtf8Printable(snapshot.errorString()));
    }
    m_existingSourceMessageIDCache->subtract(replacedIdentities);
    m_existingSourceMessageIDCache->unite(insertedIdentities);
    timer.mark(QStringLiteral("database insertion + metadata updates"), filteredPositions.size());
}

// MARK: Deletion

void ArchiveStoreCore::deleteThread(const QString&) {}
void ArchiveStoreCore::deleteAllData() {}

// MARK: Reads

QList<ThreadSummary> ArchiveStoreCore::loadThreadSummaries(const LibraryFilters&) { return {}; }
QList<ParticipantRecord> ArchiveStoreCore::loadParticipantOptions() { return {}; }
std::optional<ThreadDetail> ArchiveStoreCore::loadThreadDetail(const QString&) { return {}; }
std::optional<ThreadDetail> ArchiveStoreCore::loadMergedThreadDetail(const QString&, const QString&, const QList<QString>&) { return {}; }
QList<ThreadSearchResult> ArchiveStoreCore::searchInThread(const QString&, const QString&, const std::atomic_bool*) { return {}; }
QList<LibrarySearchResult> ArchiveStoreCore::searchLibrary(const QString&, const std::atomic_bool*) { return {}; }
