#include "Import/MessagesStorePrivateCopy.h"

#include "Import/MessagesStoreFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace MessagesStorePrivateCopy {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr int maximumCopyTries = 3;
constexpr qint64 copyChunkSize = 4 * 1024 * 1024;

// Folders of running operations in this process; a leftover sweep must never remove one of them.
QMutex& activeFoldersMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString>& activeFolders()
{
    static QSet<QString> folders;
    return folders;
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

const std::array<QString, 3>& databaseFileNames()
{
    static const std::array<QString, 3> names{QStringLiteral("chat.db"), QStringLiteral("chat.db-wal"),
                                              QStringLiteral("chat.db-shm")};
    return names;
}

// Streams one file into a new owner-only file; returns the error text, empty on success.
QString copyFile(const QString& source, const QString& destination)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return input.errorString();
    QFile::remove(destination);
    QFile output(destination);
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile))
        return output.errorString();
    QByteArray buffer;
    while (true) {
        buffer = input.read(copyChunkSize);
        if (buffer.isEmpty()) {
            if (input.error() != QFileDevice::NoError)
                return input.errorString();
            break;
        }
        if (output.write(buffer) != buffer.size())
            return output.errorString();
    }
    if (!output.flush())
        return output.errorString();
    return {};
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
    const QString root = temporaryRoot();
    const QDir folder(root);
    const QStringList names =
        folder.entryList({QString::fromLatin1(folderPrefix) + QLatin1Char('*')},
                         QDir::Dirs | QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QMutexLocker locker(&activeFoldersMutex());
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (activeFolders().contains(path))
            continue;
        const QFileInfo info(path);
        // A link is removed as a link; its target is never entered.
        if (info.isSymLink() || !info.isDir())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }
}

QString createFolder()
{
    const QString root = temporaryRoot();
    const QString name =
        QString::fromLatin1(folderPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(root).filePath(name);
    // The system call itself, so that its own error text reaches the user.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0) {
        const int error = errno;
        throw MessagesStoreFileError(QStringLiteral("Could not create the folder “%1”: %2")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    QMutexLocker locker(&activeFoldersMutex());
    activeFolders().insert(path);
    return path;
}

void copyDatabase(const QString& sourceFolder, const QString& destinationFolder,
                  const std::function<void(int attempt)>& afterEachCopy)
{
    const QDir source(sourceFolder);
    const QDir destination(destinationFolder);
    for (int attempt = 1; attempt <= maximumCopyTries; ++attempt) {
        std::array<SourceStamp, 3> before;
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = stampOf(source.filePath(databaseFileNames()[i]));

        const QString error =
            copyFile(source.filePath(databaseFileNames()[0]), destination.filePath(databaseFileNames()[0]));
        if (!error.isEmpty())
            throw MessagesStoreFileError(error);
        for (size_t i = 1; i < databaseFileNames().size(); ++i) {
            const QString& name = databaseFileNames()[i];
            QFile::remove(destination.filePath(name));
            if (before[i].exists && !copyFile(source.filePath(name), destination.filePath(name)).isEmpty())
                QFile::remove(destination.filePath(name));
        }

        if (afterEachCopy)
            afterEachCopy(attempt);
        bool unchanged = true;
        for (size_t i = 0; i < before.size(); ++i)
            unchanged = unchanged && stampOf(source.filePath(databaseFileNames()[i])) == before[i];
        // Messages may write while we copy; a torn group of files would read as a corrupt database.
        if (unchanged)
            return;
    }
}

void removeFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    QMutexLocker locker(&activeFoldersMutex());
    activeFolders().remove(folder);
}

} // namespace MessagesStorePrivateCopy
