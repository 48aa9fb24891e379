#pragma once

#include "Database/ArchiveStoreCore.h"
#include "Models/LibraryFilters.h"
#include "Models/StoredRecords.h"
#include "Models/ThreadSummary.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class SQLiteDatabase;
class SQLiteStatement;

// Reads the conversation list: its summaries, their participants and keyword match counts.
class ThreadListReader {
public:
    explicit ThreadListReader(ArchiveStoreCore& store);

    QList<ThreadSummary> loadThreadSummaries(const LibraryFilters& filters);
    QList<ParticipantRecord> loadParticipantOptions();
    QList<ParticipantRecord> loadParticipants(const QString& threadID);
    // One stored conversation as the list shows it; absent when no conversation has the id.
    std::optional<ThreadSummary> loadThreadSummary(const QString& id);

private:
    // With a full-text expression the list statement counts the matches itself; else non-empty `counts` hold them.
    QList<ThreadSummary> readThreadSummaries(const LibraryFilters& filters, const QHash<QString, qint64>& counts,
                                             const std::optional<QString>& matchExpression);
    QHash<QString, qint64> matchingThreadCounts(const QString& keyword);
    QHash<QString, qint64> matchingThreadCountsUsingFTS(const QString& expression);
    QHash<QString, qint64> matchingThreadCountsUsingLike(const QString& query);
    ThreadSummary summaryFromRow(const SQLiteStatement& statement) const;

    ArchiveStoreCore& m_store;
    SQLiteDatabase& m_database;
};
