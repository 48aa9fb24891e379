#include "Database/LibrarySchema.h"

#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteStatement.h"
#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

// Every statement uses IF NOT EXISTS, so running the script on an existing library only adds what
// is missing. Columns of existing tables are not altered, which is why initializeSchema adds later
// columns with ALTER TABLE.
const QString schemaScript = QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS threads (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    start_date REAL,
    end_date REAL,
    participant_count INTEGER NOT NULL,
    message_count INTEGER NOT NULL,
    attachment_count INTEGER NOT NULL,
    has_attachments INTEGER NOT NULL DEFAULT 0,
    imported_at REAL NOT NULL,
    raw_archive_path TEXT,
    import_source_kind TEXT NOT NULL DEFAULT 'jsonArchive'
);
CREATE TABLE IF NOT EXISTS participants (
    id TEXT PRIMARY KEY,
    display_name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS thread_participants (
    thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
    participant_id TEXT NOT NULL REFERENCES participants(id) ON DELETE CASCADE,
    PRIMARY KEY (thread_id, participant_id)
);
CREATE TABLE IF NOT EXISTS attachments (
    id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    filename TEXT NOT NULL,
    local_path TEXT,
    mime_type TEXT,
    thumbnail TEXT,
    url TEXT
);
CREATE TABLE IF NOT EXISTS messages (
    id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
    sender_id TEXT NOT NULL,
    sender_display_name TEXT NOT NULL,
    is_outgoing INTEGER NOT NULL,
    body_text TEXT NOT NULL,
    timestamp REAL NOT NULL,
    service TEXT NOT NULL,
    reply_to_message_id TEXT,
    metadata_json TEXT
);
CREATE TABLE IF NOT EXISTS message_attachments (
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    attachment_id TEXT NOT NULL REFERENCES attachments(id) ON DELETE CASCADE,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (message_id, attachment_id)
);
CREATE TABLE IF NOT EXISTS message_reactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    sender_id TEXT,
    sender_display_name TEXT,
    emoji TEXT NOT NULL,
    type TEXT
);
CREATE INDEX IF NOT EXISTS idx_messages_thread_timestamp ON messages(thread_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_attachments_thread ON attachments(thread_id);
CREATE INDEX IF NOT EXISTS idx_thread_participants_participant ON thread_participants(participant_id);
CREATE INDEX IF NOT EXISTS idx_message_reactions_message ON message_reactions(message_id);
CREATE INDEX IF NOT EXISTS idx_message_attachments_attachment ON message_attachments(attachment_id);
CREATE INDEX IF NOT EXISTS idx_message_reactions_thread ON message_reactions(thread_id);
CREATE TABLE IF NOT EXISTS morrowlark_store_markers (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
)SQL");

// The Messages chat (its GUID, else its identifier) each conversation was imported from; row ids alone restart in
// every Messages database.
const QString createThreadSourcesTable = QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS morrowlark_thread_sources (
    thread_id TEXT PRIMARY KEY REFERENCES threads(id) ON DELETE CASCADE,
    chat_guid TEXT NOT NULL
);
)SQL");

// Only body_text and sender_display_name are indexed; the UNINDEXED columns are stored to be read
// back and are never matched.
const QString createFTSTable = QStringLiteral(
    "CREATE VIRTUAL TABLE IF NOT EXISTS message_fts USING fts5("
    "body_text, sender_display_name, message_id UNINDEXED, thread_id UNINDEXED, message_timestamp UNINDEXED);");

// Copies each message under its own rowid, so a message and its full-text row can be addressed by
// the same number.
const QString fillFTSFromMessages = QStringLiteral(
    "INSERT INTO message_fts(rowid, body_text, sender_display_name, message_id, thread_id, message_timestamp) "
    "SELECT rowid, body_text, sender_display_name, id, thread_id, timestamp FROM messages;");

// Name of the marker row whose value 1 says the full-text rows were filled with message rowids.
const QString ftsRowIDMarkerName = QStringLiteral("message_fts_rowids_match_messages");

