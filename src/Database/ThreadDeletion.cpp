#include "Database/ThreadDeletion.h"

#include "Database/ArchiveImportWriter.h"
#include "Database/LibrarySchema.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotWriter.h"
#include "Database/ThreadListReader.h"
#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ThreadDeletion::ThreadDeletion(ArchiveStoreCore& store) : m_store(store), m_database(store.database()) {}

QList<QString> ThreadDeletion::participantIDsOf(const QList<QString>& threadIDs)
{
    SQLiteStatement statement(m_database,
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

void ThreadDeletion::deleteThreadRecords(const QString& threadID)
{
    // Full-text rows share their message's rowid, so this reaches them through the thread index.
    SQLiteStatement fts(
        m_database,
        QStringLiteral("DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM messages WHERE thread_id = ?1);"));
    fts.bindText(1, threadID);
    fts.stepDone();
    SQLiteStatement thread(m_database, QStringLiteral("DELETE FROM threads WHERE id = ?1;"));
    thread.bindText(1, threadID);
    thread.stepDone();
}

void ThreadDeletion::deleteOrphanParticipants(const QList<QString>& candidateIDs)
{
    SQLiteStatement statement(
        m_database, QStringLiteral("DELETE FROM participants WHERE id = ?1 "
                                   "AND NOT EXISTS (SELECT 1 FROM thread_participants WHERE participant_id = ?1);"));
    for (const QString& id : candidateIDs) {
        statement.reset();
        statement.bindText(1, id);
        statement.stepDone();
    }
}

void ThreadDeletion::deleteThread(const QString& threadID)
{
    // A snapshot still on its way would land after the removal and outlive its conversation.
    m_store.m_snapshotWriter->waitUntilIdle();
    const std::optional<ThreadSummary> summary = ThreadListReader(m_store).loadThreadSummary(threadID);
    const std::optional<QString> snapshotPath = summary ? summary->rawArchivePath : std::nullopt;
    const QSet<QString> identities = ArchiveImportWriter(m_store).loadSourceMessageIDs(threadID);

    LibrarySchema::inImmediateTransaction(m_database, [&] {
        const QList<QString> participantIDs = participantIDsOf({threadID});
        deleteThreadRecords(threadID);
        deleteOrphanParticipants(participantIDs);
    });
    if (m_store.m_existingSourceMessageIDCache)
        m_store.m_existingSourceMessageIDCache->subtract(identities);
    if (snapshotPath)
        SnapshotWriter::remove(m_store.importsDirectoryPath(), *snapshotPath);
}

void ThreadDeletion::deleteAllData()
{
    m_store.m_snapshotWriter->waitUntilIdle();
    LibrarySchema::inImmediateTransaction(m_database, [this] {
        for (const char* table : {"message_reactions", "message_attachments", "messages", "attachments",
                                  "thread_participants", "threads", "participants", "message_fts"})
            m_database.execute(QStringLiteral("DELETE FROM %1;").arg(QLatin1String(table)));
    });
    m_store.m_existingSourceMessageIDCache = QSet<QString>();

    const QDir imports(m_store.importsDirectoryPath());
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
