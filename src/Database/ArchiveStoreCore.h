#pragma once

#include "Database/BatchImportOutcome.h"
#include "Database/StagedArchiveImport.h"
#include "Models/ImportedConversationArchive.h"
#include "Models/LibraryFilters.h"
#include "Models/SearchResults.h"
#include "Models/StoredRecords.h"
#include "Models/ThreadDetail.h"
#include "Models/ThreadSummary.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class SQLiteDatabase;
class SnapshotWriter;
struct PreparedArchiveImport;

// Thrown by a search whose job was superseded or cancelled; the asynchronous store ends its future as cancelled.
struct SearchCancelled {};

// How a process opens a library. Only the process that holds the library's lock owns its files: its opening makes
// and repairs them, and removes the snapshot files that no conversation names. Any other process only reads, since
// a window on the library may be writing a file at that very moment.
enum class LibraryAccess { owner, readOnly };

// The library store's synchronous core: one connection, used by one thread at a time (ArchiveStore's).
class ArchiveStoreCore {
public:
    static constexpr qint64 maxThreadSearchResults = 250;
    static constexpr qint64 maxLibrarySearchResults = 250;

    // Opens (as the owner: creating and repairing) the library in the folder; an empty path means the default
    // folder. Read-only, a library that does not exist yet fails to open.
    explicit ArchiveStoreCore(const QString& libraryDirectory = QString(), LibraryAccess access = LibraryAccess::owner);
    ~ArchiveStoreCore();

    ArchiveStoreCore(const ArchiveStoreCore&) = delete;
    ArchiveStoreCore& operator=(const ArchiveStoreCore&) = delete;

    // GenericDataLocation + "/Morrowlark".
    static QString defaultLibraryDirectory();

    const QString& libraryDirectoryPath() const { return m_libraryDirectory; }
    const QString& importsDirectoryPath() const { return m_importsDirectory; }
    const QString& databasePath() const { return m_databasePath; }
    // The folder of the application's earlier name, beside the library folder.
    const QString& legacyLibraryDirectoryPath() const { return m_legacyLibraryDirectory; }

    QList<ThreadSummary> loadThreadSummaries(const LibraryFilters& filters);
    QList<ParticipantRecord> loadParticipantOptions();
    std::optional<ThreadDetail> loadThreadDetail(const QString& id);
    std::optional<ThreadDetail> loadMergedThreadDetail(const QString& id, const QString& title,
                                                       const QList<QString>& threadIDs);
    // A set `cancelFlag` stops the search with SearchCancelled.
    QList<ThreadSearchResult> searchInThread(const QString& threadID, const QString& query,
                                             const std::atomic_bool* cancelFlag = nullptr);
    QList<LibrarySearchResult> searchLibrary(const QString& query, const std::atomic_bool* cancelFlag = nullptr);
    // Returns the id the conversation is stored under: the archive id, unless another Messages chat holds it.
    QString importArchive(const ParsedArchivePayload& payload);
    // Imports the payloads in order, several to a transaction and each inside a savepoint of its own, so a
    // failing payload fails alone; one outcome per payload, in the same order. Snapshots are put in place in the
    // background: finishBulkImport() ends a run of these calls.
    QList<BatchImportOutcome> importArchives(const QList<ParsedArchivePayload>& payloads);
    // The same with the payloads' PreparedArchiveImport::of() already worked out, in the same order.
    QList<BatchImportOutcome> importArchives(const QList<ParsedArchivePayload>& payloads,
                                             const QList<PreparedArchiveImport>& prepared);
    // Waits for the snapshots of earlier batches, records them as in place and checkpoints the write-ahead log once
    // for the whole run.
    void finishBulkImport();
    // The snapshot file that belongs to the conversation's stored rows; absent when there is none, or when the file
    // in place is of another import (a crash came between the rows and their snapshot).
    std::optional<QString> currentSnapshotPath(const QString& threadID);
    // Removes the files of ImportedArchives that no stored conversation names (leftovers of replaced conversations
    // and of interrupted writes); they hold message text the user can no longer see or delete.
    void removeUnnamedSnapshots();
    void deleteThread(const QString& threadID);
    void deleteAllData();

    // The stored snapshot path as it is found today: a path under the earlier folder name that is gone
    // is looked up by its file name in ImportedArchives.
    std::optional<QString> resolvedArchivePath(const std::optional<QString>& storedPath) const;

    static std::optional<QString> ftsExpression(const QString& text);
    static QString snippet(const QString& text, const QString& query);
    static QString normalizedText(const QString& text);

    SQLiteDatabase& database() { return *m_database; }

    // One stored conversation as the list shows it; absent when no conversation has the id.
    std::optional<ThreadSummary> loadThreadSummary(const QString& id);

private:
    friend class ArchiveImportBatch;
    friend class ArchiveImportWriter;
    friend class ThreadDeletion;

    // A time of import later than every earlier one of this store, so each import's snapshot is told apart.
    double nextImportTime();
    // Waits for the background snapshot writes and records those in place.
    void settleSnapshots();
    // A full disk is said in the store's own words, naming the library folder.
    std::exception_ptr withLibraryText(std::exception_ptr error) const;

    QString m_libraryDirectory;
    LibraryAccess m_access;
    QString m_importsDirectory;
    QString m_databasePath;
    QString m_legacyLibraryDirectory;
    std::unique_ptr<SQLiteDatabase> m_database;
    std::optional<QSet<QString>> m_existingSourceMessageIDCache;
    std::unique_ptr<SnapshotWriter> m_snapshotWriter;
    double m_lastImportTime = 0;
};

// The prefix "messages-mac-" + row id + "-" shared by every import of one Messages chat, if the id has one.
std::optional<QString> messagesMacThreadIDSourcePrefix(const QString& archiveID);
