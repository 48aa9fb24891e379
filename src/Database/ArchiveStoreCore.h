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
class SQLiteStatement;
struct HitRow;

// Thrown by a search whose job was superseded or cancelled; the asynchronous store ends its future as cancelled.
struct SearchCancelled {};

// The library store's synchronous core: one connection, used by one thread at a time (ArchiveStore's).
class ArchiveStoreCore {
public:
    static constexpr qint64 maxThreadSearchResults = 250;
    static constexpr qint64 maxLibrarySearchResults = 250;

    // Opens (creating and repairing) the library in the folder; an empty path means the default folder.
    explicit ArchiveStoreCore(const QString& libraryDirectory = QString());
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
    // failing payload fails alone; one outcome per payload, in the same order.
    QList<BatchImportOutcome> importArchives(const QList<ParsedArchivePayload>& payloads);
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

    // One change made to the source-identity cache, so a batch whose commit fails can take it back.
    struct SourceIdentityEdit {
        bool inserted = false;
        QString identity;
    };

    // Writes one payload's rows inside the caller's transaction; the snapshot and the cache wait for the commit.
    StagedArchiveImport stageImport(const ParsedArchivePayload& payload);
    void applySourceIdentityChange(const StagedArchiveImport& staged, QList<SourceIdentityEdit>* journal);
    void undoSourceIdentityChanges(const QList<SourceIdentityEdit>& journal);

    // With a full-text expression the list statement counts the matches itself; else non-empty `counts` hold them.
    QList<ThreadSummary> readThreadSummaries(const LibraryFilters& filters, const QHash<QString, qint64>& counts,
                                             const std::optional<QString>& matchExpression);
    QList<ParticipantRecord> loadParticipants(const QString& threadID);
    QHash<QString, qint64> matchingThreadCounts(const QString& keyword);
    QHash<QString, qint64> matchingThreadCountsUsingFTS(const QString& expression);
    QHash<QString, qint64> matchingThreadCountsUsingLike(const QString& query);

    QList<LibrarySearchResult> searchLibraryUsingFTS(const QString& expression);
    QList<LibrarySearchResult> searchLibraryUsingLike(const QString& query);
    QList<ThreadSearchResult> searchInThreadUsingFTS(const QString& threadID, const QString& expression);
    QList<ThreadSearchResult> searchInThreadUsingLike(const QString& threadID, const QString& query);
    QHash<qint64, QString> ftsSnippets(const QList<HitRow>& rows, const QString& expression, int tokens);
    QList<LibrarySearchResult> libraryResults(const QList<HitRow>& rows, const QString& idPrefix,
                                              const QHash<qint64, QString>& ftsSnippets,
                                              const std::optional<QString>& snippetQuery);
    static QList<ThreadSearchResult> threadResults(const QList<HitRow>& rows, const QString& idPrefix,
                                                   const QHash<qint64, QString>& ftsSnippets,
                                                   const std::optional<QString>& snippetQuery);
    ThreadSummary summaryFromRow(const SQLiteStatement& statement) const;
    void removeSnapshotFile(const QString& path) const;

    // Where a payload goes: the id it is stored under and the stored conversations it supersedes.
    struct ImportTarget {
        QString threadID;
        QList<QString> replacedThreadIDs;
        QSet<QString> replacedIdentities;
        std::optional<QString> chatGUID;
    };
    ImportTarget importTarget(const ParsedArchivePayload& payload, const QSet<QString>& payloadIdentities);
    QList<QString> storedThreadIDsSharingSourcePrefix(const QString& archiveID);
    bool isSameChat(const QString& threadID, const std::optional<QString>& chatGUID,
                    const QSet<QString>& storedIdentities, const QSet<QString>& payloadIdentities);
    std::optional<QString> recordedChatGUID(const QString& threadID);
    void recordThreadSource(const QString& threadID, const QString& chatGUID);
    std::optional<QByteArray>
    mergeWithStoredConversation(ImportedConversationArchive& archive, const QList<ImportedMessage>& payloadMessages,
                                const QList<bool>& payloadMessageStored, const QSet<QString>& payloadIdentities,
                                const ImportTarget& target, QSet<QString>& insertedIdentities);
    QSet<QString> loadSourceMessageIDs(const std::optional<QString>& threadID);
    QSet<QString> sourceMessageIDs(const QList<QString>& threadIDs);
    QList<QString> participantIDsOf(const QList<QString>& threadIDs);
    void deleteThreadRecords(const QString& threadID);
    void deleteOrphanParticipants(const QList<QString>& candidateIDs);

    QString m_libraryDirectory;
    QString m_importsDirectory;
    QString m_databasePath;
    QString m_legacyLibraryDirectory;
    std::unique_ptr<SQLiteDatabase> m_database;
    std::optional<QSet<QString>> m_existingSourceMessageIDCache;
};

// The prefix "messages-mac-" + row id + "-" shared by every import of one Messages chat, if the id has one.
std::optional<QString> messagesMacThreadIDSourcePrefix(const QString& archiveID);
