#include "Import/MessagesStorePrivateCopy.h"

#include "Import/MessagesStoreFileError.h"
#include "Platform/FolderLock.h"
#include "Utilities/FileDescriptor.h"
#include "Utilities/RegularFileRead.h"

#include "Database/SQLiteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace MessagesStorePrivateCopy {

namespace {

constexpr int maximumCopyTries = 3;
constexpr int maximumCreateTries = 3;
constexpr qint64 copyChunkSize = 4 * 1024 * 1024;

// The locked folders of this process by path; closing a descriptor gives its lock back.
QMutex& heldFoldersMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, int>& heldFolders()
{
    static QHash<QString, int> folders;
    return folders;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct SourceStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0;

    friend bool operator==(const SourceStamp&, const SourceStamp&) = default;
};

SourceStamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

enum FileIndex : size_t { databaseFile, writeAheadLogFile, sharedMemoryFile };

const std::array<QString, 3>& databaseFileNames()
{
    static const std::array<QString, 3> names{QStringLiteral("chat.db"), QStringLiteral("chat.db-wal"),
                                              QStringLiteral("chat.db-shm")};
    return names;
}

// Why one file was not copied: the system's error number (0 for a source that is not a regular file) and the
// text for the user, which names the file.
struct CopyFailure {
    int errorNumber = 0;
    QString text;
};

CopyFailure readFailure(const QString& source, int error)
{
    return {error, QStringLiteral("Could not copy “%1”: %2").arg(source, systemText(error))};
}

CopyFailure writeFailure(const QString& destination, int error)
{
    return {error, QStringLiteral("Could not write “%1”: %2").arg(destination, systemText(error))};
}

std::optional<CopyFailure> writeAll(int output, const char* data, qint64 size, const QString& destination)
{
    while (size > 0) {
        const ssize_t written = ::write(output, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return writeFailure(destination, errno);
        }
        data += written;
        size -= written;
    }
    return std::nullopt;
}

// Copies a regular file (or a link to one) into a new owner-only file, at most the size it had when opened.
std::optional<CopyFailure> copyFile(const QString& source, const QString& destination)
{
    // Non-blocking, so that a FIFO or a device cannot stop the copy before it is seen for what it is.
    const RegularFileRead::OpenFile input = RegularFileRead::OpenFile::open(source);
    if (input.refusal() == RegularFileRead::Refusal::notRegularFile)
        return CopyFailure{0, QStringLiteral("Could not copy “%1”: not a regular file").arg(source)};
    if (input.refusal() != RegularFileRead::Refusal::none)
        return readFailure(source, input.error());
    const struct stat& status = input.status();

    const QByteArray destinationName = QFile::encodeName(destination);
    ::unlink(destinationName.constData());
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    FileDescriptor output(
        ::open(destinationName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (output.get() < 0)
        return writeFailure(destination, errno);

    qint64 remaining = status.st_size;
    std::vector<char> buffer(static_cast<size_t>(std::min(remaining, copyChunkSize)));
    while (remaining > 0) {
        const ssize_t count =
            ::read(input.descriptor(), buffer.data(), static_cast<size_t>(std::min(remaining, copyChunkSize)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return readFailure(source, errno);
        }
        // A file that shrank meanwhile has changed, and the check after the copy copies it again.
        if (count == 0)
            break;
        if (std::optional<CopyFailure> failure = writeAll(output.get(), buffer.data(), count, destination))
            return failure;
        remaining -= count;
    }
    if (::close(output.release()) != 0)
        return writeFailure(destination, errno);
    return std::nullopt;
}

} // namespace

QString temporaryRoot()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.cache/Morrowlark");
    QDir().mkpath(root);
    return root;
}

void removeLeftovers()
{
    // A copy in use, by this process or another, holds its lock.
    FolderLock::removeEntriesNotInUse(temporaryRoot(), {QString::fromLatin1(folderPrefix) + QLatin1Char('*')});
}

QString createFolder()
{
    const QString root = temporaryRoot();
    QString path;
    int error = 0;
    for (int attempt = 1; attempt <= maximumCreateTries; ++attempt) {
        const QString name =
            QString::fromLatin1(folderPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        path = QDir(root).filePath(name);
        // The system call itself, so that its own error text reaches the user.
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0) {
            error = errno;
            break;
        }
        // Another instance's clean-up may take the new folder before it is locked; a new name is tried then.
        const int lock = FolderLock::tryLock(path);
        if (lock >= 0) {
            QMutexLocker locker(&heldFoldersMutex());
            heldFolders().insert(path, lock);
            return path;
        }
        error = errno;
    }
    throw MessagesStoreFileError(QStringLiteral("Could not create the folder “%1”: %2").arg(path, systemText(error)));
}

void copyDatabase(const QString& sourceFolder, const QString& destinationFolder,
                  const std::function<void(int attempt)>& afterEachCopy,
                  const std::function<void(int attempt)>& afterMeasuring)
{
    const QDir source(sourceFolder);
    const QDir destination(destinationFolder);
    for (int attempt = 1; attempt <= maximumCopyTries; ++attempt) {
        std::array<SourceStamp, 3> before;
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = stampOf(source.filePath(databaseFileNames()[i]));
        if (afterMeasuring)
            afterMeasuring(attempt);

        bool vanished = false;
        for (size_t i = 0; i < databaseFileNames().size(); ++i) {
            const QString target = destination.filePath(databaseFileNames()[i]);
            QFile::remove(target);
            if (i != databaseFile && !before[i].exists)
                continue;
            const std::optional<CopyFailure> failure = copyFile(source.filePath(databaseFileNames()[i]), target);
            if (!failure)
                continue;
            QFile::remove(target);
            // SQLite rebuilds the shared-memory index from the log, so only a hostile one stops the copy.
            if (i == sharedMemoryFile && failure->errorNumber != 0)
                continue;
            // A log checkpointed away after it was measured is a change like any other, but the last try must hold
            // it, or the newest messages would be missing.
            if (i == writeAheadLogFile && failure->errorNumber == ENOENT && attempt < maximumCopyTries) {
                vanished = true;
                continue;
            }
            throw MessagesStoreFileError(failure->text);
        }

        if (afterEachCopy)
            afterEachCopy(attempt);
        bool unchanged = !vanished;
        for (size_t i = 0; i < before.size(); ++i)
            unchanged = unchanged && stampOf(source.filePath(databaseFileNames()[i])) == before[i];
        // Messages may write while we copy; a torn group of files would read as a corrupt database.
        if (unchanged)
            return;
    }
}

std::unique_ptr<SQLiteDatabase> open(const QString& folder)
{
    auto database = std::make_unique<SQLiteDatabase>(QDir(folder).filePath(QStringLiteral("chat.db")),
                                                     SQLiteDatabase::readOnlyFlags);
    // The copy is private and never written, so reading it through a memory map is safe and saves a copy per page.
    try {
        database->execute(QStringLiteral("PRAGMA mmap_size = 1073741824;"));
    } catch (const SQLiteDatabaseError&) {
        // Only an optimisation: without the map the copy is read through ordinary reads.
    }
    return database;
}

void removeFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    int lock = -1;
    {
        QMutexLocker locker(&heldFoldersMutex());
        const auto held = heldFolders().constFind(folder);
        if (held != heldFolders().constEnd()) {
            lock = held.value();
            heldFolders().erase(held);
        }
    }
    if (lock >= 0)
        ::close(lock);
}

} // namespace MessagesStorePrivateCopy
