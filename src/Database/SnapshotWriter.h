#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// Puts the snapshot files of committed imports in place, and removes the ones they replaced, on a thread of its own
// and in the order they were handed over, so the store goes on with its next batch meanwhile. Every snapshot is
// written aside and renamed into place; the store learns which imports' snapshots are in place from written().
class SnapshotWriter {
public:
    // One step: a snapshot to write (with the conversation and import time it belongs to), or a file to remove.
    struct Operation {
        QString path;
        std::optional<QByteArray> data;
        QString threadID;
        double importedAt = 0;
    };
    // A snapshot that is in place: the conversation and the import time of the rows it belongs to.
    struct Written {
        QString threadID;
        double importedAt = 0;
    };

    explicit SnapshotWriter(QString importsDirectory);
    // Finishes what was handed over.
    ~SnapshotWriter();

    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // Queues the steps in order; waits while much more than a batch of bytes is still unwritten.
    void submit(QList<Operation> operations);
    void waitUntilIdle();
    // The snapshots put in place since the last call.
    QList<Written> takeWritten();

    // Writes the bytes beside `path` under a temporary name and returns that name; throws LibraryFileError.
    static QString writeAside(const QString& path, const QByteArray& data);
    // Renames a file written aside over `path`; false (with the aside file removed) when that fails.
    static bool putInPlace(const QString& asidePath, const QString& path);
    // Removes a snapshot only when it is a regular file directly inside the folder: a stored path could name
    // anything.
    static void remove(const QString& importsDirectory, const QString& path);

private:
    void run();
    // True when a snapshot was put in place.
    bool perform(const Operation& operation);

    QString m_importsDirectory;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Operation> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_busy = false;
    bool m_stopping = false;
    QList<Written> m_written;
    std::thread m_thread;
};
