#include "Database/ArchiveImportBatch.h"

#include "Database/LibrarySchema.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SnapshotWriter.h"

#include <QtConcurrent/QtConcurrentMap>

namespace {

const QString savepointName = QStringLiteral("archive_import");

// SQLite's own threshold, and the one of a bulk import: its batches' pages are copied back into the database once
// at the end (finishBulkImport), not at every commit; the bound only keeps a run that never ends from growing the
// log without limit.
constexpr int defaultCheckpointPages = 1000;
constexpr int bulkCheckpointPages = 256 * 1024;

} // namespace

QList<BatchImportOutcome>
ArchiveImportBatch::importAll(ArchiveStoreCore& core, const QList<ParsedArchivePayload>& payloads, const Limits& limits)
{
    return importAll(core, payloads, QtConcurrent::blockingMapped(payloads, &PreparedArchiveImport::of), limits);
}

QList<BatchImportOutcome> ArchiveImportBatch::importAll(ArchiveStoreCore& core,
                                                        const QList<ParsedArchivePayload>& payloads,
                                                        const QList<PreparedArchiveImport>& prepared,
                                                        const Limits& limits)
{
    QList<BatchImportOutcome> outcomes;
    outcomes.reserve(payloads.size());
    for (const ParsedArchivePayload& payload : payloads)
        outcomes.append({payload.archive.id, QString(), nullptr});
    sqlite3_wal_autocheckpoint(core.database().handle(), bulkCheckpointPages);
    {
        ArchiveImportBatch batch(core, outcomes, limits);
        for (qsizetype index = 0; index < payloads.size(); ++index) {
            batch.add(index, payloads.at(index), prepared.at(index));
            if (batch.isFull())
                batch.commit();
        }
        batch.commit();
    }
    sqlite3_wal_autocheckpoint(core.database().handle(), defaultCheckpointPages);
    for (BatchImportOutcome& outcome : outcomes) {
        if (outcome.error)
            outcome.error = core.withLibraryText(outcome.error);
    }
    return outcomes;
}

ArchiveImportBatch::ArchiveImportBatch(ArchiveStoreCore& core, QList<BatchImportOutcome>& outcomes,
                                       const Limits& limits)
    : m_core(core), m_database(core.database()), m_outcomes(outcomes), m_limits(limits)
{
}

ArchiveImportBatch::~ArchiveImportBatch()
{
    if (m_open)
        LibrarySchema::rollbackIgnoringFailure(m_database);
}

bool ArchiveImportBatch::transactionIsOpen() const
{
    return sqlite3_get_autocommit(m_database.handle()) == 0;
}

void ArchiveImportBatch::begin()
{
    m_database.execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
    m_open = true;
    m_messages = 0;
    m_work.start();
}

bool ArchiveImportBatch::isFull() const
{
    return m_open &&
           (m_messages >= m_limits.messages || static_cast<qsizetype>(m_members.size()) >= m_limits.payloads ||
            m_work.nsecsElapsed() >= m_limits.workNanos);
}

void ArchiveImportBatch::add(qsizetype index, const ParsedArchivePayload& payload,
                             const PreparedArchiveImport& prepared)
{
    try {
        if (!m_open)
            begin();
    } catch (...) {
        // No transaction, nothing written: this payload fails as a single import would.
        m_outcomes[index].error = std::current_exception();
        return;
    }
    bool savepointOpen = false;
    try {
        m_database.execute(QStringLiteral("SAVEPOINT %1;").arg(savepointName));
        savepointOpen = true;
        StagedArchiveImport staged = ArchiveImportWriter(m_core).stageImport(payload, prepared);
        m_database.execute(QStringLiteral("RELEASE %1;").arg(savepointName));
        ArchiveImportWriter(m_core).applySourceIdentityChange(staged);
        m_outcomes[index].threadID = staged.threadID;
        m_messages += staged.storedMessageCount;
        m_members.push_back({index, std::move(staged)});
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        m_outcomes[index].error = error;
        if (!transactionIsOpen()) {
            abandon(error);
            return;
        }
        try {
            if (savepointOpen)
                m_database.execute(QStringLiteral("ROLLBACK TO %1; RELEASE %1;").arg(savepointName));
        } catch (...) {
            abandon(error);
            return;
        }
        if (!transactionIsOpen())
            abandon(error);
    }
}

void ArchiveImportBatch::commit()
{
    if (!m_open)
        return;
    try {
        QList<const StagedArchiveImport*> staged;
        for (const Member& member : m_members)
            staged.append(&member.staged);
        ArchiveImportWriter(m_core).writeFullTextRows(staged);
        m_database.execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        abandon(std::current_exception());
        return;
    }
    m_open = false;
    // In staging order, so a conversation imported twice, or replaced by a later one, ends as the last one left it.
    QList<SnapshotWriter::Operation> operations;
    for (Member& member : m_members) {
        StagedArchiveImport& staged = member.staged;
        if (staged.snapshotData)
            operations.append(
                {staged.snapshotPath, std::move(staged.snapshotData), staged.threadID, staged.importedAt});
        for (const QString& path : std::as_const(staged.replacedSnapshotPaths))
            operations.append({path, std::nullopt, QString(), 0});
        staged.timer->mark(QStringLiteral("database insertion + metadata updates"), staged.storedMessageCount);
    }
    m_core.m_snapshotWriter->submit(std::move(operations));
    m_members.clear();
}

void ArchiveImportBatch::abandon(const std::exception_ptr& error)
{
    if (transactionIsOpen())
        LibrarySchema::rollbackIgnoringFailure(m_database);
    m_open = false;
    // The cache took this transaction's changes; read again, it is what the rolled-back library holds.
    m_core.m_existingSourceMessageIDCache.reset();
    for (const Member& member : m_members) {
        m_outcomes[member.index].threadID.clear();
        m_outcomes[member.index].error = error;
    }
    m_members.clear();
}
