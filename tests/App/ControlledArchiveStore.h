#pragma once

#include "Database/ArchiveStoreInterface.h"
#include "Database/SQLiteDatabaseError.h"

#include <QList>
#include <QPromise>
#include <QStringList>
#include <any>
#include <memory>

// A store whose calls only record themselves: the test finishes each one when and how it wants, so races
// between operations can be played in any order, and a test can show that no store call was made.
class ControlledArchiveStore final : public ArchiveStoreInterface {
public:
    struct Call {
        QString name;
        QStringList arguments;
        std::any promise; // std::shared_ptr<QPromise<T>> of the call's result type
        std::function<void(std::exception_ptr)> fail;
        std::function<void()> cancel;
        bool finished = false;
    };

    QString libraryDirectoryPath() const override { return QStringLiteral("/controlled"); }

    QFuture<QList<ThreadSummary>> loadThreadSummaries(const LibraryFilters& filters) override;
    QFuture<std::optional<ThreadSummary>> loadThreadSummary(const QString& id) override;
    QFuture<QList<ParticipantRecord>> loadParticipantOptions() override;
    QFuture<std::optional<ThreadDetail>> loadThreadDetail(const QString& id) override;
    QFuture<std::optional<ThreadDetail>> loadMergedThreadDetail(const QString& id, const QString& title,
                                                                const QList<QString>& threadIDs) override;
    QFuture<QList<ThreadSearchResult>> searchInThread(const QString& threadID, const QString& query) override;
    QFuture<QList<LibrarySearchResult>> searchLibrary(const QString& query) override;
    QFuture<QString> importArchive(const ParsedArchivePayload& payload) override;
    QFuture<QList<BatchImportOutcome>> importArchives(QList<ParsedArchivePayload> payloads) override;
    QFuture<void> deleteThread(const QString& threadID) override;
    QFuture<void> deleteAllData() override;
    QFuture<void> run(std::function<void(ArchiveStoreCore&)> job) override;

    qsizetype callCount() const { return m_calls.size(); }
    const Call& call(qsizetype index) const { return m_calls[index]; }
    QStringList callNames() const;
    // The index of the first unfinished call with that name, or -1.
    qsizetype pending(const QString& name) const;

    template <typename T> void finish(qsizetype index, T value)
    {
        Call& entry = take(index);
        auto promise = std::any_cast<std::shared_ptr<QPromise<T>>>(entry.promise);
        promise->addResult(std::move(value));
        promise->finish();
        // A real store lets go of a finished job, so the result's last holders are the ones it was handed to.
        entry.promise.reset();
        entry.fail = nullptr;
        entry.cancel = nullptr;
    }
    void finish(qsizetype index);
    // Fails the call with a database error carrying the message.
    void fail(qsizetype index, const QString& message);
    void cancel(qsizetype index);

private:
    // The call to finish now; finishing one twice is a fault of the test.
    Call& take(qsizetype index);
    template <typename T> QFuture<T> record(const QString& name, QStringList arguments);

    QList<Call> m_calls;
};
