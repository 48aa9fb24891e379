#pragma once

#include "Database/ArchiveImportWriter.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/BatchImportOutcome.h"
#include "Database/StagedArchiveImport.h"

#include <QElapsedTimer>
#include <QList>
#include <vector>

// Imports a sequence of payloads several to an immediate transaction, each inside a savepoint of its own: a
// payload that fails is rolled back alone, and the snapshots of a transaction are handed to the snapshot writer
// only after its commit. A payload counts as imported only once its transaction committed.
class ArchiveImportBatch {
public:
    // A transaction is closed after the payload that reaches any of these, and at the end.
    struct Limits {
        qint64 messages = 50000;
        qsizetype payloads = 200;
        qint64 workNanos = 500'000'000;
    };

    // `prepared` holds PreparedArchiveImport::of() of each payload, in the same order.
    static QList<BatchImportOutcome> importAll(ArchiveStoreCore& core, const QList<ParsedArchivePayload>& payloads,
                                               const QList<PreparedArchiveImport>& prepared, const Limits& limits);
    // Prepares the payloads on the thread pool first.
    static QList<BatchImportOutcome> importAll(ArchiveStoreCore& core, const QList<ParsedArchivePayload>& payloads,
                                               const Limits& limits);
    static QList<BatchImportOutcome> importAll(ArchiveStoreCore& core, const QList<ParsedArchivePayload>& payloads)
    {
        return importAll(core, payloads, Limits());
    }

private:
    struct Member {
        qsizetype index = 0;
        StagedArchiveImport staged;
    };

    ArchiveImportBatch(ArchiveStoreCore& core, QList<BatchImportOutcome>& outcomes, const Limits& limits);
    ~ArchiveImportBatch();

    void add(qsizetype index, const ParsedArchivePayload& payload, const PreparedArchiveImport& prepared);
    bool isFull() const;
    void begin();
    void commit();
    // SQLite ended the transaction itself, or it must be given up: every payload it held fails with `error`.
    void abandon(const std::exception_ptr& error);
    bool transactionIsOpen() const;

    ArchiveStoreCore& m_core;
    SQLiteDatabase& m_database;
    QList<BatchImportOutcome>& m_outcomes;
    Limits m_limits;
    bool m_open = false;
    std::vector<Member> m_members;
    qint64 m_messages = 0;
    QElapsedTimer m_work;
};
