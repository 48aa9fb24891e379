#include "Database/ArchiveImportBatch.h"

#include "Database/LibrarySchema.h"
#include "Database/SQLiteDatabase.h"
#include "Utilities/MorrowlarkLog.h"

#include <QtConcurrent/QtConcurrentMap>

namespace {

const QString savepointName = QStringLiteral("archive_import");

} // namespace

QList<BatchImportOutcome>
ArchiveImportBatch::importAll(ArchiveStoreCore& core, const QList<ParsedArchivePayload>& payloads, const Limits& limits)
{
    QList<BatchImportOutcome> outcomes;
    outcomes.reserve(payloads.size());
    for (const ParsedArchivePayload& payload : payloads)
        outcomes.append({payload.archive.id, QString(), nullptr});
    ArchiveImportBatch batch(core, outcomes, limits);
    for (qsizetype index = 0; index < payloads.size(); ++index) {
        batch.add(index, payloads.at(index));
        if (batch.isFull())
            batch.commit();
    }
    batch.commit();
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
    m_cacheWasAbsent = !m_core.m_existingSourceMessageIDCache.has_value();
    m_messages = 0;
    m_work.start();
}

bool ArchiveImportBatch::isFull() const
{
    return m_open &&
           (m_messages >= m_limits.messages || static_cast<qsizetype>(m_members.size()) >= m_limits.payloads ||
            m_work.nsecsElapsed() >= m_limits.workNanos);
}

void ArchiveImportBatch::add(qsizetype index, const ParsedArchivePayload& payload)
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
        StagedArchiveImport staged = ArchiveImportWriter(m_core).stageImport(payload);
        m_database.execute(QStringLiteral("RELEASE %1;").arg(savepointName));
        ArchiveImportWriter(m_core).applySourceIdentityChange(staged, &m_journal);
        m_outcomes[index].threadID = staged.threadID;
        m_messages += staged.storedMessageCount;
        m_members.push_back({index, std::move(staged)});
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        m_outcomes[index].error = error;
        // The staged snapshot (if any) was dropped with the exception, which discards its temporary file.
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
        m_database.execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        abandon(std::current_exception());
        return;
    }
    m_open = false;
    // Each snapshot is synced to disk before it is renamed into place; those waits overlap when run side by side.
    QtConcurrent::blockingMap(m_members, [](Member& member) {
        StagedArchiveImport& staged = member.staged;
        if (staged.snapshot && !staged.snapshot->commit()) {
            qCWarning(MorrowlarkLog::store, "The conversation was stored but its snapshot could not be saved: %s",
                      qUtf8Printable(staged.snapshot->errorString()));
        }
        staged.timer->mark(QStringLiteral("database insertion + metadata updates"), staged.storedMessageCount);
    });
    m_members.clear();
    m_journal.clear();
}

void ArchiveImportBatch::abandon(const std::exception_ptr& error)
{
    if (transactionIsOpen())
        LibrarySchema::rollbackIgnoringFailure(m_database);
    m_open = false;
    if (m_cacheWasAbsent)
        m_core.m_existingSourceMessageIDCache.reset();
    else
        ArchiveImportWriter(m_core).undoSourceIdentityChanges(m_journal);
    for (const Member& member : m_members) {
        m_outcomes[member.index].threadID.clear();
        m_outcomes[member.index].error = error;
    }
    // Dropping the staged imports discards their snapshots' temporary files.
    m_members.clear();
    m_journal.clear();
}
