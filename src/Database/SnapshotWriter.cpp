#include "Database/SnapshotWriter.h"

#include "Database/LibraryFileError.h"
#include "Utilities/FileDescriptor.h"
#include "Utilities/MorrowlarkLog.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Enough for the snapshots of a few batches; beyond it the store waits instead of holding more in memory.
constexpr qint64 maxQueuedBytes = qint64(256) * 1024 * 1024;

} // namespace

SnapshotWriter::SnapshotWriter(QString importsDirectory) : m_importsDirectory(std::move(importsDirectory)) {}

SnapshotWriter::~SnapshotWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SnapshotWriter::submit(QList<Operation> operations)
{
    if (operations.isEmpty())
        return;
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.wait(lock, [this] { return m_queuedBytes < maxQueuedBytes; });
    for (Operation& operation : operations) {
        m_queuedBytes += operation.data ? operation.data->size() : 0;
        m_queue.push_back(std::move(operation));
    }
    m_changed.notify_all();
}

void SnapshotWriter::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

QList<SnapshotWriter::Written> SnapshotWriter::takeWritten()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_written, {});
}

void SnapshotWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const Operation operation = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        const bool inPlace = perform(operation);
        lock.lock();
        m_busy = false;
        m_queuedBytes -= operation.data ? operation.data->size() : 0;
        if (inPlace)
            m_written.append({operation.threadID, operation.importedAt});
        m_changed.notify_all();
    }
}

bool SnapshotWriter::perform(const Operation& operation)
{
    if (!operation.data) {
        remove(m_importsDirectory, operation.path);
        return false;
    }
    try {
        if (putInPlace(writeAside(operation.path, *operation.data), operation.path))
            return true;
        qCWarning(MorrowlarkLog::store, "The conversation was stored but its snapshot could not be put in place: %s",
                  std::strerror(errno));
    } catch (const LibraryFileError& error) {
        qCWarning(MorrowlarkLog::store, "The conversation was stored but its snapshot could not be saved: %s",
                  qUtf8Printable(error.errorDescription()));
    }
    return false;
}

QString SnapshotWriter::writeAside(const QString& path, const QByteArray& data)
{
    QByteArray pattern = QFile::encodeName(path) + ".XXXXXX";
    // mkostemp creates the file owner-only and unique beside its final place, so the rename stays on one disk.
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw LibraryFileError::couldNotWriteFile(path, QString::fromLocal8Bit(std::strerror(errno)));
    const bool written = FileDescriptor::writeAll(descriptor, data);
    const int writeError = errno;
    const bool closed = ::close(descriptor) == 0;
    if (written && closed)
        return QFile::decodeName(pattern);
    const int error = written ? errno : writeError;
    ::unlink(pattern.constData());
    if (error == ENOSPC || error == EDQUOT)
        throw LibraryFileError::diskFull(QFileInfo(QFileInfo(path).path()).path());
    throw LibraryFileError::couldNotWriteFile(path, QString::fromLocal8Bit(std::strerror(error)));
}

bool SnapshotWriter::putInPlace(const QString& asidePath, const QString& path)
{
    const QByteArray aside = QFile::encodeName(asidePath);
    if (std::rename(aside.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(aside.constData());
    errno = error;
    return false;
}

void SnapshotWriter::remove(const QString& importsDirectory, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const QString imports = QFileInfo(importsDirectory).canonicalFilePath();
    if (info.isSymLink() || !info.isFile() || imports.isEmpty() || info.canonicalPath() != imports) {
        qCWarning(MorrowlarkLog::store, "Left a stored snapshot path alone: it is not a file in ImportedArchives.");
        return;
    }
    if (!QFile::remove(path))
        qCWarning(MorrowlarkLog::store, "Couldn't remove the snapshot file of a conversation that is gone.");
}
