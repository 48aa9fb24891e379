#pragma once

#include "Database/BatchImportOutcome.h"
#include "Models/ImportedConversationArchive.h"
#include "Models/LibraryFilters.h"
#include "Models/SearchResults.h"
#include "Models/StoredRecords.h"
#include "Models/ThreadDetail.h"
#include "Models/ThreadSummary.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ArchiveStoreCore;

// What the application asks of the library store. Every call returns a future that always finishes; an error
// thrown by the store travels through it, and a search that a newer one of its kind superseded ends cancelled.
// Jobs run one at a time in the order they were asked for.
class ArchiveStoreInterface {
public:
    virtual ~ArchiveStoreInterface() = default;

    // Fixed when the store is opened, so it is read without waiting for the store.
    virtual QString libraryDirectoryPath() const = 0;

    virtual QFuture<QList<ThreadSummary>> loadThreadSummaries(const LibraryFilters& filters) = 0;
    virtual QFuture<std::optional<ThreadSummary>> loadThreadSummary(const QString& id) = 0;
    virtual QFuture<QList<ParticipantRecord>> loadParticipantOptions() = 0;
    virtual QFuture<std::optional<ThreadDetail>> loadThreadDetail(const QString& id) = 0;
    virtual QFuture<std::optional<ThreadDetail>> loadMergedThreadDetail(const QString& id, const QString& title,
                                                                        const QList<QString>& threadIDs) = 0;
    virtual QFuture<QList<ThreadSearchResult>> searchInThread(const QString& threadID, const QString& query) = 0;
    virtual QFuture<QList<LibrarySearchResult>> searchLibrary(const QString& query) = 0;

    // Gives the id the conversation is stored under: a Messages chat whose archive id another chat holds is
    // stored under a suffixed id.
    virtual QFuture<QString> importArchive(const ParsedArchivePayload& payload) = 0;
    // One job over payloads already handed over, written several to a transaction and each inside a savepoint of
    // its own: one outcome per payload, in the same order; a payload counts as stored only once committed.
    virtual QFuture<QList<BatchImportOutcome>> importArchives(QList<ParsedArchivePayload> payloads) = 0;

    virtual QFuture<void> deleteThread(const QString& threadID) = 0;
    virtual QFuture<void> deleteAllData() = 0;

    // Runs any job on the store's thread with its connection, in queue order with the other calls.
    virtual QFuture<void> run(std::function<void(ArchiveStoreCore&)> job) = 0;
};
