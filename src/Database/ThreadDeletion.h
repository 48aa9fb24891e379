#pragma once

#include "Database/ArchiveStoreCore.h"

#include <QList>
#include <QString>

class SQLiteDatabase;

// Removes stored conversations, their rows and their snapshot files.
class ThreadDeletion {
public:
    explicit ThreadDeletion(ArchiveStoreCore& store);

    void deleteThread(const QString& threadID);
    void deleteAllData();

    QList<QString> participantIDsOf(const QList<QString>& threadIDs);
    void deleteThreadRecords(const QString& threadID);
    void deleteOrphanParticipants(const QList<QString>& candidateIDs);

private:
    ArchiveStoreCore& m_store;
    SQLiteDatabase& m_database;
};
