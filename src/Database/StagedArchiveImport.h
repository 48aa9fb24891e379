#pragma once

#include "Database/PreparedArchiveImport.h"
#include "Utilities/ImportPerformanceTimer.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

// One payload's rows written inside an open transaction, and what is left to do once they are committed.
struct StagedArchiveImport {
    std::optional<ImportPerformanceTimer> timer;
    // The id the conversation is stored under.
    QString threadID;
    // Put in place only after the commit. Absent when the payload stored nothing.
    std::optional<QByteArray> snapshotData;
    QString snapshotPath;
    // The conversation's `imported_at`, which its snapshot is recorded under once it is in place.
    double importedAt = 0;
    // Snapshot files of the replaced conversations that the new one does not overwrite.
    QList<QString> replacedSnapshotPaths;
    // The encoded rows the messages were written from (shared with the preparation when it served).
    QList<EncodedMessageRow> preparedRows;
    QByteArray threadIDUtf8;
    // The messages written, whose full-text rows wait for the end of the transaction.
    struct FullTextRow {
        qint64 rowID = 0;
        const EncodedMessageRow* message = nullptr;
    };
    std::vector<FullTextRow> fullTextRows;
    // The change to the source-identity cache, applied only once the rows are kept.
    QSet<QString> removedIdentities;
    QList<QString> insertedIdentities;
    qint64 storedMessageCount = 0;
};