// Run after messages are removed. It deletes threads left with no messages and attachments that no
// message points to. It then recomputes each remaining thread's dates, counts and attachment flag
// from its messages. Last, it deletes participants that belong to no thread.
const QString repairStatements = QStringLiteral(R"SQL(
DELETE FROM threads WHERE id NOT IN (SELECT thread_id FROM messages);
DELETE FROM attachments WHERE id NOT IN (SELECT attachment_id FROM message_attachments);
UPDATE threads SET
    start_date = (SELECT MIN(timestamp) FROM messages WHERE messages.thread_id = threads.id),
    end_date = (SELECT MAX(timestamp) FROM messages WHERE messages.thread_id = threads.id),
    message_count = (SELECT COUNT(*) FROM messages WHERE messages.thread_id = threads.id),
    attachment_count = (SELECT COUNT(DISTINCT ma.attachment_id) FROM message_attachments ma
                        JOIN messages m ON m.id = ma.message_id WHERE m.thread_id = threads.id),
    has_attachments = EXISTS (SELECT 1 FROM message_attachments ma
                              JOIN messages m ON m.id = ma.message_id WHERE m.thread_id = threads.id);
DELETE FROM participants WHERE id NOT IN (SELECT participant_id FROM thread_participants);
)SQL");

// INSERT OR REPLACE keeps a single row for the marker however often it is set.
void setFTSRowIDMarker(SQLiteDatabase& database)
{
    SQLiteStatement statement(
        database, QStringLiteral("INSERT OR REPLACE INTO morrowlark_store_markers(name, value) VALUES (?1, 1);"));
    statement.bindText(1, ftsRowIDMarkerName);
    statement.stepDone();
}

// Ordered oldest first, with ties broken by id, so within each thread the duplicate helpers see
// messages in the same order on every run.
QList<StoredMessageIdentityCandidate> loadStoredMessageIdentityCandidates(SQLiteDatabase& database)
{
    SQLiteStatement statement(
        database, QStringLiteral("SELECT id, thread_id, metadata_json FROM messages ORDER BY timestamp ASC, id ASC;"));
    QList<StoredMessageIdentityCandidate> candidates;
    while (statement.step())
        candidates.append({statement.text(0), statement.text(1), statement.optionalText(2)});
    return candidates;
}

} // namespace

