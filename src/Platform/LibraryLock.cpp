#include "Platform/LibraryLock.h"

#include "Utilities/FileDescriptor.h"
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

// Whether the folder's name, links followed as for every file of the library, gives the folder the descriptor is
// open on.
bool namesFolder(const QString& folder, int descriptor)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(QFile::encodeName(folder).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

QByteArray lockFilePath(const QString& folder)
{
    return QFile::encodeName(QDir(folder).filePath(LibraryLock::fileName()));
}

void logFailure(const char* step, int error)
{
    qCWarning(MorrowlarkLog::app, "Couldn't take the library's lock (%s): %s", step, std::strerror(error));
}

QString lowerCaseReason(int error)
{
    QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return reason;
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
    const QString step = locking  ? QStringLiteral("locked")
                         : exists ? QStringLiteral("opened")
                                  : QStringLiteral("created");
    return head + QStringLiteral("can\u2019t be %1: %2.").arg(step, lowerCaseReason(error));
}

QString unusableFolderDescription(const QString& folder, bool locking, int error)
{
    return QStringLiteral("The library folder \u201c%1\u201d can\u2019t be %2: %3.")
        .arg(folder, locking ? QStringLiteral("locked") : QStringLiteral("opened"), lowerCaseReason(error));
}

} // namespace

LibraryLock::~LibraryLock()
{
    release();
}

LibraryLock::LibraryLock(LibraryLock&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)), m_file(std::exchange(other.m_file, -1)),
      m_failureDescription(std::move(other.m_failureDescription))
{
}

LibraryLock& LibraryLock::operator=(LibraryLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_folder = std::exchange(other.m_folder, -1);
        m_file = std::exchange(other.m_file, -1);
        m_failureDescription = std::move(other.m_failureDescription);
    }
    return *this;
}

void LibraryLock::release()
{
    if (m_file >= 0)
        ::close(m_file);
    if (m_folder >= 0)
        ::close(m_folder);
    m_file = -1;
    m_folder = -1;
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
        Result result = Result::noFolder;
        if (tryTakeIn(folder, result))
            return result;
    }
    return failed(folder, false, false, ENOENT);
}

bool LibraryLock::tryTakeIn(const QString& folder, Result& result)
{
    // Close-on-exec: a program this process starts must not keep the library locked after it ends.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    FileDescriptor heldFolder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder first: whatever became of the lock file, a live holder still holds its folder.
    if (const Attempt attempt = lock(heldFolder.get(), folder, true, result); attempt != Attempt::locked)
        return attempt == Attempt::over;
    if (!namesFolder(folder, heldFolder.get()))
        return false;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): openat is variadic.
    FileDescriptor file(::openat(heldFolder.get(), QFile::encodeName(fileName()).constData(),
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    // Only a process that knows nothing of the folder's lock holds the file without it.
    if (const Attempt attempt = lock(file.get(), folder, false, result); attempt != Attempt::locked)
        return attempt == Attempt::over;
    m_folder = heldFolder.release();
    m_file = file.release();
    result = Result::taken;
    return true;
}

LibraryLock::Attempt LibraryLock::lock(int descriptor, const QString& folder, bool onTheFolder, Result& result)
{
    if (descriptor < 0) {
        // The folder went between the look and the lock.
        if (errno == ENOENT)
            return Attempt::lookAgain;
        result = failed(folder, onTheFolder, false, errno);
        return Attempt::over;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return Attempt::locked;
    result = errno == EWOULDBLOCK ? Result::heldElsewhere : failed(folder, onTheFolder, true, errno);
    return Attempt::over;
}

LibraryLock::Result LibraryLock::failed(const QString& folder, bool onTheFolder, bool locking, int error)
{
    logFailure(onTheFolder ? (locking ? "folder lock" : "folder") : (locking ? "lock" : "file"), error);
    // A file or a dangling link where the folder belongs: the opening of the library says what is wrong.
    if (!QFileInfo(folder).isDir())
        return Result::noFolder;
    m_failureDescription = onTheFolder ? unusableFolderDescription(folder, locking, error)
                                       : unusableFileDescription(lockFilePath(folder), locking, error);
    return Result::unusable;
}

LibraryLock::Result LibraryLock::settleInto(const QString& libraryFolder)
{
    if (m_folder >= 0 && namesFolder(libraryFolder, m_folder))
        return Result::taken;
    LibraryLock own;
    const Result result = own.tryTake(libraryFolder);
    m_failureDescription = own.m_failureDescription;
    if (result == Result::taken)
        *this = std::move(own);
    return result;
}
