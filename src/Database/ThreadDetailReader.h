#pragma once

#include "Models/StoredRecords.h"
#include "Models/ThreadDetail.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class SQLiteDatabase;
class ThreadListReader;

// Reads the messages of one stored conversation, with their attachments and reactions, for its detail.
class ThreadDetailReader {
public:
    explicit ThreadDetailReader(SQLiteDatabase& database) : m_database(database) {}

    // The conversation's summary and participants come from `list`.
    std::optional<ThreadDetail> loadThreadDetail(ThreadListReader& list, const QString& id);
    std::optional<ThreadDetail> loadMergedThreadDetail(ThreadListReader& list, const QString& id, const QString& title,
                                                       const QList<QString>& threadIDs);

    // In (timestamp, id) order, one message per source; `expectedCount` only sizes the list.
    QList<MessageRecord> deduplicatedMessages(const QString& threadID, qint64 expectedCount);

    QHash<QString, QList<AttachmentRecord>> loadAttachmentsByMessage(const QString& threadID);
    QHash<QString, QList<MessageReactionRecord>> loadReactionsByMessage(const QString& threadID);

private:
    // The detail without its statistics, which completeDetail adds.
    std::optional<ThreadDetail> readThreadDetail(ThreadListReader& list, const QString& id);
    static void completeDetail(ThreadDetail& detail);
    // The attachments of the messages whose ids start with `prefix`, read through the link table's key alone.
    QHash<QString, QList<AttachmentRecord>> loadAttachmentsByMessagePrefix(const QString& prefix);

    SQLiteDatabase& m_database;
};
