#include "Platform/LibraryLock.h"

#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A folder that moves or appears between the look and the lock is looked at again, a few times at most.
constexpr int attempts = 4;

bool existsAt(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The parents as the user's settings make them, the library folder itself owner-only.
bool makeOwnerOnlyFolder(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) == 0)
        return ::chmod(name.constData(), S_IRWXU) == 0;
    return errno == EEXIST;
}

// Whether the name gives the very file the descriptor is open on.
bool namesFile(const QByteArray& path, int descriptor)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

QByteArray lockFilePath(const QString& folder)
{
    return QFile::encodeName(QDir(folder).filePath(LibraryLock::fileName()));
}

void logFailure(const char* step, int error)
{
    qCWarning(MorrowlarkLog::app, "Couldn't take the library's lock (%s): %s", step, std::strerror(error));
}

QString unusableFileDescription(const QByteArray& lockFile, bool locking, int error)
{
    const QString head =
        QStringLiteral("The library\u2019s lock file \u201c%1\u201d ").arg(QFile::decodeName(lockFile));
    struct stat status {};
    const bool exists = ::lstat(lockFile.constData(), &status) == 0;
    if (exists && S_ISLNK(status.st_mode))
        return head + QStringLiteral("is a symbolic link.");
    if (exists && S_ISDIR(status.st_mode))
        return head + QStringLiteral("is a folder.");
    QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    const QString step = locking  ? QStringLiteral("locked")
                         : exists ? QStringLiteral("opened")
                                  : QStringLiteral("created");
    return head + QStringLiteral("can\u2019t be %1: %2.").arg(step, reason);
}

} // namespace

LibraryLock::~LibraryLock()
{
    release();
}

void LibraryLock::release()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

LibraryLock::Result LibraryLock::tryTake(const QString& libraryFolder, const QString& folderMovingIntoPlace)
{
    release();
    m_failureDescription.clear();
    if (libraryFolder.isEmpty())
        return Result::noFolder;
    QString folder = libraryFolder;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        folder = libraryFolder;
        if (!existsAt(libraryFolder)) {
            if (!folderMovingIntoPlace.isEmpty() && QFileInfo(folderMovingIntoPlace).isDir()) {
                folder = folderMovingIntoPlace;
            } else if (!makeOwnerOnlyFolder(libraryFolder)) {
                logFailure("folder", errno);
                return Result::noFolder;
            }
        }
        const QByteArray path = lockFilePath(folder);
        // Close-on-exec: a program this process starts must not keep the library locked after it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
        const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor < 0) {
            if (errno == ENOENT)
                continue;
            return failed(folder, path, false, errno);
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK)
                return Result::heldElsewhere;
            return failed(folder, path, true, error);
        }
        if (namesFile(path, descriptor)) {
            m_descriptor = descriptor;
            return Result::taken;
        }
        ::close(descriptor);
    }
    return failed(folder, lockFilePath(folder), false, ENOENT);
}

LibraryLock::Result LibraryLock::failed(const QString& folder, const QByteArray& lockFile, bool locking, int error)
{
    logFailure(locking ? "lock" : "file", error);
    // A file or a dangling link where the folder belongs: the opening of the library says what is wrong.
    if (!QFileInfo(folder).isDir())
        return Result::noFolder;
    m_failureDescription = unusableFileDescription(lockFile, locking, error);
    return Result::unusable;
}

LibraryLock::Result LibraryLock::settleInto(const QString& libraryFolder)
{
    if (m_descriptor >= 0 && namesFile(lockFilePath(libraryFolder), m_descriptor))
        return Result::taken;
    LibraryLock own;
    const Result result = own.tryTake(libraryFolder);
    if (result == Result::taken)
        std::swap(m_descriptor, own.m_descriptor);
    m_failureDescription = own.m_failureDescription;
    return result;
}
