/*
 * Locates and empties the application's cache folder. path() accepts the folder only when all
 * three names are known, it lies strictly below the generic cache root, and no folder between that
 * root and it is a symbolic link. clear() removes nothing unless path() accepts the folder.
 */
#include "Platform/AppCacheFolder.h"

#include "Platform/FolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

AppCacheFolder::AppCacheFolder()
    : AppCacheFolder(QCoreApplication::applicationName(),
                     QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                     QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
{
}

AppCacheFolder::AppCacheFolder(QString applicationName, QString cacheLocation, QString genericCacheLocation)
    : m_applicationName(std::move(applicationName)), m_cacheLocation(std::move(cacheLocation)),
      m_genericCacheLocation(std::move(genericCacheLocation))
{
}

std::optional<QString> AppCacheFolder::path() const
{
    if (m_applicationName.isEmpty() || m_cacheLocation.isEmpty() || m_genericCacheLocation.isEmpty())
        return std::nullopt;
    const QString folder = QDir::cleanPath(QFileInfo(m_cacheLocation).absoluteFilePath());
    const QString root = QDir::cleanPath(QFileInfo(m_genericCacheLocation).absoluteFilePath());
    // The added slash rejects the root itself and a sibling such as ~/.cache-old when the root is
    // ~/.cache.
    if (!folder.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    // A link between the user's cache folder and ours would put the wipe somewhere else.
    const QStringList steps = folder.mid(root.size() + 1).split(QLatin1Char('/'));
    QString step = root;
    // For root/a/b only root/a is tested; the last step is the folder itself, which clear()
    // judges.
    for (qsizetype index = 0; index + 1 < steps.size(); ++index) {
        step += QLatin1Char('/') + steps.at(index);
        if (QFileInfo(step).isSymLink())
            return std::nullopt;
    }
    return folder;
}

bool AppCacheFolder::clear() const
{
    const std::optional<QString> folder = path();
    if (!folder)
        return false;
    const QFileInfo info(*folder);
    // A link or a plain file standing in the folder's place is removed itself, never followed.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(*folder);
    if (!info.exists())
        return false;
    // Another process on another library shares this folder; what it uses right now holds its lock and stays.
    const bool removed = FolderLock::removeEntriesNotInUse(*folder);
    // rmdir succeeds only on an empty folder, so one keeping a locked entry stays and the result
    // rests on removed.
    return QDir().rmdir(*folder) || removed;
}
