#include "Database/ArchiveStore.h"

#include "Database/PreparedArchiveImport.h"
#include "Utilities/Calendar.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

ArchiveStore::ArchiveStore(const QString& libraryDirectory, LibraryAccess access)
    : m_core(std::make_unique<ArchiveStoreCore>(libraryDirectory, access)), m_thread([this] { runQueue(); })
{
    // The first job, so opening the library waits for no folder listing.
    run([](ArchiveStoreCore& core) { core.removeUnnamedSnapshots(); });
}

ArchiveStore::~ArchiveStore()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_one();
    m_thread.join();
}

void ArchiveStore::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(task));
    }
    m_queueChanged.notify_one();
}

void ArchiveStore::runQueue()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Jobs already queued still run when the store goes away, so no caller waits on a dropped future.
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

std::shared_ptr<std::atomic_bool> ArchiveStore::supersede(std::shared_ptr<std::atomic_bool>& current)
{
    auto flag = std::make_shared<std::atomic_bool>(false);
    std::lock_guard lock(m_searchMutex);
    if (current)
        current->store(true);
    current = flag;
    return flag;
}

QFuture<QList<ThreadSummary>> ArchiveStore::loadThreadSummaries(const LibraryFilters& filters)
{
    return run([filters](ArchiveStoreCore& core) { return core.loadThreadSummaries(filters); });
}

QFuture<std::optional<ThreadSummary>> ArchiveStore::loadThreadSummary(const QString& id)
{
    return run([id](ArchiveStoreCore& core) { return core.loadThreadSummary(id); });
}

QFuture<QList<ParticipantRecord>> ArchiveStore::loadParticipantOptions()
{
    return run([](ArchiveStoreCore& core) { return core.loadParticipantOptions(); });
}

namespace {

// A detail handed to the application comes with its date-jump index, so the first jump finds it made instead of
// building it on the main thread.
std::optional<ThreadDetail> withDateJumpIndex(std::optional<ThreadDetail> detail)
{
    if (detail)
        detail->prepareDateJumpIndex(Calendar::current());
    return detail;
}

} // namespace

QFuture<std::optional<ThreadDetail>> ArchiveStore::loadThreadDetail(const QString& id)
{
    return run([id](ArchiveStoreCore& core) { return withDateJumpIndex(core.loadThreadDetail(id)); });
}

QFuture<std::optional<ThreadDetail>> ArchiveStore::loadMergedThreadDetail(const QString& id, const QString& title,
                                                                          const QList<QString>& threadIDs)
{
    return run([id, title, threadIDs](ArchiveStoreCore& core) {
        return withDateJumpIndex(core.loadMergedThreadDetail(id, title, threadIDs));
    });
}

QFuture<QList<ThreadSearchResult>> ArchiveStore::searchInThread(const QString& threadID, const QString& query)
{
    auto flag = supersede(m_currentThreadSearch);
    return run(
        [threadID, query, flag](ArchiveStoreCore& core) { return core.searchInThread(threadID, query, flag.get()); });
}

QFuture<QList<LibrarySearchResult>> ArchiveStore::searchLibrary(const QString& query)
{
    auto flag = supersede(m_currentLibrarySearch);
    return run([query, flag](ArchiveStoreCore& core) { return core.searchLibrary(query, flag.get()); });
}

QFuture<QString> ArchiveStore::importArchive(const ParsedArchivePayload& payload)
{
    return run([payload](ArchiveStoreCore& core) { return core.importArchive(payload); });
}

QFuture<QList<BatchImportOutcome>> ArchiveStore::importArchives(QList<ParsedArchivePayload> payloads)
{
    // Worked out on the thread pool while the store is still busy with the jobs before this one.
    QFuture<PreparedArchiveImport> prepared =
        QtConcurrent::mapped(QThreadPool::globalInstance(), payloads, &PreparedArchiveImport::of);
    return run([payloads = std::move(payloads), prepared](ArchiveStoreCore& core) mutable {
        QList<BatchImportOutcome> outcomes = core.importArchives(payloads, prepared.results());
        // Letting go of the payloads is work too; it is done beside the store's next job.
        QThreadPool::globalInstance()->start([finished = std::move(payloads)] {});
        return outcomes;
    });
}

QFuture<void> ArchiveStore::deleteThread(const QString& threadID)
{
    return run([threadID](ArchiveStoreCore& core) { core.deleteThread(threadID); });
}

QFuture<void> ArchiveStore::deleteAllData()
{
    return run([](ArchiveStoreCore& core) { core.deleteAllData(); });
}

QFuture<void> ArchiveStore::run(std::function<void(ArchiveStoreCore&)> job)
{
    return run<std::function<void(ArchiveStoreCore&)>>(std::move(job));
}
