#pragma once

#include "Database/ArchiveStoreCore.h"
#include "Database/ArchiveStoreInterface.h"
#include "Utilities/MainThreadFuture.h"

#include <QFuture>
#include <QPromise>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The library store: it lives on its own thread with a first-in, first-out job queue and is the only user
// of its connection. Every operation returns a future; an error thrown by the job travels through it.
class ArchiveStore final : public ArchiveStoreInterface {
public:
    // Opens the library on the caller's thread (errors are thrown here); an empty path means the default folder.
    explicit ArchiveStore(const QString& libraryDirectory = QString(), LibraryAccess access = LibraryAccess::owner);
    // Runs the jobs already queued, then stops the thread.
    ~ArchiveStore() override;

    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    QString libraryDirectoryPath() const override { return m_core->libraryDirectoryPath(); }
    QString importsDirectoryPath() const { return m_core->importsDirectoryPath(); }
    QString databasePath() const { return m_core->databasePath(); }

    QFuture<QList<ThreadSummary>> loadThreadSummaries(const LibraryFilters& filters) override;
    QFuture<std::optional<ThreadSummary>> loadThreadSummary(const QString& id) override;
    QFuture<QList<ParticipantRecord>> loadParticipantOptions() override;
    QFuture<std::optional<ThreadDetail>> loadThreadDetail(const QString& id) override;
    QFuture<std::optional<ThreadDetail>> loadMergedThreadDetail(const QString& id, const QString& title,
                                                                const QList<QString>& threadIDs) override;
    // A newer search of the same kind supersedes this one: it stops early and its future ends as cancelled.
    QFuture<QList<ThreadSearchResult>> searchInThread(const QString& threadID, const QString& query) override;
    QFuture<QList<LibrarySearchResult>> searchLibrary(const QString& query) override;
    QFuture<QString> importArchive(const ParsedArchivePayload& payload) override;
    QFuture<QList<BatchImportOutcome>> importArchives(QList<ParsedArchivePayload> payloads) override;
    QFuture<void> deleteThread(const QString& threadID) override;
    QFuture<void> deleteAllData() override;

    QFuture<void> run(std::function<void(ArchiveStoreCore&)> job) override;
    // Runs any job on the store's thread; for tools and tests that need the connection itself.
    template <typename Job> auto run(Job job) -> QFuture<decltype(job(std::declval<ArchiveStoreCore&>()))>;

private:
    void post(std::function<void()> task);
    void runQueue();
    std::shared_ptr<std::atomic_bool> supersede(std::shared_ptr<std::atomic_bool>& current);

    std::unique_ptr<ArchiveStoreCore> m_core;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
    std::mutex m_searchMutex;
    std::shared_ptr<std::atomic_bool> m_currentLibrarySearch;
    std::shared_ptr<std::atomic_bool> m_currentThreadSearch;
};

template <typename Job> auto ArchiveStore::run(Job job) -> QFuture<decltype(job(std::declval<ArchiveStoreCore&>()))>
{
    using Result = decltype(job(std::declval<ArchiveStoreCore&>()));
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    ArchiveStoreCore* core = m_core.get();
    post([promise, core, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                job(*core);
            else
                promise->addResult(job(*core));
        } catch (const SearchCancelled&) {
            promise->future().cancel();
        } catch (...) {
            promise->setException(std::current_exception());
        }
        finishHandingOver(*promise);
    });
    return future;
}
