/*
 * Implements a fake archive store that turns every request into a recorded Call holding a started
 * promise, so a test decides when and how each request ends. Each interface method records its
 * name and its string arguments and returns the promise's future at once. Tests find calls through
 * callNames or pending, then end one with finish, fail or cancel. take guards all of these, so an
 * index out of range or a call ended twice throws.
 */
#include "ControlledArchiveStore.h"

#include <stdexcept>

template <typename T> QFuture<T> ControlledArchiveStore::record(const QString& name, QStringList arguments)
{
    // The promise is shared between the Call's stored any and the fail and cancel closures, so it
    // stays alive until the test ends the call; because it is started at once, the future reports
    // running until then.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    Call entry;
    entry.name = name;
    entry.arguments = std::move(arguments);
    entry.promise = promise;
    // Sets the exception before finishing, so anyone reading the future's result gets the error.
    entry.fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    // Cancels through the future, then finishes so that waiters are released.
    entry.cancel = [promise] {
        promise->future().cancel();
        promise->finish();
    };
    m_calls.append(std::move(entry));
    return promise->future();
}

QFuture<QList<ThreadSummary>> ControlledArchiveStore::loadThreadSummaries(const LibraryFilters& filters)
{
    // Only the filter's keyword is recorded; no other filter field shows in the arguments.
    return record<QList<ThreadSummary>>(QStringLiteral("loadThreadSummaries"), {filters.keyword});
}

QFuture<std::optional<ThreadSummary>> ControlledArchiveStore::loadThreadSummary(const QString& id)
{
    return record<std::optional<ThreadSummary>>(QStringLiteral("loadThreadSummary"), {id});
}

QFuture<QList<ParticipantRecord>> ControlledArchiveStore::loadParticipantOptions()
{
    return record<QList<ParticipantRecord>>(QStringLiteral("loadParticipantOptions"), {});
}

QFuture<std::optional<ThreadDetail>> ControlledArchiveStore::loadThreadDetail(const QString& id)
{
    return record<std::optional<ThreadDetail>>(QStringLiteral("loadThreadDetail"), {id});
}

QFuture<std::optional<ThreadDetail>>
ControlledArchiveStore::loadMergedThreadDetail(const QString& id, const QString& title, const QList<QString>& threadIDs)
{
    // Arguments are the id, the title, then each thread ID in order; for example id m, title T and
    // threads a and b record m, T, a, b.
    return record<std::optional<ThreadDetail>>(QStringLiteral("loadMergedThreadDetail"),
                                               QStringList{id, title} + threadIDs);
}

QFuture<QList<ThreadSearchResult>> ControlledArchiveStore::searchInThread(const QString& threadID, const QString& query)
{
    return record<QList<ThreadSearchResult>>(QStringLiteral("searchInThread"), {threadID, query});
}

QFuture<QList<LibrarySearchResult>> ControlledArchiveStore::searchLibrary(const QString& query)
{
    return record<QList<LibrarySearchResult>>(QStringLiteral("searchLibrary"), {query});
}

QFuture<QString> ControlledArchiveStore::importArchive(const ParsedArchivePayload& payload)
{
    return record<QString>(QStringLiteral("importArchive"), {payload.archive.id});
}

QFuture<QList<BatchImportOutcome>> ControlledArchiveStore::importArchives(QList<ParsedArchivePayload> payloads)
{
    QStringList ids;
    // IDs are recorded in payload order.
    for (const ParsedArchivePayload& payload : payloads)
        ids.append(payload.archive.id);
    return record<QList<BatchImportOutcome>>(QStringLiteral("importArchives"), ids);
}

QFuture<void> ControlledArchiveStore::deleteThread(const QString& threadID)
{
    return record<void>(QStringLiteral("deleteThread"), {threadID});
}

QFuture<void> ControlledArchiveStore::deleteAllData()
{
    return record<void>(QStringLiteral("deleteAllData"), {});
}

QFuture<void> ControlledArchiveStore::run(std::function<void(ArchiveStoreCore&)>)
{
    // The job is dropped without running; the record only shows that run was requested.
    return record<void>(QStringLiteral("run"), {});
}

QStringList ControlledArchiveStore::callNames() const
{
    QStringList names;
    for (const Call& entry : m_calls)
        names.append(entry.name);
    return names;
}

qsizetype ControlledArchiveStore::pending(const QString& name) const
{
    // Scans from the start and skips finished calls, so with two unfinished calls of one name the
    // earlier index is returned.
    for (qsizetype index = 0; index < m_calls.size(); ++index) {
        if (m_calls[index].name == name && !m_calls[index].finished)
            return index;
    }
    return -1;
}

ControlledArchiveStore::Call& ControlledArchiveStore::take(qsizetype index)
{
    if (index < 0 || index >= m_calls.size())
        throw std::out_of_range("no such store call");
    Call& entry = m_calls[index];
    if (entry.finished)
        throw std::logic_error("store call finished twice");
    // Marked finished before it is returned, so a second finish, fail or cancel on the same index
    // throws logic_error.
    entry.finished = true;
    return entry;
}

void ControlledArchiveStore::finish(qsizetype index)
{
    // Meant for void calls: any_cast throws bad_any_cast for a promise of another type, and by
    // then take has already marked the call finished.
    std::any_cast<std::shared_ptr<QPromise<void>>>(take(index).promise)->finish();
}

void ControlledArchiveStore::fail(qsizetype index, const QString& message)
{
    // Code under test receives a SQLiteDatabaseError carrying the given message.
    take(index).fail(std::make_exception_ptr(SQLiteDatabaseError::executionFailed(message)));
}

void ControlledArchiveStore::cancel(qsizetype index)
{
    take(index).cancel();
}
