#include "Database/ArchiveStoreCore.h"

#include "Database/ArchiveImportBatch.h"
#include "Database/ArchiveImportError.h"
#include "Database/LibraryFileError.h"
#include "Database/LibrarySchema.h"
#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotFileName.h"
#include "Database/StoredConversationReader.h"
#include "Database/ThreadDetailReader.h"
#include "Models/MessageIDCollisions.h"
#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StableHash.h"
#include "Utilities/StringHelpers.h"

#include "Utilities/Calendar.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void createOwnerOnlyFolderIfMissing(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    if (!QDir().mkpath(path))
        throw LibraryFileError::couldNotCreateFolder(path);
    QFile::setPermissions(path, ownerOnly);
}

// Tightens an item the user owns: a folder to 0700, a file to its owner's bits; an item of another user is left
// as it is, since changing it would fail or take access away from its owner.
void makeOwnerOnlyIfOwned(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0 || status.st_uid != ::geteuid())
        return;
    const mode_t mode = S_ISDIR(status.st_mode) ? S_IRWXU : (status.st_mode & (S_IRUSR | S_IWUSR | S_IXUSR));
    if ((status.st_mode & 07777) != mode && ::chmod(native.constData(), mode) != 0)
        qCWarning(MorrowlarkLog::store, "Couldn't make a library item owner-only: %s", std::strerror(errno));
}

// Folders that existed before (an earlier version, the migration, the user) may be open to others.
void prepareOwnerOnlyFolder(const QString& path)
{
    createOwnerOnlyFolderIfMissing(path);
    makeOwnerOnlyIfOwned(path);
}

// SQLite creates a database with the umask's permissions and its -wal and -shm with the database's, so the
// file is created owner-only first, whatever the umask.
void prepareOwnerOnlyDatabaseFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
        ::fchmod(descriptor, S_IRUSR | S_IWUSR);
        ::close(descriptor);
    }
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        makeOwnerOnlyIfOwned(path + suffix);
}

ImportSourceKind importSourceKindFromStored(const std::optional<QString>& text)
{
    return text ? importSourceKindFromRaw(*text).value_or(ImportSourceKind::jsonArchive)
                : ImportSourceKind::jsonArchive;
}

QString escapedForLike(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return escaped;
}