namespace LibrarySchema {

// Only SQLiteDatabaseError is swallowed; any other exception from the rollback still propagates.
void rollbackIgnoringFailure(SQLiteDatabase& database)
{
    try {
        database.execute(QStringLiteral("ROLLBACK;"));
    } catch (const SQLiteDatabaseError&) {
        // The first error is the one worth reporting; a failed rollback is rolled back by SQLite anyway.
    }
}

void initializeSchema(SQLiteDatabase& database)
{
    database.execute(schemaScript);
    // Must run before ensureMessageFTSRowIDsMatch, which skips its check when this call has just
    // filled the table from messages.
    const bool justFilled = ensureMessageFTSSchema(database);
    const QSet<QString> threadColumns = tableColumns(database, QStringLiteral("threads"));
    // The create script leaves an older threads table as it is, so the column is added here;
    // existing rows get 'jsonArchive'.
    if (!threadColumns.contains(QStringLiteral("import_source_kind"))) {
        database.execute(
            QStringLiteral("ALTER TABLE threads ADD COLUMN import_source_kind TEXT NOT NULL DEFAULT 'jsonArchive';"));
    }
    // The import time of the snapshot file in place: 0 until the file of that import is there, NULL for
    // conversations stored before it was recorded.
    if (!threadColumns.contains(QStringLiteral("snapshot_imported_at")))
        database.execute(QStringLiteral("ALTER TABLE threads ADD COLUMN snapshot_imported_at REAL;"));
    ensureMessageFTSRowIDsMatch(database, justFilled);
    // Runs after threads exists because its cleanup deletes source rows whose thread is gone.
    ensureThreadSourcesSchema(database);
}

void ensureThreadSourcesSchema(SQLiteDatabase& database)
{
    const QSet<QString> names = tableColumns(database, QStringLiteral("morrowlark_thread_sources"));
    // A table of another shape cannot be trusted; without records conversations are matched by message GUIDs.
    if (!names.isEmpty() && names != QSet<QString>{QStringLiteral("thread_id"), QStringLiteral("chat_guid")})
        database.execute(QStringLiteral("DROP TABLE morrowlark_thread_sources;"));
    database.execute(createThreadSourcesTable);
    // Rows of conversations removed while foreign keys were off would claim a chat for a later conversation.
    database.execute(
        QStringLiteral("DELETE FROM morrowlark_thread_sources WHERE thread_id NOT IN (SELECT id FROM threads);"));
}

QSet<QString> tableColumns(SQLiteDatabase& database, const QString& table)
{
    // Only fixed table names reach this pragma, which cannot take a bound parameter.
    SQLiteStatement statement(database, QStringLiteral("PRAGMA table_info(%1);").arg(table));
    QSet<QString> names;
    while (statement.step())
        names.insert(statement.text(1));
    return names;
}

bool ensureMessageFTSSchema(SQLiteDatabase& database)
{
    const QSet<QString> required{QStringLiteral("body_text"), QStringLiteral("sender_display_name"),
                                 QStringLiteral("message_id"), QStringLiteral("thread_id"),
                                 QStringLiteral("message_timestamp")};
    const QSet<QString> names = tableColumns(database, QStringLiteral("message_fts"));
    // Extra columns are allowed; only a missing required column forces a drop. A table with all
    // five columns is kept and not refilled. One lacking message_timestamp is dropped, recreated
    // and refilled, and the function returns true.
    const bool complete = !names.isEmpty() && names.contains(required);
    if (!names.isEmpty() && !complete)
        database.execute(QStringLiteral("DROP TABLE IF EXISTS message_fts;"));
    // When the table is complete, IF NOT EXISTS makes this a no-op.
    database.execute(createFTSTable);
    if (complete)
        return false;
    database.execute(fillFTSFromMessages);
    return true;
}

bool hasFTSRowIDMarker(SQLiteDatabase& database)
{
    SQLiteStatement statement(database, QStringLiteral("SELECT value FROM morrowlark_store_markers WHERE name = ?1;"));
    statement.bindText(1, ftsRowIDMarkerName);
    // A missing marker row and a value other than 1 both count as unset.
    return statement.step() && statement.int64(0) == 1;
}

// When the table was just filled from messages, its rowids already match and only the marker is
// written. Otherwise a table without the marker is emptied and refilled once, inside one immediate
// transaction. A failure then leaves the old rows and no marker, so the rebuild is tried again on
// the next open.
void ensureMessageFTSRowIDsMatch(SQLiteDatabase& database, bool justFilled)
{
    if (justFilled) {
        setFTSRowIDMarker(database);
        return;
    }
    if (hasFTSRowIDMarker(database))
        return;
    qCInfo(MorrowlarkLog::store, "Rebuilding the full-text index so its rows follow the message rows.");
    inImmediateTransaction(database, [&database] {
        database.execute(QStringLiteral("DELETE FROM message_fts;"));
        database.execute(fillFTSFromMessages);
        setFTSRowIDMarker(database);
    });
}

void runDuplicateMessageCleanupMigrationIfNeeded(SQLiteDatabase& database)
{
    {
        SQLiteStatement statement(database, QStringLiteral("PRAGMA user_version;"));
        const qint64 version = statement.step() ? statement.int64(0) : 0;
        if (version > 3)
            return;
    }
    ImportPerformanceTimer timer(QStringLiteral("duplicate cleanup migration"), MorrowlarkLog::store());
    const qint64 removed = cleanupDuplicateStoredMessages(database);
    timer.mark(QStringLiteral("stored duplicate cleanup"), removed);
    // The version is set straight to currentUserVersion (5), so the next open returns early.
    database.execute(QStringLiteral("PRAGMA user_version = %1;").arg(currentUserVersion));
}

// Groups stored messages by thread, taking threads in the order of their oldest message. It asks
// MessageDuplicateKeyHelpers which positions of each thread to keep and deletes the rest,
// returning how many were removed. With nothing to remove, the repair statements still run, so
// thread counts and orphan rows are brought up to date.
qint64 cleanupDuplicateStoredMessages(SQLiteDatabase& database)
{
    const QList<StoredMessageIdentityCandidate> candidates = loadStoredMessageIdentityCandidates(database);
    QHash<QString, QList<qsizetype>> positionsByThread;
    QList<QString> threadOrder;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        const QString& threadID = candidates.at(index).threadID;
        auto found = positionsByThread.find(threadID);
        if (found == positionsByThread.end()) {
            threadOrder.append(threadID);
            found = positionsByThread.insert(threadID, {});
        }
        found->append(index);
    }
    // Indexed like candidates; a message survives only if its thread's deduplication named its
    // position.
    QList<bool> kept(candidates.size(), false);
    for (const QString& threadID : threadOrder) {
        const QList<qsizetype>& positions = positionsByThread.value(threadID);
        QList<QString> ids;
        QList<MessageSourceInfo> infos;
        for (const qsizetype position : positions) {
            ids.append(candidates.at(position).id);
            infos.append(MessageDuplicateKeyHelpers::duplicateKeyInfo(candidates.at(position).metadataJSON));
        }
        // Positions returned here index into this thread's lists, and positions.at maps them back
        // to candidates. If thread A holds candidates 0, 3 and 7 and position 1 is kept, kept[3]
        // becomes true.
        for (const qsizetype keptIndex : MessageDuplicateKeyHelpers::deduplicatedPositions(ids, infos))
            kept[positions.at(keptIndex)] = true;
    }
    QList<QString> idsToRemove;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        if (!kept.at(index))
            idsToRemove.append(candidates.at(index).id);
    }

    if (idsToRemove.isEmpty()) {
        inImmediateTransaction(database, [&database] { database.execute(repairStatements); });
        return 0;
    }

    const auto count = static_cast<long>(idsToRemove.size());
    qCInfo(MorrowlarkLog::store, "Cleaning %ld duplicate stored message records.", count);
    inImmediateTransaction(database, [&database, &idsToRemove] {
        // The ids go into a temporary table so that one DELETE can remove them all, however many
        // there are, without a bound parameter per id.
        database.execute(QStringLiteral("DROP TABLE IF EXISTS temp_duplicate_message_ids;"
                                        "CREATE TEMP TABLE temp_duplicate_message_ids (id TEXT PRIMARY KEY);"));
        {
            SQLiteStatement insert(database,
                                   QStringLiteral("INSERT OR IGNORE INTO temp_duplicate_message_ids(id) VALUES (?1);"));
            for (const QString& id : idsToRemove) {
                // The statement is reset before each rebind so it can step again.
                insert.reset();
                insert.bindText(1, id);
                insert.stepDone();
            }
        }
        database.execute(
            QStringLiteral("DELETE FROM messages WHERE id IN (SELECT id FROM temp_duplicate_message_ids);"));
        database.execute(repairStatements);
        // Emptied and refilled from the remaining messages, which keeps full-text rowids equal to
        // message rowids.
        database.execute(QStringLiteral("DELETE FROM message_fts;"));
        database.execute(fillFTSFromMessages);
        database.execute(QStringLiteral("DROP TABLE IF EXISTS temp_duplicate_message_ids;"));
    });
    qCInfo(MorrowlarkLog::store, "Cleaned %ld duplicate stored message records and rebuilt message counts.", count);
    return idsToRemove.size();
}

void writeLegacyCleanupTombstonesIfMissing(const QString& libraryDirectory)
{
    for (const char* tag : {"v1", "v2", "v3"}) {
        const QString path =
            QDir(libraryDirectory)
                .filePath(QStringLiteral(".duplicate-message-cleanup-%1-complete").arg(QLatin1String(tag)));
        // QFileInfo::exists follows links, so a dangling link reads as absent; the isSymLink check
        // leaves such a link in place instead of writing through it.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and renames it on commit, so an interrupted write
        // leaves no partial file. A failure is ignored, and the file is attempted again on a later
        // call.
        if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            file.write("superseded_by=pragma_user_version\n");
            file.commit();
        }
    }
}

} // namespace LibrarySchema
