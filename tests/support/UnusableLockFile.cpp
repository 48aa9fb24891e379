/*
 * Turns a library's lock file path into one of five unusable states and gives back any denied
 * permission when the object goes. The constructor makes the parent folder, then creates a
 * dangling link, a link to an empty file, a folder, a file with no permissions, or a read-only
 * parent folder. Only the last two go through denyWrites, which records the path and its old mode,
 * strips permissions and probes by opening it. If the probe still succeeds, as it does for the
 * super-user, denyWrites sets the immutable inode flag and probes again; the destructor clears
 * that flag before restoring the mode.
 */
#include "support/UnusableLockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

UnusableLockFile::UnusableLockFile(const QString& lockFile, Kind kind)
{
    const QString folder = QFileInfo(lockFile).absolutePath();
    QDir().mkpath(folder);
    switch (kind) {
    case Kind::danglingLink:
        // The link names an entry in the same folder that is never created, so opening through it
        // finds nothing.
        QFile::link(QDir(folder).filePath(QStringLiteral("missing")), lockFile);
        return;
    case Kind::linkToAFile: {
        QFile target(QDir(folder).filePath(QStringLiteral("elsewhere")));
        // The target is created empty only so the link resolves; the lock file itself is a
        // symlink, not a regular file.
        target.open(QIODevice::WriteOnly);
        QFile::link(target.fileName(), lockFile);
        return;
    }
    case Kind::folder:
        QDir().mkpath(lockFile);
        return;
    case Kind::noPermissions: {
        QFile file(lockFile);
        file.open(QIODevice::WriteOnly);
        file.close();
        denyWrites(lockFile, false);
        return;
    }
    case Kind::readOnlyFolder:
        denyWrites(folder, true);
        return;
    }
}

UnusableLockFile::~UnusableLockFile()
{
    // Empty for the link and folder kinds and when lstat failed, so there is nothing to restore.
    if (m_denied.isEmpty())
        return;
    // An immutable inode refuses chmod, so the flag must go first or the old mode could not be put
    // back.
    if (m_immutable)
        setImmutable(false);
    ::chmod(QFile::encodeName(m_denied).constData(), m_mode);
}

void UnusableLockFile::denyWrites(const QString& path, bool folder)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        // m_denied stays empty here, so the destructor will not touch the path.
        m_holds = false;
        return;
    }
    m_denied = path;
    m_deniedIsFolder = folder;
    // Keeps only the permission, setuid, setgid and sticky bits that chmod accepts, e.g. st_mode
    // 0100644 gives 0644.
    m_mode = status.st_mode & 07777;
    // A folder stays readable, as a read-only library folder would be; a file keeps no permission at all.
    ::chmod(QFile::encodeName(path).constData(), folder ? S_IRUSR | S_IXUSR : 0);
    m_holds = keepsThisProcessOut();
    if (!m_holds) {
        m_immutable = setImmutable(true);
        m_holds = m_immutable && keepsThisProcessOut();
    }
}

bool UnusableLockFile::keepsThisProcessOut() const
{
    const QByteArray probe =
        QFile::encodeName(m_deniedIsFolder ? QDir(m_denied).filePath(QStringLiteral(".write-probe")) : m_denied);
    // A folder is tested by creating a fresh entry in it, a file by opening it for reading and
    // writing; either needs the write right.
    const int flags = m_deniedIsFolder ? O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC : O_RDWR | O_CLOEXEC;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    const int descriptor = ::open(probe.constData(), flags, S_IRUSR | S_IWUSR);
    // Any failure to open counts as the process being kept out.
    if (descriptor < 0)
        return true;
    ::close(descriptor);
    if (m_deniedIsFolder)
        ::unlink(probe.constData());
    return false;
}

bool UnusableLockFile::setImmutable(bool immutable) const
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    const int descriptor = ::open(QFile::encodeName(m_denied).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): ioctl is variadic.
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    ::close(descriptor);
    return done;
}