// A pasted page would exceed SQLite's LIKE pattern limit; its first thousand characters find the same messages.
QString searchableText(const QString& query)
{
    return truncatedAtWordBoundary(query.trimmed(), 1000);
}

} // namespace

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
    m_legacyLibraryDirectory = QFileInfo(m_libraryDirectory).dir().filePath(QStringLiteral("Morrowlarker"));
    prepareOwnerOnlyFolder(m_libraryDirectory);
    prepareOwnerOnlyFolder(m_importsDirectory);
    prepareOwnerOnlyDatabaseFile(m_databasePath);
    m_database = std::make_unique<SQLiteDatabase>(m_databasePath, SQLiteDatabase::libraryFlags);
    // The default 2 MB page cache rereads the indexes of a large library from disk at every import.
    m_database->execute(QStringLiteral("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY;"));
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
    const QString where = QStringLiteral("metadata_json IS NOT NULL AND (metadata_json LIKE '%messages_guid%' OR "
                                         "metadata_json LIKE '%messages_rowid%')");
    SQLiteStatement statement(
        *m_database, threadID ? QStringLiteral("SELECT metadata_json FROM messages WHERE thread_id = ?1 AND ") + where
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

QList<QString> ArchiveStoreCore::storedThreadIDsSharingSourcePrefix(const QString& archiveID)
{
    const std::optional<QString> prefix = messagesMacThreadIDSourcePrefix(archiveID);
    // A key range rather than LIKE, which the primary key cannot serve; unlike LIKE it is case-sensitive. The
    // prefix ends in "-", so every id that starts with it (the archive id too) lies below the same text ending in ".".
    SQLiteStatement statement(*m_database, prefix ? QStringLiteral("SELECT id FROM threads WHERE id >= ?1 AND id < ?2;")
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

std::optional<QString> ArchiveStoreCore::recordedChatGUID(const QString& threadID)
{
    SQLiteStatement statement(*m_database,
                              QStringLiteral("SELECT chat_guid FROM morrowlark_thread_sources WHERE thread_id = ?1;"));
    statement.bindText(1, threadID);
    return statement.step() ? statement.optionalText(0) : std::nullopt;
}

void ArchiveStoreCore::recordThreadSource(const QString& threadID, const QString& chatGUID)
{
    SQLiteStatement statement(
        *m_database,
        QStringLiteral("INSERT OR REPLACE INTO morrowlark_thread_sources (thread_id, chat_guid) VALUES (?1, ?2);"));
    statement.bindText(1, threadID);
    statement.bindText(2, chatGUID);
    statement.stepDone();
}

bool ArchiveStoreCore::isSameChat(const QString& threadID, const std::optional<QString>& chatGUID,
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

ArchiveStoreCore::ImportTarget ArchiveStoreCore::importTarget(const ParsedArchivePayload& payload,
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

std::optional<QByteArray> ArchiveStoreCore::mergeWithStoredConversation(ImportedConversationArchive& archive,
                                                                        const QList<ImportedMessage>& payloadMessages,
                                                                        const QList<bool>& payloadMessageStored,
                                                                        const QSet<QString>& payloadIdentities,
                                                                        const ImportTarget& target,
                                                                        QSet<QString>& insertedIdentities)
{
    // A stored message the payload still carries gives way to the payload's copy; one without identity goes by id.
    QSet<QString> payloadIDs;
    for (const ImportedMessage& message : payloadMessages)
        payloadIDs.insert(message.id);
    StoredConversationReader reader(*m_database);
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
             lackingInfos, *m_existingSourceMessageIDCache, target.replacedIdentities)) {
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

QList<QString> ArchiveStoreCore::participantIDsOf(const QList<QString>& threadIDs)
{
    SQLiteStatement statement(*m_database,
                              QStringLiteral("SELECT participant_id FROM thread_participants WHERE thread_id = ?1;"));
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
    SQLiteStatement fts(
        *m_database,
        QStringLiteral("DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM messages WHERE thread_id = ?1);"));
    fts.bindText(1, threadID);
    fts.stepDone();
    SQLiteStatement thread(*m_database, QStringLiteral("DELETE FROM threads WHERE id = ?1;"));
    thread.bindText(1, threadID);
    thread.stepDone();
}

void ArchiveStoreCore::deleteOrphanParticipants(const QList<QString>& candidateIDs)
{
    SQLiteStatement statement(
        *m_database, QStringLiteral("DELETE FROM participants WHERE id = ?1 "
                                    "AND NOT EXISTS (SELECT 1 FROM thread_participants WHERE participant_id = ?1);"));
    for (const QString& id : candidateIDs) {
        statement.reset();
        statement.bindText(1, id);
        statement.stepDone();
    }
}

QString ArchiveStoreCore::importArchive(const ParsedArchivePayload& payload)
{
    StagedArchiveImport staged;
    LibrarySchema::inImmediateTransaction(*m_database, [&] { staged = stageImport(payload); });
    if (staged.snapshot && !staged.snapshot->commit()) {
        qCWarning(MorrowlarkLog::store, "The conversation was stored but its snapshot could not be saved: %s",
                  qUtf8Printable(staged.snapshot->errorString()));
    }
    applySourceIdentityChange(staged, nullptr);
    staged.timer->mark(QStringLiteral("database insertion + metadata updates"), staged.storedMessageCount);
    return staged.threadID;
}

QList<BatchImportOutcome> ArchiveStoreCore::importArchives(const QList<ParsedArchivePayload>& payloads)
{
    return ArchiveImportBatch::importAll(*this, payloads);
}

void ArchiveStoreCore::applySourceIdentityChange(const StagedArchiveImport& staged, QList<SourceIdentityEdit>* journal)
{
    if (!m_existingSourceMessageIDCache)
        return;
    QSet<QString>& cache = *m_existingSourceMessageIDCache;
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

void ArchiveStoreCore::undoSourceIdentityChanges(const QList<SourceIdentityEdit>& journal)
{
    if (!m_existingSourceMessageIDCache)
        return;
    for (auto edit = journal.crbegin(); edit != journal.crend(); ++edit) {
        if (edit->inserted)
            m_existingSourceMessageIDCache->remove(edit->identity);
        else
            m_existingSourceMessageIDCache->insert(edit->identity);
    }
}

StagedArchiveImport ArchiveStoreCore::stageImport(const ParsedArchivePayload& payload)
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
    if (!m_existingSourceMessageIDCache)
        m_existingSourceMessageIDCache = loadSourceMessageIDs(std::nullopt);

    QList<MessageSourceInfo> keptInfos;
    keptInfos.reserve(keptPositions.size());
    for (const qsizetype position : keptPositions)
        keptInfos.append(infos.at(position));
    QList<qsizetype> filteredPositions;
    for (const qsizetype index : MessageDuplicateKeyHelpers::positionsSkippingExistingSourceDuplicates(
             keptInfos, *m_existingSourceMessageIDCache, replacedIdentities))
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
    createOwnerOnlyFolderIfMissing(m_importsDirectory);
    const QString snapshotPath =
        QDir(m_importsDirectory).filePath(SnapshotFileName::fileName(archive.id, payload.sourceKind));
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

    SQLiteDatabase& database = *m_database;
    const auto writeRows = [&] {
        const QList<QString> formerParticipantIDs = participantIDsOf(replacedThreadIDs);
        for (const QString& threadID : replacedThreadIDs)
            deleteThreadRecords(threadID);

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
        deleteOrphanParticipants(formerParticipantIDs);
    };
    writeRows();

    staged.removedIdentities = replacedIdentities;
    staged.insertedIdentities = insertedIdentities;
    staged.storedMessageCount = archive.messages.size();
    return staged;
}

// MARK: Deletion

void ArchiveStoreCore::deleteThread(const QString& threadID)
{
    const std::optional<ThreadSummary> summary = loadThreadSummary(threadID);
    const std::optional<QString> snapshotPath = summary ? summary->rawArchivePath : std::nullopt;
    const QSet<QString> identities = loadSourceMessageIDs(threadID);

    LibrarySchema::inImmediateTransaction(*m_database, [&] {
        const QList<QString> participantIDs = participantIDsOf({threadID});
        deleteThreadRecords(threadID);
        deleteOrphanParticipants(participantIDs);
    });
    if (m_existingSourceMessageIDCache)
        m_existingSourceMessageIDCache->subtract(identities);
    if (snapshotPath)
        removeSnapshotFile(*snapshotPath);
}

void ArchiveStoreCore::removeSnapshotFile(const QString& path) const
{
    // Only a regular file inside ImportedArchives is ours to remove; a stored path could name anything.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const QString imports = QFileInfo(m_importsDirectory).canonicalFilePath();
    if (info.isSymLink() || !info.isFile() || imports.isEmpty() || info.canonicalPath() != imports) {
        qCWarning(MorrowlarkLog::store, "Left a stored snapshot path alone: it is not a file in ImportedArchives.");
        return;
    }
    if (!QFile::remove(path))
        qCWarning(MorrowlarkLog::store, "Couldn't remove a snapshot file of a deleted conversation.");
}

void ArchiveStoreCore::deleteAllData()
{
    LibrarySchema::inImmediateTransaction(*m_database, [this] {
        for (const char* table : {"message_reactions", "message_attachments", "messages", "attachments",
                                  "thread_participants", "threads", "participants", "message_fts"})
            m_database->execute(QStringLiteral("DELETE FROM %1;").arg(QLatin1String(table)));
    });
    m_existingSourceMessageIDCache = QSet<QString>();

    const QDir imports(m_importsDirectory);
    if (!imports.exists())
        return;
    const QFileInfoList entries =
        imports.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            qCWarning(MorrowlarkLog::store, "Couldn't remove an item of ImportedArchives after deleting all data.");
    }
}

// MARK: List

namespace {

const QString untitledThread = QStringLiteral("Untitled Thread");

// The items of a JSON array of strings and nulls (a null as a null text), the form json_group_array writes;
// absent for any other text, whose reading is left to the full parse.
std::optional<QList<QString>> simpleStringArrayItems(QStringView json)
{
    QList<QString> items;
    qsizetype position = 0;
    const auto skipSpace = [&] {
        while (position < json.size() && (json[position] == u' ' || json[position] == u'\t' ||
                                          json[position] == u'\n' || json[position] == u'\r'))
            ++position;
    };
    const auto takes = [&](char16_t character) {
        skipSpace();
        if (position >= json.size() || json[position] != character)
            return false;
        ++position;
        return true;
    };
    if (!takes(u'['))
        return std::nullopt;
    if (takes(u']'))
        return position == json.size() ? std::optional(items) : std::nullopt;
    do {
        skipSpace();
        if (json.sliced(position).startsWith(u"null")) {
            position += 4;
            items.append(QString());
            continue;
        }
        if (!takes(u'"'))
            return std::nullopt;
        QString item;
        qsizetype run = position;
        while (true) {
            if (position >= json.size() || json[position] < u' ')
                return std::nullopt;
            if (json[position] == u'"')
                break;
            if (json[position] != u'\\') {
                ++position;
                continue;
            }
            item.append(json.sliced(run, position - run));
            if (++position >= json.size())
                return std::nullopt;
            static constexpr std::u16string_view escaped = u"\"\\/bfnrt";
            static constexpr std::u16string_view meant = u"\"\\/\b\f\n\r\t";
            const size_t which = escaped.find(json[position].unicode());
            if (which == std::u16string_view::npos)
                return std::nullopt;
            item.append(QChar(meant[which]));
            run = ++position;
        }
        item.append(json.sliced(run, position - run));
        ++position;
        items.append(std::move(item));
    } while (takes(u','));
    if (!takes(u']'))
        return std::nullopt;
    skipSpace();
    return position == json.size() ? std::optional(items) : std::nullopt;
}

QList<QString> namesFromJSONArray(const QString& json)
{
    QList<QString> items;
    if (std::optional<QList<QString>> simple = simpleStringArrayItems(json)) {
        items = std::move(*simple);
    } else {
        const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
        for (const QJsonValue& value : array)
            items.append(value.toString());
    }
    QList<QString> names;
    names.reserve(items.size());
    for (const QString& item : items) {
        const QString name = item.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// The participant names of one conversation as a JSON array, so a comma inside a name stays part of it.
const QString participantNamesSubquery =
    QStringLiteral("(SELECT json_group_array(p.display_name) FROM thread_participants tp "
                   "JOIN participants p ON p.id = tp.participant_id WHERE tp.thread_id = %1)");

} // namespace

std::optional<QString> ArchiveStoreCore::ftsExpression(const QString& text)
{
    QList<QString> terms;
    QString piece;
    const auto flush = [&terms, &piece] {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            QString quoted = trimmed;
            quoted.replace(u'"', QStringLiteral("\"\""));
            terms.append(u'"' + quoted + QStringLiteral("\"*"));
        }
        piece.clear();
    };
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char32_t code = text.at(index).isHighSurrogate() && index + 1 < text.size()
                                  ? QChar::surrogateToUcs4(text.at(index), text.at(index + 1))
                                  : text.at(index).unicode();
        const qsizetype width = code > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(code) || QChar::isMark(code))
            piece.append(text.mid(index, width));
        else
            flush();
        index += width - 1;
    }
    flush();
    if (terms.isEmpty())
        return std::nullopt;
    return terms.join(QStringLiteral(" AND "));
}

QHash<QString, qint64> ArchiveStoreCore::matchingThreadCounts(const QString& keyword)
{
    const QString trimmed = searchableText(keyword);
    if (trimmed.isEmpty())
        return {};
    if (const std::optional<QString> expression = ftsExpression(trimmed)) {
        try {
            QHash<QString, qint64> counts = matchingThreadCountsUsingFTS(*expression);
            if (!counts.isEmpty())
                return counts;
        } catch (const SQLiteDatabaseError&) {
            // A query FTS5 rejects is answered by LIKE instead.
        }
    }
    return matchingThreadCountsUsingLike(trimmed);
}

QHash<QString, qint64> ArchiveStoreCore::matchingThreadCountsUsingFTS(const QString& expression)
{
    SQLiteStatement statement(
        *m_database,
        QStringLiteral("SELECT thread_id, COUNT(*) FROM message_fts WHERE message_fts MATCH ?1 GROUP BY thread_id;"));
    statement.bindText(1, expression);
    QHash<QString, qint64> counts;
    while (statement.step())
        counts.insert(statement.text(0), statement.int64(1));
    return counts;
}

QHash<QString, qint64> ArchiveStoreCore::matchingThreadCountsUsingLike(const QString& query)
{
    SQLiteStatement statement(
        *m_database,
        QStringLiteral(
            "SELECT thread_id, COUNT(*) FROM messages WHERE body_text LIKE ?1 ESCAPE '\\' GROUP BY thread_id;"));
    statement.bindText(1, u'%' + escapedForLike(query) + u'%');
    QHash<QString, qint64> counts;
    while (statement.step())
        counts.insert(statement.text(0), statement.int64(1));
    return counts;
}

QList<ThreadSummary> ArchiveStoreCore::loadThreadSummaries(const LibraryFilters& filters)
{
    const QString keyword = searchableText(filters.keyword);
    // One statement that counts the full-text matches itself answers most keyword lists; when it fails or lists
    // nothing, the counts are taken apart first, which also decides between full text and LIKE.
    if (const std::optional<QString> expression = keyword.isEmpty() ? std::nullopt : ftsExpression(keyword)) {
        try {
            QList<ThreadSummary> summaries = readThreadSummaries(filters, {}, expression);
            if (!summaries.isEmpty())
                return summaries;
        } catch (const SQLiteDatabaseError&) {
            // A query FTS5 rejects is answered by the counted reading below.
        }
    }
    const QHash<QString, qint64> counts = matchingThreadCounts(keyword);
    // Only the conversations with matches are read, so a keyword list costs what its matches cost.
    if (!keyword.isEmpty() && counts.isEmpty())
        return {};
    return readThreadSummaries(filters, counts, std::nullopt);
}

QList<ThreadSummary> ArchiveStoreCore::readThreadSummaries(const LibraryFilters& filters,
                                                           const QHash<QString, qint64>& counts,
                                                           const std::optional<QString>& matchExpression)
{
    const bool keywordList = matchExpression || !counts.isEmpty();
    const Calendar calendar = Calendar::current();
    std::optional<double> startBound;
    std::optional<double> endBound;
    if (filters.startDate)
        startBound = secondsSince1970(calendar.startOfDay(*filters.startDate));
    if (filters.endDate) {
        const QDateTime dayAfter = calendar.startOfDay(calendar.date(*filters.endDate).addDays(1));
        if (dayAfter.isValid())
            endBound = secondsSince1970(dayAfter);
    }

    SQLiteStatement statement(
        *m_database,
        QStringLiteral(
            "SELECT t.id, t.title, t.start_date, t.end_date, t.participant_count, t.message_count, t.attachment_count, "
            "t.has_attachments, t.imported_at, t.raw_archive_path, t.import_source_kind, %1, "
            "lm.body_text, lm.timestamp, lm.sender_display_name, lm.is_outgoing, %2 "
            "FROM threads t %3"
            // The newest time first, from the index alone; only messages at that time are ordered by id.
            "LEFT JOIN messages lm ON lm.rowid = (SELECT m.rowid FROM messages m WHERE m.thread_id = t.id "
            "AND m.timestamp = (SELECT MAX(n.timestamp) FROM messages n WHERE n.thread_id = t.id) "
            "ORDER BY m.id DESC LIMIT 1) "
            "WHERE ((?1 IS NULL AND ?2 IS NULL) OR EXISTS (SELECT 1 FROM messages m WHERE m.thread_id = t.id "
            "AND (?1 IS NULL OR m.timestamp >= ?1) AND (?2 IS NULL OR m.timestamp < ?2))) "
            "AND (?3 = 0 OR EXISTS (SELECT 1 FROM attachments a WHERE a.thread_id = t.id)) "
            "AND (?4 IS NULL OR EXISTS (SELECT 1 FROM thread_participants tp WHERE tp.thread_id = t.id "
            "AND tp.participant_id = ?4)) "
            "AND (?5 IS NULL OR t.id IN (SELECT value FROM json_each(?5))) "
            "ORDER BY COALESCE(t.end_date, t.imported_at) DESC, t.title COLLATE NOCASE ASC;")
            .arg(keywordList ? participantNamesSubquery.arg(QStringLiteral("t.id")) : QStringLiteral("NULL"),
                 matchExpression ? QStringLiteral("c.n") : QStringLiteral("NULL"),
                 matchExpression ? QStringLiteral("JOIN (SELECT thread_id, COUNT(*) AS n FROM message_fts "
                                                  "WHERE message_fts MATCH ?6 GROUP BY thread_id) c "
                                                  "ON c.thread_id = t.id ")
                                 : QString()));
    statement.bindDouble(1, startBound);
    statement.bindDouble(2, endBound);
    statement.bindFlag(3, filters.hasAttachmentsOnly);
    statement.bindText(4, filters.participantID);
    if (!counts.isEmpty()) {
        QJsonArray matching;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            matching.append(it.key());
        statement.bindText(5, QString::fromUtf8(QJsonDocument(matching).toJson(QJsonDocument::Compact)));
    }
    if (matchExpression)
        statement.bindText(6, *matchExpression);

    // The whole list reads every conversation's names in one pass; a keyword list asks only for its matches.
    QHash<QString, QString> allParticipantNames;
    if (!keywordList) {
        SQLiteStatement names(
            *m_database,
            QStringLiteral("SELECT tp.thread_id, json_group_array(p.display_name) FROM thread_participants tp "
                           "JOIN participants p ON p.id = tp.participant_id GROUP BY tp.thread_id;"));
        while (names.step())
            allParticipantNames.insert(names.text(0), names.text(1));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<ThreadSummary> summaries;
    // Every conversation has participants and a keyword list reads only its matches, so this is about the count.
    summaries.reserve(keywordList ? counts.size() : allParticipantNames.size());
    while (statement.step()) {
        const QString id = statement.text(0);
        std::optional<qint64> matchCount;
        if (matchExpression) {
            matchCount = statement.int64(16);
        } else if (keywordList) {
            const auto found = counts.constFind(id);
            if (found == counts.constEnd())
                continue;
            matchCount = *found;
        }
        ThreadSummary summary = summaryFromRow(statement);
        summary.matchCount = matchCount;
        summary.participantNames = namesFromJSONArray(keywordList ? statement.text(11) : allParticipantNames.value(id));
        std::stable_sort(summary.participantNames.begin(), summary.participantNames.end(),
                         [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        if (!statement.isNull(13)) {
            summary.latestMessageText = statement.text(12);
            summary.latestMessageTimestamp = instantFromSecondsSince1970(statement.real(13));
            summary.latestSenderDisplayName = statement.optionalText(14);
            summary.latestMessageIsOutgoing = statement.int64(15) == 1;
        }
        summaries.append(std::move(summary));
    }
    return summaries;
}

ThreadSummary ArchiveStoreCore::summaryFromRow(const SQLiteStatement& statement) const
{
    ThreadSummary summary;
    summary.id = statement.text(0);
    summary.title = statement.optionalText(1).value_or(untitledThread);
    if (const auto start = statement.optionalReal(2))
        summary.startDate = instantFromSecondsSince1970(*start);
    if (const auto end = statement.optionalReal(3))
        summary.endDate = instantFromSecondsSince1970(*end);
    summary.participantCount = statement.int64(4);
    summary.messageCount = statement.int64(5);
    summary.attachmentCount = statement.int64(6);
    summary.hasAttachments = statement.int64(7) == 1;
    summary.importedAt =
        statement.isNull(8) ? QDateTime::currentDateTimeUtc() : instantFromSecondsSince1970(statement.real(8));
    summary.rawArchivePath = resolvedArchivePath(statement.optionalText(9));
    summary.importSourceKind = importSourceKindFromStored(statement.optionalText(10));
    return summary;
}

QList<ParticipantRecord> ArchiveStoreCore::loadParticipantOptions()
{
    SQLiteStatement statement(
        *m_database,
        QStringLiteral(
            "SELECT DISTINCT p.id, p.display_name FROM participants p "
            "JOIN thread_participants tp ON tp.participant_id = p.id ORDER BY p.display_name COLLATE NOCASE ASC;"));
    QList<ParticipantRecord> participants;
    while (statement.step())
        participants.append({statement.text(0), statement.optionalText(1).value_or(QStringLiteral("Unknown"))});
    return participants;
}

QList<ParticipantRecord> ArchiveStoreCore::loadParticipants(const QString& threadID)
{
    SQLiteStatement statement(
        *m_database,
        QStringLiteral(
            "SELECT p.id, p.display_name FROM thread_participants tp JOIN participants p ON p.id = tp.participant_id "
            "WHERE tp.thread_id = ?1 ORDER BY p.display_name COLLATE NOCASE ASC;"));
    statement.bindText(1, threadID);
    QList<ParticipantRecord> participants;
    while (statement.step())
        participants.append({statement.text(0), statement.optionalText(1).value_or(QStringLiteral("Unknown"))});
    return participants;
}

std::optional<ThreadSummary> ArchiveStoreCore::loadThreadSummary(const QString& id)
{
    std::optional<ThreadSummary> summary;
    {
        SQLiteStatement statement(
            *m_database,
            QStringLiteral(
                "SELECT id, title, start_date, end_date, participant_count, message_count, attachment_count, "
                "has_attachments, imported_at, raw_archive_path, import_source_kind FROM threads WHERE id = ?1 LIMIT "
                "1;"));
        statement.bindText(1, id);
        if (!statement.step())
            return std::nullopt;
        summary = summaryFromRow(statement);
    }
    for (const ParticipantRecord& participant : loadParticipants(id))
        summary->participantNames.append(participant.displayName);
    return summary;
}

// MARK: Detail

namespace {

QList<MessageRecord> deduplicatedMessages(const QList<MessageRecord>& messages)
{
    return MessageDuplicateKeyHelpers::deduplicatedBySourceIdentity(messages, [](const MessageRecord& message) {
        return std::pair<QString, std::optional<QString>>(message.id, message.metadataJSON);
    });
}

} // namespace

std::optional<ThreadDetail> ArchiveStoreCore::loadThreadDetail(const QString& id)
{
    std::optional<ThreadSummary> summary = loadThreadSummary(id);
    if (!summary)
        return std::nullopt;
    ThreadDetail detail;
    detail.id = summary->id;
    detail.title = summary->title;
    detail.rawArchivePath = summary->rawArchivePath;
    detail.importedAt = summary->importedAt;
    detail.importSourceKind = summary->importSourceKind;
    detail.participants = loadParticipants(id);
    detail.messages = ThreadDetailReader(*m_database).deduplicatedMessages(id, summary->messageCount);
    detail.statistics = ConversationStatistics::make(detail.messages);
    return detail;
}

std::optional<ThreadDetail> ArchiveStoreCore::loadMergedThreadDetail(const QString& id, const QString& title,
                                                                     const QList<QString>& threadIDs)
{
    QList<ThreadDetail> details;
    for (const QString& threadID : threadIDs) {
        if (std::optional<ThreadDetail> detail = loadThreadDetail(threadID))
            details.append(std::move(*detail));
    }
    if (details.isEmpty())
        return std::nullopt;
    ThreadDetail merged;
    merged.id = id;
    merged.title = title;
    merged.isMergedThread = true;
    merged.importSourceKind = details.first().importSourceKind;
    merged.importedAt = details.first().importedAt;
    QSet<QString> seenNames;
    QList<MessageRecord> messages;
    for (const ThreadDetail& detail : details) {
        merged.importedAt = std::min(merged.importedAt, detail.importedAt);
        for (const ParticipantRecord& participant : detail.participants) {
            const QString key = participant.displayName.toLower();
            if (!seenNames.contains(key)) {
                seenNames.insert(key);
                merged.participants.append(participant);
            }
        }
        messages.append(detail.messages);
    }
    std::stable_sort(messages.begin(), messages.end(), messageOrderLess);
    merged.messages = deduplicatedMessages(messages);
    merged.statistics = ConversationStatistics::make(merged.messages);
    return merged;
}

// MARK: Search

// One hit row as the search statements read it, before it becomes a result.
struct HitRow {
    qint64 rowID = 0;
    QString threadID;
    QString messageID;
    QString threadTitle;
    QString senderDisplayName;
    double timestamp = 0;
    bool isOutgoing = false;
    QString bodyText;
    std::optional<QString> service;
    std::optional<QString> metadataJSON;
};

namespace {

// Stops the statement running on the connection once the job's flag is set; removed when the search ends.
class SearchInterruption {
public:
    SearchInterruption(SQLiteDatabase& database, const std::atomic_bool* flag) : m_database(database), m_flag(flag)
    {
        if (m_flag && m_flag->load())
            throw SearchCancelled();
        if (m_flag)
            sqlite3_progress_handler(m_database.handle(), 1000, &SearchInterruption::handler,
                                     const_cast<std::atomic_bool*>(m_flag));
    }
    ~SearchInterruption()
    {
        if (m_flag)
            sqlite3_progress_handler(m_database.handle(), 0, nullptr, nullptr);
    }
    SearchInterruption(const SearchInterruption&) = delete;
    SearchInterruption& operator=(const SearchInterruption&) = delete;

    void throwIfCancelled() const
    {
        if (m_flag && m_flag->load())
            throw SearchCancelled();
    }

private:
    static int handler(void* flag) { return static_cast<std::atomic_bool*>(flag)->load() ? 1 : 0; }

    SQLiteDatabase& m_database;
    const std::atomic_bool* m_flag;
};

QString contentKey(const QString& scope, const HitRow& row)
{
    const QString normalizedSender = ArchiveStoreCore::normalizedText(row.senderDisplayName);
    QString seconds;
    if (std::isfinite(row.timestamp))
        seconds = QString::number(static_cast<qint64>(std::clamp(std::floor(row.timestamp), -9.2e18, 9.2e18)));
    else
        seconds = QStringLiteral("nonfinite");
    const QChar separator(0x1F);
    return QStringList{QStringLiteral("exact"),
                       scope,
                       row.isOutgoing ? QStringLiteral("outgoing:me") : QStringLiteral("incoming:") + normalizedSender,
                       row.isOutgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming"),
                       seconds,
                       ArchiveStoreCore::normalizedText(row.bodyText),
                       row.service.value_or(QString()).toLower()}
        .join(separator);
}

// Drops rows that repeat a message already kept: same stored message, same Messages source, or same content.
QList<HitRow> withoutRepeats(const QList<HitRow>& rows, const QString& scope)
{
    QSet<QString> seen;
    QList<HitRow> kept;
    for (const HitRow& row : rows) {
        const MessageSourceInfo info = MessageDuplicateKeyHelpers::sourceInfo(row.metadataJSON);
        QList<QString> matchKeys{QStringLiteral("message-id:") + row.messageID};
        for (const QString& identity : info.matchingSourceMessageIDs())
            matchKeys.append(QStringLiteral("source:") + identity);
        matchKeys.append(contentKey(scope, row));
        if (std::any_of(matchKeys.cbegin(), matchKeys.cend(),
                        [&seen](const QString& key) { return seen.contains(key); }))
            continue;
        for (const QString& key : matchKeys)
            seen.insert(key);
        for (const QString& identity : info.sourceMessageIDs)
            seen.insert(QStringLiteral("source:") + identity);
        kept.append(row);
    }
    return kept;
}

const QString hitColumns = QStringLiteral(
    "m.rowid, m.thread_id, m.id, t.title, m.sender_display_name, m.timestamp, m.is_outgoing, m.body_text, "
    "m.service, m.metadata_json");

QList<HitRow> readHitRows(SQLiteStatement& statement)
{
    QList<HitRow> rows;
    while (statement.step()) {
        HitRow row;
        row.rowID = statement.int64(0);
        row.threadID = statement.text(1);
        row.messageID = statement.text(2);
        row.threadTitle = statement.optionalText(3).value_or(untitledThread);
        row.senderDisplayName = statement.optionalText(4).value_or(QStringLiteral("Unknown"));
        row.timestamp = statement.real(5);
        row.isOutgoing = statement.int64(6) == 1;
        row.bodyText = statement.text(7);
        row.service = statement.optionalText(8);
        row.metadataJSON = statement.optionalText(9);
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

namespace {

// Full text first; LIKE when the query has no word for it, the index rejects it or finds nothing. An
// interrupted statement of a superseded search ends the search instead of falling back.
template <typename FTSSearch, typename LikeSearch>
auto searchWithFallback(const QString& query, const std::atomic_bool* cancelFlag, SQLiteDatabase& database,
                        FTSSearch fts, LikeSearch like) -> decltype(like(query))
{
    const QString trimmed = searchableText(query);
    if (trimmed.isEmpty())
        return {};
    SearchInterruption interruption(database, cancelFlag);
    try {
        if (const std::optional<QString> expression = ArchiveStoreCore::ftsExpression(trimmed)) {
            try {
                auto results = fts(*expression);
                if (!results.isEmpty())
                    return results;
            } catch (const SQLiteDatabaseError&) {
                interruption.throwIfCancelled();
            }
        }
        return like(trimmed);
    } catch (const SQLiteDatabaseError&) {
        interruption.throwIfCancelled();
        throw;
    }
}

} // namespace

QString ArchiveStoreCore::normalizedText(const QString& text)
{
    return text.simplified().toLower();
}

QString ArchiveStoreCore::snippet(const QString& text, const QString& query)
{
    // Fold case and diacritics while remembering where each folded unit came from in the original text.
    const auto fold = [](const QString& input, QList<qsizetype>* origins) {
        QString folded;
        for (qsizetype index = 0; index < input.size(); ++index) {
            const qsizetype width = input.at(index).isHighSurrogate() && index + 1 < input.size() ? 2 : 1;
            const QString decomposed = input.mid(index, width).normalized(QString::NormalizationForm_D).toCaseFolded();
            for (const QChar unit : decomposed) {
                if (unit.category() == QChar::Mark_NonSpacing)
                    continue;
                folded.append(unit);
                if (origins)
                    origins->append(index);
            }
            index += width - 1;
        }
        return folded;
    };
    QList<qsizetype> origins;
    const QString foldedText = fold(text, &origins);
    const QString foldedQuery = fold(query, nullptr);
    const qsizetype found = foldedQuery.isEmpty() ? -1 : foldedText.indexOf(foldedQuery);
    if (found < 0)
        return text;
    const qsizetype position = origins.at(found);
    const qsizetype lastOrigin = origins.at(found + foldedQuery.size() - 1);
    const qsizetype end = lastOrigin + (text.at(lastOrigin).isHighSurrogate() ? 2 : 1);
    const qsizetype from = std::max<qsizetype>(0, position - 40);
    const qsizetype to = std::min<qsizetype>(end + 40, text.size());
    QString result;
    if (from > 0)
        result += QStringLiteral("…");
    result += text.mid(from, to - from);
    if (to < text.size())
        result += QStringLiteral("…");
    return result;
}

QHash<qint64, QString> ArchiveStoreCore::ftsSnippets(const QList<HitRow>& rows, const QString& expression, int tokens)
{
    // The snippets of the few chosen rows come from a small index of their own, so the library's index is
    // matched only once; a snippet depends on its own row alone, so the text is the same.
    m_database->execute(QStringLiteral(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_snippets USING fts5(body_text, sender_display_name);"
        "DELETE FROM temp.search_snippets;"));
    {
        SQLiteStatement insert(
            *m_database,
            QStringLiteral(
                "INSERT INTO temp.search_snippets (rowid, body_text, sender_display_name) VALUES (?1, ?2, ?3);"));
        for (const HitRow& row : rows) {
            insert.reset();
            insert.bindInt64(1, row.rowID);
            insert.bindText(2, row.bodyText);
            insert.bindText(3, row.senderDisplayName);
            insert.stepDone();
        }
    }
    QHash<qint64, QString> snippets;
    SQLiteStatement select(
        *m_database,
        QStringLiteral("SELECT rowid, snippet(search_snippets, 0, '[[', ']]', '…', ?2) FROM temp.search_snippets "
                       "WHERE search_snippets MATCH ?1;"));
    select.bindText(1, expression);
    select.bindInt64(2, tokens);
    while (select.step()) {
        QString text = select.text(1);
        text.remove(QStringLiteral("[["));
        text.remove(QStringLiteral("]]"));
        snippets.insert(select.int64(0), text);
    }
    m_database->execute(QStringLiteral("DELETE FROM temp.search_snippets;"));
    return snippets;
}

QList<LibrarySearchResult> ArchiveStoreCore::libraryResults(const QList<HitRow>& rows, const QString& idPrefix,
                                                            const QHash<qint64, QString>& ftsSnippets,
                                                            const std::optional<QString>& snippetQuery)
{
    QHash<QString, QList<QString>> namesByThread;
    SQLiteStatement names(*m_database,
                          QStringLiteral("SELECT %1;").arg(participantNamesSubquery.arg(QStringLiteral("?1"))));
    QList<LibrarySearchResult> results;
    for (const HitRow& row : rows) {
        auto found = namesByThread.find(row.threadID);
        if (found == namesByThread.end()) {
            names.reset();
            names.bindText(1, row.threadID);
            found =
                namesByThread.insert(row.threadID, names.step() ? namesFromJSONArray(names.text(0)) : QList<QString>());
        }
        LibrarySearchResult result;
        result.id = idPrefix + u'-' + row.messageID;
        result.threadID = row.threadID;
        result.messageID = row.messageID;
        result.threadTitle = row.threadTitle;
        result.participantNames = *found;
        result.senderDisplayName = row.senderDisplayName;
        result.timestamp = instantFromSecondsSince1970(row.timestamp);
        result.snippet =
            snippetQuery ? snippet(row.bodyText, *snippetQuery) : ftsSnippets.value(row.rowID, row.bodyText);
        results.append(std::move(result));
    }
    return results;
}

QList<LibrarySearchResult> ArchiveStoreCore::searchLibraryUsingFTS(const QString& expression)
{
    QList<HitRow> rows;
    {
        SQLiteStatement statement(
            *m_database, QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                                        "WHERE m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?1) "
                                        "ORDER BY m.timestamp DESC, m.id DESC LIMIT ?2;")
                             .arg(hitColumns));
        statement.bindText(1, expression);
        statement.bindInt64(2, maxLibrarySearchResults);
        rows = withoutRepeats(readHitRows(statement), QStringLiteral("any-thread"));
    }
    return libraryResults(rows, QStringLiteral("fts"), ftsSnippets(rows, expression, 18), std::nullopt);
}

QList<LibrarySearchResult> ArchiveStoreCore::searchLibraryUsingLike(const QString& query)
{
    QList<HitRow> rows;
    {
        SQLiteStatement statement(
            *m_database,
            QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                           "WHERE m.body_text LIKE ?1 ESCAPE '\\' OR m.sender_display_name LIKE ?1 ESCAPE '\\' "
                           "ORDER BY m.timestamp DESC, m.id DESC LIMIT ?2;")
                .arg(hitColumns));
        statement.bindText(1, u'%' + escapedForLike(query) + u'%');
        statement.bindInt64(2, maxLibrarySearchResults);
        rows = withoutRepeats(readHitRows(statement), QStringLiteral("any-thread"));
    }
    return libraryResults(rows, QStringLiteral("like"), {}, query);
}

QList<LibrarySearchResult> ArchiveStoreCore::searchLibrary(const QString& query, const std::atomic_bool* cancelFlag)
{
    return searchWithFallback(
        query, cancelFlag, *m_database, [this](const QString& expression) { return searchLibraryUsingFTS(expression); },
        [this](const QString& trimmed) { return searchLibraryUsingLike(trimmed); });
}

QList<ThreadSearchResult> ArchiveStoreCore::threadResults(const QList<HitRow>& rows, const QString& idPrefix,
                                                          const QHash<qint64, QString>& ftsSnippets,
                                                          const std::optional<QString>& snippetQuery)
{
    QList<ThreadSearchResult> results;
    for (const HitRow& row : rows) {
        ThreadSearchResult result;
        result.id = idPrefix + u'-' + row.messageID;
        result.messageID = row.messageID;
        result.senderDisplayName = row.senderDisplayName;
        result.timestamp = instantFromSecondsSince1970(row.timestamp);
        result.snippet =
            snippetQuery ? snippet(row.bodyText, *snippetQuery) : ftsSnippets.value(row.rowID, row.bodyText);
        results.append(std::move(result));
    }
    return results;
}

QList<ThreadSearchResult> ArchiveStoreCore::searchInThreadUsingFTS(const QString& threadID, const QString& expression)
{
    QList<HitRow> rows;
    {
        // Starts from the conversation's own messages; the index is asked once for the matching rowids.
        SQLiteStatement statement(
            *m_database,
            QStringLiteral(
                "SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                "WHERE m.thread_id = ?2 AND m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?1) "
                "ORDER BY m.timestamp ASC, m.id ASC LIMIT ?3;")
                .arg(hitColumns));
        statement.bindText(1, expression);
        statement.bindText(2, threadID);
        statement.bindInt64(3, maxThreadSearchResults);
        rows = withoutRepeats(readHitRows(statement), threadID);
    }
    return threadResults(rows, QStringLiteral("fts"), ftsSnippets(rows, expression, 16), std::nullopt);
}

QList<ThreadSearchResult> ArchiveStoreCore::searchInThreadUsingLike(const QString& threadID, const QString& query)
{
    QList<HitRow> rows;
    {
        SQLiteStatement statement(*m_database,
                                  QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                                                 "WHERE m.thread_id = ?1 AND m.body_text LIKE ?2 ESCAPE '\\' "
                                                 "ORDER BY m.timestamp ASC LIMIT ?3;")
                                      .arg(hitColumns));
        statement.bindText(1, threadID);
        statement.bindText(2, u'%' + escapedForLike(query) + u'%');
        statement.bindInt64(3, maxThreadSearchResults);
        rows = withoutRepeats(readHitRows(statement), threadID);
    }
    return threadResults(rows, QStringLiteral("like"), {}, query);
}

QList<ThreadSearchResult> ArchiveStoreCore::searchInThread(const QString& threadID, const QString& query,
                                                           const std::atomic_bool* cancelFlag)
{
    return searchWithFallback(
        query, cancelFlag, *m_database,
        [this, &threadID](const QString& expression) { return searchInThreadUsingFTS(threadID, expression); },
        [this, &threadID](const QString& trimmed) { return searchInThreadUsingLike(threadID, trimmed); });
}
