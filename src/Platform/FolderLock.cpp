#include "Platform/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderLock {

int tryLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    const auto fail = [folder](int error) {
        ::close(folder);
        errno = error;
        return -1;
    };
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0)
        return fail(errno);
    // A folder removed (or replaced) between the open and the lock is not the one the name gives now.
    struct stat held {};
    struct stat named {};
    if (::fstat(folder, &held) != 0 || ::lstat(name.constData(), &named) != 0)
        return fail(errno);
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return fail(ENOENT);
    return folder;
}

bool removeEntriesNotInUse(const QString& folder, const QStringList& nameFilters)
{
    const QDir directory(folder);
    const QStringList names =
        directory.entryList(nameFilters, QDir::Dirs | QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    bool removed = false;
    for (const QString& name : names) {
        const QString path = directory.filePath(name);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isDir()) {
            removed = QFile::remove(path) || removed;
            continue;
        }
        const int lock = tryLock(path);
        if (lock < 0)
            continue;
        // removeRecursively deletes links inside as links and never descends into them.
        removed = QDir(path).removeRecursively() || removed;
        ::close(lock);
    }
    return removed;
}

} // namespace FolderLock
