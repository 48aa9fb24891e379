#pragma once

#include "Models/StoredRecords.h"

#include <QHash>
#include <QList>
#include <QString>

class SQLiteDatabase;

// Reads the messages of one stored conversation, with their attachments and reactions, for its detail.
class ThreadDetailReader {
public:
    explicit ThreadDetailReader(SQLiteDatabase& database) : m_database(database) {}

    // In (timestamp, id) order, one message per source; `expectedCount` only sizes the list.
    QList<MessageRecord> deduplicatedMessages(const QString& threadID, qint64 expectedCount);

    QHash<QString, QList<AttachmentRecord>> loadAttachmentsByMessage(const QString& threadID);
    QHash<QString, QList<MessageReactionRecord>> loadReactionsByMessage(const QString& threadID);

private:
    // The attachments of the messages whose ids start with `prefix`, read through the link table's key alone.
    QHash<QString, QList<AttachmentRecord>> loadAttachmentsByMessagePrefix(const QString& prefix);

    SQLiteDatabase& m_database;
};
